// Failure pictures: a worker that stops abnormally leaves the capture of its game area under
// "error_shots/", named by date, time and window; the 50 newest are kept; a picture that
// cannot be made is logged and the stop is reported all the same. Aborts leave none.
#include "run/failure_shot.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "action/paths.h"
#include "log_capture.h"
#include "run/runner.h"
#include "sim_window.h"
#include "task/dialogs.h"
#include "temp_dir.h"
#include "tool/clock.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using simgame::CardGame;
using View = CardGame::View;
using testing::LogCapture;
using testing::OwnWorkdir;
using testing::SimDesk;

constexpr LocalTime kStopTime{2026, 12, 16, 10, 11, 12};
const std::string kStamp = "2026-12-16 10-11-12";

CardGame Finished() {
    CardGame g;
    g.points = {30, 30, 30};
    return g;
}

std::set<std::string> Pictures() {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(kFailureShotFolder), ec), end; !ec && it != end;
         it.increment(ec))
        names.insert(Utf8Name(it->path().filename()));
    return names;
}

// Width and height from a BMP header; {0, 0} when the file is no BMP.
std::pair<std::int32_t, std::int32_t> BmpSize(const std::string& file) {
    const std::string bytes = testing::readFile(FsPath(file));
    if (bytes.size() < 26 || bytes.substr(0, 2) != "BM") return {0, 0};
    auto i32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
        return static_cast<std::int32_t>(v);
    };
    return {i32(18), std::abs(i32(22))};
}

std::vector<std::string> Messages(const DialogRecorder& dialogs) {
    std::vector<std::string> out;
    for (const auto& d : dialogs.shown()) out.push_back(d.message);
    std::sort(out.begin(), out.end());
    return out;
}

// Working folder first: the desktop writes its pictures where it was made.
class Shots : public ::testing::Test {
  protected:
    Shots() {
        sim.clock.SetAutoAdvance(true);
        PinLocalTime(kStopTime);
    }
    ~Shots() override { PinLocalTime(std::nullopt); }

    // Windows whose workers do what `body` says at once (no virtual time passes).
    void RunProbe(std::vector<std::shared_ptr<Dmsoft>> objects,
                  std::function<void(Dmsoft&, std::size_t)> body) {
        WorkerPlan plan;
        plan.task = "Probe";
        plan.body = std::move(body);
        RunWorkers(objects, dialogs, plan);
    }
    std::shared_ptr<Dmsoft> Window() { return sim.Bind(sim.AddCardWindow(Finished())); }

    OwnWorkdir workdir;
    SimDesk sim;
    DialogRecorder dialogs;
    LogCapture log;
};

TEST_F(Shots, EachStoppedWindowLeavesItsPictureAbortsAndNormalEndsNone) {
    std::vector<std::shared_ptr<Dmsoft>> objects;
    for (int i = 0; i < 4; ++i) objects.push_back(Window());
    RunProbe(objects, [](Dmsoft&, std::size_t index) {
        if (index == 0) throw WorkerEnded{};
        if (index == 1) StopAbnormally("第一个");
        if (index == 2) throw std::runtime_error("第二个");
    });

    EXPECT_EQ(Messages(dialogs), (std::vector<std::string>{"第一个", "第二个"}));
    const std::set<std::string> want{kStamp + " 窗口1.bmp", kStamp + " 窗口2.bmp"};
    EXPECT_EQ(Pictures(), want) << "two windows stopping in one second keep apart";
    for (const auto& name : want)
        EXPECT_EQ(BmpSize(std::string(kFailureShotFolder) + "/" + name), std::make_pair(1000, 600))
            << name;

    // The log names each picture on the stopped worker's line.
    auto named = log.Starting("失败截图: ");
    ASSERT_EQ(named.size(), 2u);
    std::sort(named.begin(), named.end(),
              [](const LogRecord& a, const LogRecord& b) { return a.window < b.window; });
    for (int k = 0; k < 2; ++k) {
        const int window = k + 1;
        EXPECT_EQ(named[k].window, window);
        EXPECT_EQ(named[k].handle, objects[window]->GetHwnd());
        EXPECT_EQ(named[k].text,
                  fmt::format("失败截图: error_shots/{} 窗口{}.bmp", kStamp, window));
    }
}

TEST_F(Shots, SameNameTwiceGetsANumber) {
    auto dm = Window();
    for (int run = 0; run < 3; ++run)
        RunProbe({dm}, [](Dmsoft&, std::size_t) { StopAbnormally("stop"); });
    EXPECT_EQ(Pictures(), (std::set<std::string>{kStamp + " 窗口0.bmp", kStamp + " 窗口0 (2).bmp",
                                                 kStamp + " 窗口0 (3).bmp"}));
}

TEST_F(Shots, TheFiftyNewestAreKeptAndOtherFilesLeftAlone) {
    fs::create_directory(FsPath(kFailureShotFolder));
    std::vector<std::string> older;
    for (int i = 0; i < 50; ++i) {
        // Older days; the first is the oldest.
        older.push_back(fmt::format("2026-12-{:02} 08-00-00 窗口{}.bmp", 1 + i / 10, i % 10));
        testing::writeFile(FsPath(std::string(kFailureShotFolder) + "/" + older.back()), "BM");
    }
    const std::string others[] = {"notes.txt", "2026-01-01 00-00-00 别的.bmp"};
    for (const auto& name : others)
        testing::writeFile(FsPath(std::string(kFailureShotFolder) + "/" + name), "x");

    RunProbe({Window()}, [](Dmsoft&, std::size_t) { StopAbnormally("stop"); });

    std::set<std::string> want(older.begin() + 1, older.end());
    want.insert(kStamp + " 窗口0.bmp");
    want.insert(std::begin(others), std::end(others));
    EXPECT_EQ(Pictures(), want) << "the 51st picture drops the oldest only";
}

TEST_F(Shots, APictureThatCannotBeMadeIsLoggedAndTheStopStillReported) {
    struct Case {
        const char* fault;
        bool folderIsAFile = false;
        bool unbound = false;  // the plug-in has no window to capture and writes nothing
    };
    const Case cases[] = {
        {"folder cannot be created", true, false},
        {"capture writes no file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        dialogs.clear();
        log.Clear();
        fs::remove_all(FsPath(kFailureShotFolder));
        if (c.folderIsAFile) testing::writeFile(FsPath(kFailureShotFolder), "not a folder");
        auto dm = c.unbound ? NewDmObj(sim.desk.NewPlugin()) : Window();
        RunProbe({dm}, [](Dmsoft&, std::size_t) { StopAbnormally("回到主界面失败"); });

        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{"回到主界面失败"});
        const auto failed = log.Starting("失败截图未保存: ");
        EXPECT_FALSE(failed.empty());
        EXPECT_TRUE(log.Starting("失败截图: ").empty());
        EXPECT_EQ(Pictures(), std::set<std::string>{}) << "no empty file left";
    }
}

TEST_F(Shots, CardChoreStoppingOnOneWindowLeavesItsPicture) {
    CardGame blocked = Finished();
    blocked.views = {View::Main, View::StuckPanel};
    auto a = Window();
    auto b = sim.Bind(sim.AddCardWindow(std::move(blocked)));
    auto c = Window();

    Card({a, b, c}, dialogs, 80, true);

    EXPECT_EQ(Messages(dialogs), std::vector<std::string>{"回到主界面失败"});
    const auto pictures = Pictures();
    ASSERT_EQ(pictures.size(), 1u);
    const std::string name = *pictures.begin();
    EXPECT_TRUE(IsFailureShotName(name)) << name;
    EXPECT_TRUE(name.starts_with("2026-12-16 10-")) << name;
    EXPECT_TRUE(name.ends_with(" 窗口1.bmp")) << name;
    EXPECT_EQ(BmpSize(std::string(kFailureShotFolder) + "/" + name), std::make_pair(1000, 600));

    const auto named = log.Starting("失败截图: ");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].text, "失败截图: error_shots/" + name);
    EXPECT_EQ(named[0].window, 1);
    EXPECT_EQ(named[0].handle, b->GetHwnd());
    // The chore's own lines carry their window too.
    std::size_t choreLines = 0;
    for (const auto& r : log.Records()) {
        if (!r.text.starts_with("目标: ")) continue;
        ++choreLines;
        EXPECT_GE(r.window, 0);
    }
    EXPECT_EQ(choreLines, 3u);
}

// The real clock, which taps Pause on an armed object the first time the armed thread reads
// the time: for a worker that has just stopped, a moment inside the taking of its picture.
class TappingClock final : public Clock {
  public:
    Duration Now() override {
        Dmsoft* target = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (armed_ && std::this_thread::get_id() == thread_) std::swap(target, armed_);
        }
        if (target) {
            auto tap = target->StateChan.Post(StatePause);
            std::lock_guard lock(mutex_);
            taps_.push_back(tap);
        }
        return real_.Now();
    }
    bool SleepUntil(Duration deadline, Wake* wake) override { return real_.SleepUntil(deadline, wake); }

    void Arm(Dmsoft& dm) {
        std::lock_guard lock(mutex_);
        armed_ = &dm;
        thread_ = std::this_thread::get_id();
    }
    std::vector<StateQueue::Pending> Taps() {
        std::lock_guard lock(mutex_);
        return taps_;
    }

  private:
    RealClock real_;
    std::mutex mutex_;
    Dmsoft* armed_ = nullptr;
    std::thread::id thread_;
    std::vector<StateQueue::Pending> taps_;
};

TEST(FailureShotTap, APauseTappedBesideAStopHoldsNeitherThePictureNorTheReport) {
    struct Case {
        const char* when;
        bool inTheBody;  // in line before the stop; else while the picture is being taken
    };
    for (const Case c : {Case{"as the worker stops", true}, Case{"while its picture is taken", false}}) {
        SCOPED_TRACE(c.when);
        OwnWorkdir workdir;
        TappingClock clock;
        ScopedClock useClock(clock);
        PinLocalTime(kStopTime);  // the picture's name reads the time through the clock
        simgame::Desktop desk;
        const std::int32_t hwnd = desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
        simgame::InstallCardGame(desk.ClientOf(hwnd), Finished());
        auto dm = NewDmObj(desk.NewPlugin());
        ASSERT_TRUE(dm->BindWindow(hwnd, "gdi", "windows", "windows", 0).has_value());
        std::vector<StateQueue::Pending> taps;

        DialogRecorder dialogs;
        WorkerPlan plan;
        plan.task = "Probe";
        plan.body = [&](Dmsoft& d, std::size_t) {
            if (c.inTheBody)
                taps.push_back(d.StateChan.Post(StatePause));
            else
                clock.Arm(d);
            StopAbnormally("回到主界面失败");
        };
        auto ran = std::async(std::launch::async, [&] { RunWorkers({dm}, dialogs, plan); });
        const bool reported = ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Lets a held worker go, so a failure ends instead of hanging.
        dm->StateChan.Close();
        ran.get();
        PinLocalTime(std::nullopt);

        EXPECT_TRUE(reported) << "the stop waited for a Resume";
        EXPECT_EQ(Messages(dialogs), std::vector<std::string>{"回到主界面失败"});
        EXPECT_EQ(Pictures(), std::set<std::string>{kStamp + " 窗口0.bmp"});
        if (!c.inTheBody) taps = clock.Taps();
        ASSERT_EQ(taps.size(), 1u) << "the tap was made";
        EXPECT_FALSE(taps[0].Wait()) << "a stopped worker takes no value";
    }
}

TEST(FailureShotNames, OnlyThePicturesOwnNamesMatch) {
    const std::pair<const char*, bool> cases[] = {
        {"2026-12-16 10-11-12 窗口0.bmp", true},      {"2026-12-16 10-11-12 窗口12 (3).bmp", true},
        {"2026-12-16 10-11-12 窗口.bmp", false},      {"2026-12-16 10-11-12 窗口1.png", false},
        {"2026-12-16 10:11:12 窗口1.bmp", false},     {"notes.bmp", false},
        {"2026-12-16 10-11-12 窗口1 (x).bmp", false},
    };
    for (const auto& [name, matches] : cases) EXPECT_EQ(IsFailureShotName(name), matches) << name;
}

}  // namespace
}  // namespace korvane
