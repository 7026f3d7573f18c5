#pragma once

// The jewelry chore's test fixture: one simulated desktop on auto-advancing virtual time, a
// post office the windows share, and the dialogs a run showed.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "jewelry_window.h"
#include "task/dialogs.h"

namespace korvane::testing {

class JewelryFixture : public ::testing::Test {
  protected:
    JewelryFixture() { sim.clock.SetAutoAdvance(true); }
    void SetUp() override { ASSERT_TRUE(InitJewelryTables()); }

    std::map<std::string, int> Received(const std::string& who) {
        std::lock_guard lock(sim.desk.Mutex());
        return post->ReceivedBy(who);
    }
    int ReceivedAll() {
        std::lock_guard lock(sim.desk.Mutex());
        int n = 0;
        for (const auto& m : post->sent) n += m.item ? m.item->count : 0;
        return n;
    }
    // Runs the chore in a worker until `done` holds, then aborts it: with storages to look
    // in, passes go on after the last piece until the user stops them.
    void RunUntil(const JewelryWindow& w, const JewelryMailConf& conf, std::function<bool()> done) {
        WorkerPlan plan;
        plan.task = "JewelryMail";
        plan.body = [&conf](Dmsoft& dm, std::size_t) { (void)MailJewelry(dm, conf); };
        std::thread run([&] { RunWorkers({w.dm}, dialogs, plan); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(done()) << "the chore never got there";
        (void)w.dm->StateChan.Send(StateAbort);
        run.join();
        EXPECT_TRUE(dialogs.shown().empty());
    }

    SimDesk sim;
    std::shared_ptr<simgame::PostOffice> post = std::make_shared<simgame::PostOffice>();
    DialogRecorder dialogs;
};

}  // namespace korvane::testing
