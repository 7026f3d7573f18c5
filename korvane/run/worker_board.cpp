#include "run/worker_board.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

namespace korvane {

namespace {

Clock::Duration now() {
    return CurrentClock().Now();
}

// A clock put back between two readings must not make time run backwards.
Clock::Duration since(Clock::Duration from) {
    return std::max(Clock::Duration{0}, now() - from);
}

}  // namespace

std::string WindowText(int window) {
    return "窗口" + std::to_string(window);
}

std::string StateText(const WorkerRow& row) {
    switch (row.state) {
        case WorkerState::Running:
            return "运行中";
        case WorkerState::Paused:
            return "暂停";
        case WorkerState::Ended:
            return "已结束";
        case WorkerState::Aborted:
            return "已中止";
        case WorkerState::Failed:
            return row.reason.empty() ? "出错" : "出错: " + row.reason;
    }
    return {};
}

std::string RunningText(Clock::Duration running) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(running).count();
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

WorkerBoard::WorkerBoard() {
    sink_ = AddLineSink([this](const LogRecord& record) { line(record); });
}

WorkerBoard::~WorkerBoard() {
    RemoveLineSink(sink_);
}

void WorkerBoard::Clear() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    changed();
}

WorkerBoard::RowId WorkerBoard::Add(int window, std::int32_t handle, std::string task) {
    std::lock_guard lock(mutex_);
    Row row{next_++, {}, now()};
    row.shown.window = window;
    row.shown.handle = handle;
    row.shown.task = std::move(task);
    rows_.push_back(std::move(row));
    changed();
    return rows_.back().id;
}

WorkerBoard::Row* WorkerBoard::find(RowId id) {
    for (Row& row : rows_)
        if (row.id == id) return &row;
    return nullptr;
}

void WorkerBoard::SetPaused(RowId id, bool paused) {
    std::lock_guard lock(mutex_);
    Row* row = find(id);
    if (!row) return;
    WorkerState& state = row->shown.state;
    if (paused && state == WorkerState::Running) {
        row->shown.running += since(row->since);
        state = WorkerState::Paused;
    } else if (!paused && state == WorkerState::Paused) {
        row->since = now();
        state = WorkerState::Running;
    } else {
        return;
    }
    changed();
}

void WorkerBoard::Finish(RowId id, WorkerState how, std::string reason) {
    std::lock_guard lock(mutex_);
    Row* row = find(id);
    if (!row) return;
    if (row->shown.state == WorkerState::Running) row->shown.running += since(row->since);
    row->shown.state = how;
    row->shown.reason = std::move(reason);
    changed();
}

std::vector<WorkerRow> WorkerBoard::Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<WorkerRow> out;
    out.reserve(rows_.size());
    for (const Row& row : rows_) {
        out.push_back(row.shown);
        if (row.shown.state == WorkerState::Running) out.back().running += since(row.since);
    }
    return out;
}

void WorkerBoard::line(const LogRecord& record) {
    if (record.note || record.window < 0) return;
    std::lock_guard lock(mutex_);
    for (Row& row : rows_)
        if (row.shown.window == record.window && row.shown.handle == record.handle) {
            row.shown.lastLine = record.text;
            changed();
            return;
        }
}

WorkerBoard& Board() {
    static WorkerBoard* board = new WorkerBoard;
    return *board;
}

}  // namespace korvane
