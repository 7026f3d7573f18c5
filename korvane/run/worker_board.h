#pragma once

// What each window of the current (or last) run is doing: one row per worker, filled by the
// runner frame and read as snapshots by the window-state table. Rows change on the workers'
// threads under a short lock; a reader copies them and never holds a worker up.
//
//   auto row = Board().Add(0, hwnd, "开卡洗点");    // run thread, before the worker starts
//   Board().SetPaused(row, true);                    // worker: its control check waits
//   Board().Finish(row, WorkerState::Failed, "回到主界面失败");
//   for (const WorkerRow& r : Board().Snapshot()) ...
//
// A line printed on a worker's thread (tagged by ScopedLineTag with the row's window and
// handle) becomes that row's last line; notes for the log only do not. Running times come
// from the current clock, so on a virtual clock they are exact.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "action/console.h"
#include "tool/clock.h"

namespace korvane {

enum class WorkerState { Running, Paused, Ended, Aborted, Failed };

struct WorkerRow {
    int window = 0;           // the object's position in the run's list
    std::int32_t handle = 0;  // its window's handle
    std::string task;         // the task's name, as its tab shows it
    WorkerState state = WorkerState::Running;
    std::string reason;             // Failed: the text its error dialog showed
    std::string lastLine;           // the last line the worker printed; empty before
    Clock::Duration running{0};     // time spent running, pauses left out, as of the snapshot
};

// How the table shows a row: "窗口0"; "运行中", "暂停", "已结束", "已中止" or "出错: <reason>";
// the running time as "h:mm:ss".
std::string WindowText(int window);
std::string StateText(const WorkerRow& row);
std::string RunningText(Clock::Duration running);

class WorkerBoard {
  public:
    using RowId = std::uint64_t;

    // Takes the lines the workers print from now on.
    WorkerBoard();
    ~WorkerBoard();
    WorkerBoard(const WorkerBoard&) = delete;
    WorkerBoard& operator=(const WorkerBoard&) = delete;

    // A new run: the rows of the last one go.
    void Clear();
    // A worker about to start, running from now. The id names it in the calls below; an id
    // of a cleared run changes nothing.
    RowId Add(int window, std::int32_t handle, std::string task);
    void SetPaused(RowId row, bool paused);
    // The worker has ended (Ended, Aborted or Failed with its reason); its time stops.
    void Finish(RowId row, WorkerState how, std::string reason = {});

    // The rows in the order they were added.
    std::vector<WorkerRow> Snapshot() const;
    // Grows with every change, so a reader can tell when to redraw.
    std::uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }

  private:
    struct Row {
        RowId id;
        WorkerRow shown;
        Clock::Duration since{0};  // start of the current running stretch
    };
    Row* find(RowId id);
    void line(const LogRecord& record);
    void changed() { changes_.fetch_add(1, std::memory_order_acq_rel); }

    mutable std::mutex mutex_;
    std::vector<Row> rows_;
    RowId next_ = 1;
    std::atomic<std::uint64_t> changes_{0};
    SinkId sink_ = 0;
};

// The program's board, which the runner frame fills. Lives until the process ends, so a
// worker still printing at exit never meets it destroyed.
WorkerBoard& Board();

}  // namespace korvane
