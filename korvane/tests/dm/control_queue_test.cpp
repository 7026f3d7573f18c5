// The control queue with real threads: hand-over, pause and resume inside an operation,
// abort, the order of several senders, cancellation, and sleeps as control points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tool/clock.h"
#include "tool/dm/dmsoft.h"
#include "tool/dm/scripted_plugin.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

std::int64_t Ms(Clock::Duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

class ControlQueueTest : public ::testing::Test {
  protected:
    ControlQueueTest() : use(clock) {
        auto owned = std::make_unique<ScriptedPlugin>();
        plugin = owned.get();
        dm = NewDmObj(std::move(owned));
        testing::internal::CaptureStdout();
    }
    ~ControlQueueTest() override {
        if (!stdoutTaken) testing::internal::GetCapturedStdout();
    }
    std::string Printed() {
        stdoutTaken = true;
        return testing::internal::GetCapturedStdout();
    }

    // Hands `value` over from a sender thread of its own and returns once it is taken.
    void HandOver(DmState value) {
        std::thread([d = dm, value] { d->StateChan.Send(value); }).join();
    }

    // Starts a sender and returns once it waits (only while no worker takes values).
    std::thread StartSender(DmState value) {
        const int before = dm->StateChan.Waiting();
        std::thread t([d = dm, value] { d->StateChan.Send(value); });
        while (dm->StateChan.Waiting() == before) std::this_thread::yield();
        return t;
    }

    VirtualClock clock;  // a paused worker blocks on it, which tests can see
    ScopedClock use;
    ScriptedPlugin* plugin;
    std::shared_ptr<Dmsoft> dm;
    bool stdoutTaken = false;
};

TEST_F(ControlQueueTest, PauseBlocksTheNextOperationAndResumeLetsThatOperationComplete) {
    std::thread pause = StartSender(StatePause);
    Status moved = Fail("not run");
    std::thread worker([&] { moved = dm->MouseMoveTo(3, 4); });
    pause.join();                  // the worker took the pause...
    while (clock.Sleepers() == 0)  // ...and now waits inside MouseMoveTo
        std::this_thread::yield();
    EXPECT_TRUE(plugin->Calls().empty()) << "the paused operation reached the plug-in";
    HandOver(StateResume);
    worker.join();
    EXPECT_TRUE(moved.has_value());
    EXPECT_EQ(plugin->Methods(), std::vector<std::string>{"MoveTo"});
    EXPECT_EQ(Printed(), "receive state: 1\nreceive state2: 2\n");
}

TEST_F(ControlQueueTest, ValuesEndOrContinueAsTheirOrderSays) {
    const struct {
        const char* fault;
        std::vector<DmState> values;
        bool ended;
        const char* printed;
    } cases[] = {
        {"abort not ending the worker", {StateAbort}, true, "receive state: 3\n"},
        {"pause then abort finishing the operation",
         {StatePause, StateAbort},
         true,
         "receive state: 1\nreceive state2: 3\n"},
        {"resume without pause having an effect", {StateResume}, false, "receive state: 2\n"},
        {"unknown value without pause having an effect", {7}, false, "receive state: 7\n"},
        {"unknown value not continuing a paused worker",
         {StatePause, 7},
         false,
         "receive state: 1\nreceive state2: 7\n"},
    };
    for (const auto& c : cases) {
        auto owned = std::make_unique<ScriptedPlugin>();
        ScriptedPlugin* p = owned.get();
        auto d = NewDmObj(std::move(owned));
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        std::vector<std::thread> senders;
        for (DmState v : c.values) {
            const int before = d->StateChan.Waiting();
            senders.emplace_back([d, v] { d->StateChan.Send(v); });
            while (d->StateChan.Waiting() == before) std::this_thread::yield();
        }
        bool ended = false;
        std::thread worker([&] {
            try {
                d->MouseMoveTo(1, 1);
            } catch (const WorkerEnded&) {
                ended = true;
            }
        });
        worker.join();
        for (auto& s : senders) s.join();
        EXPECT_EQ(ended, c.ended) << c.fault;
        EXPECT_EQ(p->Calls().size(), c.ended ? 0u : 1u) << c.fault;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.fault;
        testing::internal::CaptureStdout();
    }
}

TEST_F(ControlQueueTest, ValuesFromSeveralSendersArriveInTheOrderTheyBeganToWait) {
    std::vector<std::thread> senders;
    for (DmState v : {5, 6, 7, 8}) senders.push_back(StartSender(v));
    for (int i = 0; i < 4; ++i) dm->KeyDownChar("space");  // each takes one value
    for (auto& s : senders) s.join();
    EXPECT_EQ(Printed(),
              "receive state: 5\nreceive state: 6\nreceive state: 7\nreceive state: 8\n");
}

TEST_F(ControlQueueTest, NoSenderOutlivesTheRun) {
    // Senders to objects whose worker has ended: closing (end of the run) or releasing
    // cancels them; later sends give up at once.
    auto other = NewDmObj(std::make_unique<ScriptedPlugin>());
    std::vector<std::thread> senders;
    std::atomic<int> cancelled{0};
    for (auto* d : {dm.get(), dm.get(), other.get()})
        senders.emplace_back(
            [d, &cancelled] { cancelled += d->StateChan.Send(StateAbort) ? 0 : 1; });
    while (dm->StateChan.Waiting() < 2 || other->StateChan.Waiting() < 1) std::this_thread::yield();
    dm->StateChan.Close();
    other->Release();
    for (auto& s : senders) s.join();
    EXPECT_EQ(cancelled.load(), 3);
    EXPECT_FALSE(dm->StateChan.Send(StatePause));
}

TEST_F(ControlQueueTest, APostedValueKeepsItsPlaceInLineWhicheverSenderWaitsFirst) {
    // Put in line on one thread, waited for on others that start in the opposite order.
    auto pause = dm->StateChan.Post(StatePause);
    auto resume = dm->StateChan.Post(StateResume);
    std::atomic<int> taken{0};
    std::thread second([&] { taken += resume.Wait() ? 1 : 0; });
    std::thread first([&] { taken += pause.Wait() ? 1 : 0; });
    std::thread worker([&] { dm->MouseMoveTo(1, 1); });
    worker.join();
    first.join();
    second.join();
    EXPECT_EQ(taken.load(), 2);
    EXPECT_EQ(Printed(), "receive state: 1\nreceive state2: 2\n");

    // On a closed queue a value is cancelled at once, also for a sender that outlives it.
    auto late = NewDmObj(std::make_unique<ScriptedPlugin>());
    auto waiting = late->StateChan.Post(StatePause);
    late->StateChan.Close();
    EXPECT_FALSE(late->StateChan.Post(StateAbort).Wait());
    late.reset();
    EXPECT_FALSE(waiting.Wait());
}

TEST_F(ControlQueueTest, PausedWorkerEndsWhenTheRunIsClosed) {
    std::thread pause = StartSender(StatePause);
    bool ended = false;
    std::thread worker([&] {
        try {
            dm->MouseMoveTo(1, 1);
        } catch (const WorkerEnded&) {
            ended = true;
        }
    });
    pause.join();
    while (clock.Sleepers() == 0) std::this_thread::yield();
    dm->StateChan.Close();
    worker.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(plugin->Calls().empty());
}

// Sleeps on a worker thread take control values at once.
class SleepControlTest : public ControlQueueTest {
  protected:
    // Runs `body` on an enlisted worker with the object's control point installed; the
    // worker notes the virtual time at which it came out.
    void StartWorker(std::function<void()> body) {
        worker = StartThread([this, body] {
            ScopedControlPoint point(dm->StateChan);
            try {
                body();
            } catch (const WorkerEnded&) {
                ended = true;
            }
            endedAt = Ms(clock.Now());
        });
        clock.WaitUntilIdle();
    }
    void Send(DmState v) {
        HandOver(v);
        clock.WaitUntilIdle();
    }
    std::thread worker;
    std::atomic<bool> ended{false};
    std::atomic<std::int64_t> endedAt{-1};
};

TEST_F(SleepControlTest, PauseDuringASleepIsTakenAtOnceAndTheRestIsSleptAfterResume) {
    StartWorker([] { Sleep(1000); });
    clock.AdvanceTo(milliseconds(300));
    Send(StatePause);
    EXPECT_EQ(Printed(), "receive state: 1\n") << "pause taken only after the sleep";
    clock.AdvanceTo(milliseconds(5000));  // paused: the sleep does not run out
    EXPECT_EQ(endedAt, -1);
    Send(StateResume);
    clock.AdvanceTo(milliseconds(10000));
    worker.join();
    EXPECT_FALSE(ended);
    EXPECT_EQ(endedAt, 5700) << "after resume the worker must sleep the 700 ms that were left";
}

TEST_F(SleepControlTest, AbortDuringALongWaitEndsTheWorkerAtOnce) {
    StartWorker([] { Sleep(30000); });
    clock.AdvanceTo(milliseconds(100));
    HandOver(StateAbort);
    worker.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(endedAt, 100);
}

TEST_F(SleepControlTest, ResumeWithoutPauseDuringASleepKeepsTheDeadline) {
    StartWorker([] { Sleep(1000); });
    clock.AdvanceTo(milliseconds(400));
    Send(StateResume);
    clock.AdvanceTo(milliseconds(2000));
    worker.join();
    EXPECT_FALSE(ended);
    EXPECT_EQ(endedAt, 1000);
}

}  // namespace
}  // namespace korvane
