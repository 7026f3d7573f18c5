// One MouseMoveTo through Dmsoft (control check, lock, call, decode) against the same call
// made on the plug-in directly; decoding plus merging a 10,000-match FindPicEx answer
// against decoding plus the plain walk over all later points. Prints the ratios and the
// targets (under 1 us per call, under 2 ms per answer).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>

#include "tool/dm/dmsoft.h"

namespace {

using namespace korvane;

// Answers at once, without allocating: the cost measured is the object's own.
class InstantPlugin final : public Plugin {
public:
    std::string picAnswer;
    Result<Answer> Call(std::string_view method, std::span<const Arg>) noexcept override {
        if (method == "FindPicEx") return Answer::Text(picAnswer);
        return Answer::Int(1);
    }
};

std::string TenThousandMatches() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> x(0, 999), y(0, 599), near(-1, 1);
    std::string out;
    for (int i = 0; i < 10000; ++i) {
        int px = x(rng), py = y(rng);
        if (i % 4 == 1) {  // a quarter are near duplicates of a neighbour
            px = std::clamp(px / 50 * 50 + near(rng), 0, 999);
            py = std::clamp(py / 50 * 50 + near(rng), 0, 599);
        }
        if (!out.empty()) out += '|';
        out += "0," + std::to_string(px) + "," + std::to_string(py);
    }
    return out;
}

std::vector<Point> QuadraticMerge(std::vector<Point> pts) {
    std::sort(pts.begin(), pts.end(), [](auto a, auto b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
    std::vector<char> removed(pts.size());
    std::vector<Point> kept;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (removed[i]) continue;
        kept.push_back(pts[i]);
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const int dx = pts[i].X - pts[j].X, dy = pts[i].Y - pts[j].Y;
            if (!removed[j] && dx * dx + dy * dy < 5) removed[j] = 1;
        }
    }
    return kept;
}

void MoveToDirect(benchmark::State& state) {
    InstantPlugin plugin;
    for (auto _ : state) {
        const std::array<Arg, 2> args{std::int32_t{10}, std::int32_t{20}};
        auto answer = plugin.Call("MoveTo", args);
        bool ok = answer && answer->IsInt32() && answer->Int32() == 1;
        benchmark::DoNotOptimize(ok);
    }
}

void MoveToThroughDmsoft(benchmark::State& state) {
    auto dm = NewDmObj(std::make_unique<InstantPlugin>());
    for (auto _ : state) {
        auto status = dm->MouseMoveTo(10, 20);
        benchmark::DoNotOptimize(status);
    }
}

void FindPicExQuadratic(benchmark::State& state) {
    const std::string answer = TenThousandMatches();
    for (auto _ : state) {
        auto points = QuadraticMerge(ParseMatchList(answer));
        benchmark::DoNotOptimize(points);
    }
}

void FindPicExThroughDmsoft(benchmark::State& state) {
    auto owned = std::make_unique<InstantPlugin>();
    owned->picAnswer = TenThousandMatches();
    auto dm = NewDmObj(std::move(owned));
    for (auto _ : state) {
        auto points = dm->FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0);
        benchmark::DoNotOptimize(points);
    }
}

BENCHMARK(MoveToDirect);
BENCHMARK(MoveToThroughDmsoft);
BENCHMARK(FindPicExQuadratic)->Unit(benchmark::kMillisecond);
BENCHMARK(FindPicExThroughDmsoft)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration (ns) for the ratios: on a shared machine
// wall time also counts the other programs' turns.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.iterations > 0) ns[r.benchmark_name()] = r.cpu_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.ns;
    if (t.count("MoveToDirect") && t.count("MoveToThroughDmsoft")) {
        const double through = t["MoveToThroughDmsoft"], direct = t["MoveToDirect"];
        std::printf("MouseMoveTo through Dmsoft: %.1f ns CPU per call, %.2fx the direct call (%.1f ns); target under 1000 ns: %s\n",
                    through, through / direct, direct, through < 1000 ? "met" : "MISSED");
    }
    if (t.count("FindPicExQuadratic") && t.count("FindPicExThroughDmsoft")) {
        const double ours = t["FindPicExThroughDmsoft"], plain = t["FindPicExQuadratic"];
        std::printf("FindPicEx, 10000 matches: %.3f ms CPU, the quadratic walk %.3f ms (%.1fx faster); target under 2 ms: %s\n",
                    ours / 1e6, plain / 1e6, plain / ours, ours < 2e6 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
