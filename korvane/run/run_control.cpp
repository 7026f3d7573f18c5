#include "run/run_control.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "run/dispatcher.h"
#include "run/error_log.h"
#include "run/task_files.h"
#include "run/worker_board.h"

namespace korvane {

namespace {

std::string formatHandles(const std::vector<std::int32_t>& handles) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < handles.size(); ++i) out << (i ? " " : "") << handles[i];
    out << ']';
    return out.str();
}

// The view as the dialogs the fault guard shows its message in.
class ViewDialogs final : public Dialogs {
  public:
    explicit ViewDialogs(RunView* view) : view_(view) {}
    void ShowError(const std::string& message) override {
        if (view_) view_->ShowError(message);
    }
    void ShowInformation(const std::string&, const std::string&) override {}

  private:
    RunView* view_;
};

}  // namespace

RunControl::RunControl(RunParts parts)
    : parts_(std::move(parts)), lock_(parts_.lock ? *parts_.lock : ownLock_) {}

RunControl::~RunControl() {
    std::vector<Spawned> threads;
    {
        std::lock_guard guard(threadsLock_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.thread.join();
    // Threads that were running above may have started more.
    std::lock_guard guard(threadsLock_);
    for (auto& t : threads_) t.thread.join();
}

bool RunControl::KnownWindowType(const std::string& windowType) {
    return windowType == "36" || windowType == "糖果" || windowType == "全部" ||
           windowType == "仅指定";
}

RunObjects RunControl::createDm(const std::vector<std::int32_t>& handles,
                                const std::function<std::shared_ptr<Dmsoft>()>& newObject,
                                const std::function<void(const std::string&)>& note) {
    RunObjects objects;
    objects.reserve(handles.size());
    for (auto handle : handles) {
        auto dm = newObject();
        auto bound = dm->BindWindow(handle, "gdi", "windows", "windows", 0);
        // Used all the same; but a window that then does nothing has its reason in the log.
        if (!bound && note) note("窗口 " + std::to_string(objects.size()) + " 绑定失败: " + bound.error().text);
        objects.push_back(std::move(dm));
    }
    return objects;
}

void RunControl::TapRun() {
    std::string feature = parts_.feature ? parts_.feature() : std::string();
    std::unique_lock guard(lock_);
    switch (state_) {
        case RunState::Idle: {
            state_ = RunState::Preparing;
            abortPending_ = false;
            aborted_ = false;
            std::uint64_t generation = ++generation_;
            auto accepted = std::chrono::steady_clock::now();
            guard.unlock();
            if (!spawn([this, generation, feature = std::move(feature), accepted] {
                    run(generation, feature, accepted);
                })) {
                {
                    std::lock_guard again(lock_);
                    state_ = RunState::Idle;
                }
                report(std::make_exception_ptr(std::runtime_error("cannot start the run")));
                changed();
            }
            return;
        }
        case RunState::Running:
        case RunState::Paused: {
            const bool pausing = state_ == RunState::Running;
            const RunState passing = pausing ? RunState::Pausing : RunState::Resuming;
            const RunState reached = pausing ? RunState::Paused : RunState::Running;
            state_ = passing;
            Posted posted = post(runObjects_, pausing ? StatePause : StateResume);
            std::uint64_t generation = generation_;
            guard.unlock();
            changed();
            print(pausing ? "暂停" : "恢复");
            if (!spawn([this, generation, posted, passing, reached] {
                    handOver(generation, posted, passing, reached);
                }))
                handOver(generation, {}, passing, reached);  // the values are in line all the same
            return;
        }
        case RunState::Preparing:
        case RunState::Pausing:
        case RunState::Resuming:
            return;
    }
}

void RunControl::TapAbort() {
    RunObjects objects;
    Posted posted;
    {
        std::lock_guard guard(lock_);
        if (state_ == RunState::Preparing) {
            // No objects yet: the run ends this itself once they exist.
            if (abortPending_) return;
            abortPending_ = true;
            aborted_ = true;
        } else {
            if (runObjects_.empty()) return;
            aborted_ = true;
            objects = runObjects_;
            posted = post(objects, StateAbort);
        }
        ++aborting_;
    }
    changed();
    if (objects.empty()) return;
    if (!spawn([this, objects, posted] { abort(objects, posted); })) abort(objects, {});
}

void RunControl::run(std::uint64_t generation, std::string feature,
                     std::chrono::steady_clock::time_point accepted) {
    StackDumpEntry dumpEntry("run thread");
    note("开始运行: " + feature);
    RunObjects objects;
    bool ran = true;
    try {
        ran = prepareAndDispatch(feature, objects);
    } catch (...) {
        report(std::current_exception());
    }

    // Values nobody will take (objects without a worker, workers already ended) are
    // cancelled, so no sender outlives the run.
    for (auto& dm : objects) dm->StateChan.Close();
    bool aborted = false;
    {
        std::lock_guard guard(lock_);
        aborted = aborted_;
        if (generation_ == generation) state_ = RunState::Idle;
        runObjects_.clear();
        if (abortPending_) {
            abortPending_ = false;
            --aborting_;
        }
    }
    changed();
    objects.clear();
    if (aborted) note("已中止");
    note("运行结束: " + feature);
    if (!ran) return;

    try {
        if (parts_.view) parts_.view->ShowThanks();
    } catch (...) {
        report(std::current_exception());
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - accepted);
    try {
        if (parts_.usage) parts_.usage(feature, seconds.count());
    } catch (const std::exception& e) {
        print(e.what());
    } catch (...) {
        print("unknown failure");
    }
}

bool RunControl::prepareAndDispatch(const std::string& feature, RunObjects& objects) {
    print("运行");
    // The window-state table shows this run only, even one refused before any window.
    Board().Clear();
    std::string windowType;
    {
        std::lock_guard guard(lock_);
        windowType = parts_.windowType ? parts_.windowType() : std::string();
    }
    if (!KnownWindowType(windowType)) {
        // Only a hand-edited settings file gets here; refuse and stay usable.
        if (parts_.view)
            parts_.view->ShowError("窗口类型错误: \"" + windowType + "\", 请选择窗口类型");
        return false;
    }
    // Before any window is touched: a picture the task lacks would make a wait never end.
    if (parts_.missingFiles) {
        if (auto missing = parts_.missingFiles(feature); !missing.empty()) {
            if (parts_.view) parts_.view->ShowError(MissingFilesMessage(missing));
            return false;
        }
    }
    if (parts_.codePageNotice)
        if (const std::string notice = parts_.codePageNotice(feature); !notice.empty()) print(notice);

    std::vector<std::int32_t> found;
    auto discover = [&](const std::function<std::vector<std::int32_t>()>& find) {
        if (find) found = find();
    };
    if (windowType == "36")
        discover(parts_.find36);
    else if (windowType == "糖果")
        discover(parts_.findTango);
    else if (windowType == "全部")
        discover(parts_.findAll);

    if (parts_.pickedWindows)
        for (auto handle : parts_.pickedWindows())
            if (handle != 0 && std::find(found.begin(), found.end(), handle) == found.end())
                found.push_back(handle);

    if (found.empty() && parts_.view) parts_.view->ShowError("未找到" + windowType + "窗口");
    print(formatHandles(found));

    objects = createDm(found, parts_.newObject, [this](const std::string& line) { note(line); });
    bool aborted = false;
    {
        std::lock_guard guard(lock_);
        foundWindows_ = found;
        aborted = abortPending_;
        if (!aborted) {
            runObjects_ = objects;
            state_ = RunState::Running;
        }
    }
    // Aborted while being prepared: the run ends here, as after any Abort.
    if (aborted) return true;
    changed();
    if (parts_.dispatch) parts_.dispatch(objects);
    return true;
}

RunControl::Posted RunControl::post(const RunObjects& objects, DmState value) {
    Posted posted;
    posted.reserve(objects.size());
    for (const auto& dm : objects) posted.push_back(dm->StateChan.Post(value));
    return posted;
}

void RunControl::handOver(std::uint64_t generation, Posted posted, RunState passing,
                          RunState reached) {
    startSenders(std::move(posted));
    {
        // A run that ended, or moved on, while the senders were started keeps its state.
        std::lock_guard guard(lock_);
        if (generation_ != generation || state_ != passing) return;
        state_ = reached;
    }
    changed();
}

void RunControl::abort(RunObjects objects, Posted posted) {
    startSenders(std::move(posted));
    {
        std::lock_guard guard(lock_);
        // Only the run these objects belong to; a newer run keeps its own.
        if (runObjects_ == objects) runObjects_.clear();
        --aborting_;
    }
    changed();
}

void RunControl::startSenders(Posted posted) {
    // A sender that cannot be started leaves its value in line all the same.
    for (auto& pending : posted) spawn([pending] { pending.Wait(); });
}

bool RunControl::spawn(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<Spawned> finished;
    bool started = true;
    {
        std::lock_guard guard(threadsLock_);
        auto split = std::partition(threads_.begin(), threads_.end(),
                                    [](const Spawned& s) { return !s.done->load(); });
        std::move(split, threads_.end(), std::back_inserter(finished));
        threads_.erase(split, threads_.end());
        try {
            threads_.push_back({std::thread([body = std::move(body), done] {
                                    body();
                                    done->store(true);
                                }),
                                done});
        } catch (const std::system_error&) {
            started = false;
        }
    }
    for (auto& f : finished) f.thread.join();
    return started;
}

RunControl::Shown RunControl::Snapshot() const {
    std::lock_guard guard(lock_);
    Shown shown;
    switch (state_) {
        case RunState::Idle:
        case RunState::Preparing:
            shown.runCaption = "运行";
            break;
        case RunState::Running:
            shown.runCaption = "暂停";
            break;
        case RunState::Pausing:
            shown.runCaption = "暂停中...";
            break;
        case RunState::Paused:
            shown.runCaption = "恢复";
            break;
        case RunState::Resuming:
            shown.runCaption = "恢复中...";
            break;
    }
    shown.accent = state_ != RunState::Idle && state_ != RunState::Preparing;
    shown.abortCaption = aborting_ > 0 ? "中止中..." : "中止";
    return shown;
}

RunState RunControl::State() const {
    std::lock_guard guard(lock_);
    return state_;
}

RunObjects RunControl::Objects() const {
    std::lock_guard guard(lock_);
    return runObjects_;
}

std::vector<std::int32_t> RunControl::FoundWindows() const {
    std::lock_guard guard(lock_);
    return foundWindows_;
}

void RunControl::report(std::exception_ptr fault) {
    try {
        ViewDialogs dialogs(parts_.view);
        ReportRunFault(fault, dialogs);
    } catch (...) {
        // A report that fails must not take the run thread down with it.
    }
}

// Telling the window and printing progress are called on every way out of a run, also
// after a failure: neither may end the thread.
void RunControl::changed() {
    try {
        if (parts_.view) parts_.view->Changed();
    } catch (...) {
    }
}

void RunControl::note(const std::string& line) {
    try {
        if (parts_.note) parts_.note(line);
    } catch (...) {
    }
}

void RunControl::print(const std::string& line) {
    try {
        if (parts_.print)
            parts_.print(line);
        else
            std::cout << line << std::endl;
    } catch (...) {
    }
}

}  // namespace korvane
