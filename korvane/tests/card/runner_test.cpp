// The runner frame: one worker per window, dictionaries into their slots, stops reported
// per window while the others go on.

#include "run/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim_window.h"
#include "task/dialogs.h"

namespace korvane {

namespace {

namespace fs = std::filesystem;
using simgame::CardGame;
using View = CardGame::View;
using testing::Matching;
using testing::SimDesk;

// A card game whose target is met at once, so the worker ends on the reroll panel.
CardGame Finished() {
    CardGame g;
    g.points = {30, 30, 30};
    return g;
}

std::vector<std::string> Messages(const DialogRecorder& dialogs) {
    std::vector<std::string> out;
    for (const auto& d : dialogs.shown()) out.push_back(d.message);
    return out;
}

class Runner : public ::testing::Test {
  protected:
    Runner() { sim.clock.SetAutoAdvance(true); }
    std::string Top(simgame::Desktop& desk, const std::shared_ptr<CardGame>& game) {
        std::lock_guard lock(desk.Mutex());
        return game->TopName();
    }
    SimDesk sim;
    DialogRecorder dialogs;
};

TEST_F(Runner, NoObjectsReturnsAtOnce) {
    Card({}, dialogs, 80, true);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(sim.NowMs(), 0);
    EXPECT_TRUE(sim.Lines().empty());
}

TEST_F(Runner, MissingDictionaryStopsOnlyThatWindow) {
    // The middle window's plug-in looks for its dictionaries in a folder that has none.
    const fs::path empty =
        fs::temp_directory_path() / ("card_tests_nodict_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    simgame::Desktop other;
    other.SetTimeSource([this] { return sim.NowMs(); });
    other.SetRoot(empty);

    std::shared_ptr<CardGame> first, middle, last;
    auto a = sim.Bind(sim.AddCardWindow(Finished(), &first));
    const auto hb = other.AddGameBrowser(simgame::Browser::Tango, {0, 0});
    middle = simgame::InstallCardGame(other.ClientOf(hb), Finished());
    auto b = NewDmObj(other.NewPlugin());
    (void)b->BindWindow(hb, "gdi", "windows", "windows", 0);
    auto c = sim.Bind(sim.AddCardWindow(Finished(), &last));

    Card({a, b, c}, dialogs, 80, true);
    fs::remove_all(empty);

    const auto shown = Messages(dialogs);
    // The plug-in's raw answer, the integer 0 (variant type 3), follows the operation's text.
    EXPECT_EQ(shown, std::vector<std::string>{"SetDict error: {3 0}"});
    EXPECT_EQ(Top(sim.desk, first), "reroll");
    EXPECT_EQ(Top(other, middle), "main") << "the task did not start on that window";
    EXPECT_EQ(Top(sim.desk, last), "reroll");
    for (const auto& dm : {a, b, c}) EXPECT_TRUE(dm->StateChan.Closed());
}

TEST_F(Runner, AbnormalStopOnOneWindowWhileTheOthersGoOn) {
    std::shared_ptr<CardGame> first, stuck, last;
    CardGame blocked = Finished();
    blocked.views = {View::Main, View::StuckPanel};
    auto a = sim.Bind(sim.AddCardWindow(Finished(), &first));
    auto b = sim.Bind(sim.AddCardWindow(std::move(blocked), &stuck));
    auto c = sim.Bind(sim.AddCardWindow(Finished(), &last));

    Card({a, b, c}, dialogs, 80, true);

    EXPECT_EQ(Messages(dialogs), std::vector<std::string>{"回到主界面失败"});
    EXPECT_EQ(Top(sim.desk, first), "reroll");
    EXPECT_EQ(Top(sim.desk, stuck), "stuck panel");
    EXPECT_EQ(Top(sim.desk, last), "reroll");
    EXPECT_TRUE(LiveWorkerNames().empty());
    EXPECT_EQ(Matching(sim.Lines(), "目标: 80").size(), 3u);
}

TEST_F(Runner, CardLoadsTheGeneralAndRerollDictionariesInSlotOrder) {
    auto dm = sim.Bind(sim.AddCardWindow(Finished()));
    sim.desk.RecordCalls(true);
    Card({dm}, dialogs, 80, true);
    std::vector<std::string> setDicts;
    for (const auto& call : sim.desk.Calls())
        if (call.starts_with("SetDict(")) setDicts.push_back(call);
    EXPECT_EQ(setDicts,
              (std::vector<std::string>{"SetDict(2, \"op-0.4.2\\tess_model\\通用字库.txt\")",
                                        "SetDict(5, \"op-0.4.2\\tess_model\\洗点字库.txt\")"}));
}

TEST_F(Runner, FrameReportsFailuresButNotAborts) {
    std::vector<std::shared_ptr<Dmsoft>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(sim.Bind(sim.AddCardWindow(Finished())));
    WorkerPlan plan;
    plan.task = "Probe";
    plan.body = [](Dmsoft&, std::size_t index) {
        if (index == 0) throw WorkerEnded{};
        if (index == 1) throw std::runtime_error("plain failure");
        StopAbnormally("stop with a reason");
    };
    RunWorkers(objects, dialogs, plan);
    auto shown = Messages(dialogs);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"plain failure", "stop with a reason"}));
    for (const auto& dm : objects) {
        // An ended worker's senders give up at once; the object itself stays usable.
        EXPECT_TRUE(dm->StateChan.Closed());
        EXPECT_TRUE(dm->GetWindow(dm->GetHwnd(), 0).has_value())
            << "released by a plan that does not release";
    }
}

}  // namespace
}  // namespace korvane
