#include "run/runner.h"

#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "action/card.h"
#include "action/console.h"
#include "run/error_log.h"
#include "run/failure_shot.h"
#include "run/worker_board.h"
#include "tool/clock.h"

namespace korvane {

namespace {

struct LiveWorkers {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::map<std::uint64_t, std::string> names;  // by start order
};

LiveWorkers& liveWorkers() {
    static LiveWorkers live;
    return live;
}

// Counts the worker as live for its lifetime, unless ended early.
class LiveEntry {
public:
    explicit LiveEntry(std::string name) {
        auto& live = liveWorkers();
        std::lock_guard lock(live.mutex);
        id_ = live.next++;
        live.names.emplace(id_, std::move(name));
    }
    ~LiveEntry() { End(); }
    LiveEntry(const LiveEntry&) = delete;
    LiveEntry& operator=(const LiveEntry&) = delete;

    void End() {
        if (ended_) return;
        ended_ = true;
        auto& live = liveWorkers();
        std::lock_guard lock(live.mutex);
        live.names.erase(id_);
    }

private:
    std::uint64_t id_ = 0;
    bool ended_ = false;
};

// Passes the dialogs on and keeps the first error shown, which the board gives as the reason.
class ErrorShown final : public Dialogs {
  public:
    explicit ErrorShown(Dialogs& to) : to_(to) {}
    void ShowError(const std::string& message) override {
        if (!shown_) first_ = message;
        shown_ = true;
        to_.ShowError(message);
    }
    void ShowInformation(const std::string& title, const std::string& message) override {
        to_.ShowInformation(title, message);
    }
    const std::string* First() const { return shown_ ? &first_ : nullptr; }

  private:
    Dialogs& to_;
    bool shown_ = false;
    std::string first_;
};

void runWorker(Dmsoft& dm, std::size_t index, Dialogs& mainWindow, const WorkerPlan& plan,
               WorkerBoard::RowId row) {
    const std::string name = fmt::format("{} worker {}, window {}", plan.task, index, dm.GetHwnd());
    StackDumpEntry dumpEntry(name);
    LiveEntry live(name);
    ScopedLineTag tag(static_cast<int>(index), dm.GetHwnd());
    std::string reason;
    bool stopped = false;
    bool aborted = false;
    dm.StateChan.OnPause([row](bool paused) { Board().SetPaused(row, paused); });
    try {
        ScopedControlPoint point(dm.StateChan);
        for (std::int32_t slot : plan.slots)
            if (auto loaded = dm.SetDict(slot, DictFileOf(slot)); !loaded) StopAbnormally(loaded.error());
        if (plan.body) plan.body(dm, index);
    } catch (const WorkerEnded&) {
        // Abort: the worker simply ends.
        aborted = true;
    } catch (const std::exception& stop) {
        stopped = true;
        reason = stop.what();
    } catch (...) {
        stopped = true;
        reason = "unknown failure";
    }

    // An ended worker takes no more values: senders of later taps give up at once instead of
    // waiting for the end of the run, and no tap can hold the picture or the report below.
    dm.StateChan.Close();
    dm.StateChan.OnPause(nullptr);
    // The picture needs the object, so it comes before the release; it never throws.
    if (stopped) (void)SaveFailureShot(dm, static_cast<int>(index));
    if (plan.release) dm.Release();
    ErrorShown dialogs(mainWindow);
    auto report = [&] {
        if (!stopped) return;
        try {
            if (plan.report)
                plan.report(reason, dialogs);
            else
                dialogs.ShowError(reason);
        } catch (...) {
            // A report that fails must not take the worker thread down with it.
        }
    };
    if (plan.reportFirst) report();
    live.End();
    if (!plan.reportFirst) report();
    if (stopped)
        Board().Finish(row, WorkerState::Failed, dialogs.First() ? *dialogs.First() : reason);
    else
        Board().Finish(row, aborted ? WorkerState::Aborted : WorkerState::Ended);
}

}  // namespace

const char* DictFileOf(std::int32_t slot) {
    for (const DictFile& dict : kDictFiles)
        if (dict.slot == slot) return dict.file;
    return "";
}

void RunWorkers(const DmList& objects, Dialogs& mainWindow, const WorkerPlan& plan) {
    InstallStackCapture();
    WorkerBoard& board = Board();
    board.Clear();
    std::vector<std::thread> workers;
    workers.reserve(objects.size());
    std::exception_ptr startFailure;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        const auto row = board.Add(static_cast<int>(i), objects[i]->GetHwnd(), plan.title);
        try {
            workers.push_back(StartThread([dm = objects[i], i, &mainWindow, &plan, row] {
                runWorker(*dm, i, mainWindow, plan, row);
            }));
        } catch (...) {
            startFailure = std::current_exception();
            board.Finish(row, WorkerState::Failed, "cannot start a worker");
            break;
        }
    }
    for (auto& worker : workers) worker.join();
    if (startFailure) {
        try {
            std::rethrow_exception(startFailure);
        } catch (const std::exception& e) {
            StopAbnormally(std::string("cannot start a worker: ") + e.what());
        }
    }
}

void Card(const DmList& objects, Dialogs& mainWindow, std::int64_t target, bool slow) {
    WorkerPlan plan;
    plan.task = "Card";
    plan.title = "开卡洗点";
    plan.slots = {2, 5};
    plan.release = true;
    plan.body = [target, slow](Dmsoft& dm, std::size_t) { AutoCard(dm, target, slow); };
    RunWorkers(objects, mainWindow, plan);
}

std::vector<std::string> LiveWorkerNames() {
    auto& live = liveWorkers();
    std::lock_guard lock(live.mutex);
    std::vector<std::string> names;
    names.reserve(live.names.size());
    for (const auto& [id, name] : live.names) names.push_back(name);
    return names;
}

}  // namespace korvane
