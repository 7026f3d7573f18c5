#pragma once

// The window-state table: one row per window of the current or last run, with its number,
// handle, task, state (an error with the text of its dialog), the last line it printed and
// the time it has been running. It reads the board's snapshots on a timer of the interface
// thread, so the workers never wait for it.

#include <cstdint>

#include <QSize>
#include <QWidget>

class QTableWidget;
class QTimer;

namespace korvane {

class WorkerBoard;

class WorkerTable : public QWidget {
    Q_OBJECT

  public:
    enum Column { Window, Handle, Task, State, LastLine, Running, Columns };
    static constexpr int kRefreshMs = 200;

    // Shows `board`; the program's board unless given.
    explicit WorkerTable(WorkerBoard* board = nullptr, QWidget* parent = nullptr);

    // Redraws from the board now (the timer calls it).
    void Refresh();

    QTableWidget* Table() const { return table_; }
    QSize sizeHint() const override { return {560, 200}; }

  private:
    WorkerBoard& board_;
    QTableWidget* table_ = nullptr;
    QTimer* timer_ = nullptr;
    std::uint64_t shownChanges_ = 0;
    bool anyRunning_ = false;
    bool drawn_ = false;
};

}  // namespace korvane
