// Times the fast item search against the exhaustive walk over ordered key sequences in one run
// and prints how many times faster it is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dfs.h"
#include "model.h"
#include "reference/literal_dfs.h"

namespace {

using namespace pelmark;

const std::vector<std::pair<std::int64_t, std::int64_t>> kBudgets{
    {1000, 273}, {5000, 400}, {10000, 600}};

void LiteralWalk(benchmark::State& state) {
    std::int64_t visited = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            reference::literalMaxRateAndProps(state.range(0), state.range(1), &visited));
    state.counters["sequences"] = static_cast<double>(visited);
}

void FastSearch(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(calcMaxRateAndProps(state.range(0), state.range(1)));
}

// A turn of a character with agility 7800: stamina budget 500, three d budgets of 539, 2839
// and 2919.
struct Turn {
    player me, monster;
    Turn() {
        me.Quick = 7800;
        me.Attack = 10000;
        me.WeaponDValue = 200;
        me.Rounds = {round{0, "", 100}};
        monster.Quick = 4800;
        monster.Attack = 15600;
        monster.Rounds = {round{0, "", 2400}};
    }
};

void RecommendationLiteral(benchmark::State& state) {
    const Turn turn;
    const std::int64_t tili = *staminaBudget(turn.me.Quick);
    for (auto _ : state)
        for (std::int64_t d : {539, 2839, 2919})
            benchmark::DoNotOptimize(reference::literalMaxRateAndProps(d, tili));
}

void Recommendation(benchmark::State& state) {
    const Turn turn;
    for (auto _ : state) benchmark::DoNotOptimize(turn.me.recommand(turn.monster));
}

void registerAll() {
    for (const auto& [d, tili] : kBudgets) {
        benchmark::RegisterBenchmark("LiteralWalk", LiteralWalk)
            ->Args({d, tili})
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("FastSearch", FastSearch)
            ->Args({d, tili})
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("RecommendationLiteral", RecommendationLiteral)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Recommendation", Recommendation)->Unit(benchmark::kMicrosecond);
}

// Keeps each benchmark's CPU time per iteration, in microseconds, to print the ratios at the end
// (CPU time, so that other work on the machine skews both sides alike).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved run reads cleanly.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const std::string& slow, const std::string& fast) {
        const auto s = reporter.times.find(slow), f = reporter.times.find(fast);
        return s == reporter.times.end() || f == reporter.times.end() || f->second <= 0
                   ? 0.0
                   : s->second / f->second;
    };
    std::printf("\nliteral walk / fast search, same run:\n");
    for (const auto& [d, tili] : kBudgets) {
        char args[64];
        std::snprintf(args, sizeof args, "/%lld/%lld", static_cast<long long>(d),
                      static_cast<long long>(tili));
        std::printf("  d %6lld, stamina %3lld: %10.0fx  (fast search %.2f us CPU)\n",
                    static_cast<long long>(d), static_cast<long long>(tili),
                    ratio(std::string("LiteralWalk") + args, std::string("FastSearch") + args),
                    reporter.times[std::string("FastSearch") + args]);
    }
    std::printf("  recommendation, agility 7800: %10.0fx  (whole recommendation %.2f us CPU)\n",
                ratio("RecommendationLiteral", "Recommendation"), reporter.times["Recommendation"]);
    benchmark::Shutdown();
}
