#include "run/run_control.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>

namespace korvane {

namespace {

std::string formatHandles(const std::vector<std::int32_t>& handles) {
    std::ostringstream out;
    out << '[';
    for (std::size_t i = 0; i < handles.size(); ++i) out << (i ? " " : "") << handles[i];
    out << ']';
    return out.str();
}

}  // namespace

RunControl::RunControl(RunParts parts) : parts_(std::move(parts)), lock_(parts_.lock ? *parts_.lock : ownLock_) {}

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
    return windowType == "36" || windowType == "糖果" || windowType == "全部" || windowType == "仅指定";
}

RunObjects RunControl::createDm(const std::vector<std::int32_t>& handles,
                                const std::function<std::shared_ptr<Dmsoft>()>& newObject) {
    RunObjects objects;
    objects.reserve(handles.size());
    for (auto handle : handles) {
        auto dm = newObject();
        (void)dm->BindWindow(handle, "gdi", "windows", "windows", 0);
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
            std::uint64_t generation = ++generation_;
            auto accepted = std::chrono::steady_clock::now();
            guard.unlock();
            spawn([this, generation, feature = std::move(feature), accepted] { run(generation, feature, accepted); });
            return;
        }
        case RunState::Running: {
            state_ = RunState::Pausing;
            std::uint64_t generation = generation_;
            guard.unlock();
            changed();
            spawn([this, generation] { pause(generation); });
            return;
        }
        case RunState::Paused: {
            state_ = RunState::Resuming;
            std::uint64_t generation = generation_;
            guard.unlock();
            changed();
            spawn([this, generation] { resume(generation); });
            return;
        }
        case RunState::Preparing:
        case RunState::Pausing:
        case RunState::Resuming:
            return;
    }
}

void RunControl::TapAbort() {
    spawn([this] {
        RunObjects objects;
        {
            std::lock_guard guard(lock_);
            objects = runObjects_;
        }
        abort(std::move(objects));
    });
}

void RunControl::run(std::uint64_t generation, std::string feature, std::chrono::steady_clock::time_point accepted) {
    print("运行");
    std::string windowType;
    {
        std::lock_guard guard(lock_);
        windowType = parts_.windowType ? parts_.windowType() : std::string();
    }
    if (!KnownWindowType(windowType)) {
        // Only a hand-edited settings file gets here; refuse and stay usable.
        if (parts_.view) parts_.view->ShowError("窗口类型错误: \"" + windowType + "\", 请选择窗口类型");
        {
            std::lock_guard guard(lock_);
            if (generation_ == generation) state_ = RunState::Idle;
        }
        changed();
        return;
    }

    std::vector<std::int32_t> found;
    auto discover = [&](const std::function<std::vector<std::int32_t>()>& find) {
        if (find) found = find();
    };
    if (windowType == "36") discover(parts_.find36);
    else if (windowType == "糖果") discover(parts_.findTango);
    else if (windowType == "全部") discover(parts_.findAll);

    if (parts_.pickedWindows)
        for (auto handle : parts_.pickedWindows())
            if (handle != 0 && std::find(found.begin(), found.end(), handle) == found.end()) found.push_back(handle);

    if (found.empty() && parts_.view) parts_.view->ShowError("未找到" + windowType + "窗口");
    print(formatHandles(found));

    RunObjects objects = createDm(found, parts_.newObject);
    {
        std::lock_guard guard(lock_);
        foundWindows_ = found;
        runObjects_ = objects;
        state_ = RunState::Running;
    }
    changed();

    try {
        if (parts_.dispatch) parts_.dispatch(objects);
    } catch (const std::exception& e) {
        // The dispatcher guards its own faults; anything else must not end the program.
        if (parts_.view) parts_.view->ShowError(std::string("运行异常: ") + e.what());
    } catch (...) {
        if (parts_.view) parts_.view->ShowError("运行异常: unknown");
    }

    // Values nobody will take (objects without a worker, workers already ended) are
    // cancelled, so no sender outlives the run.
    for (auto& dm : objects) dm->StateChan.Close();
    {
        std::lock_guard guard(lock_);
        state_ = RunState::Idle;
        runObjects_.clear();
    }
    changed();
    objects.clear();

    if (parts_.view) parts_.view->ShowThanks();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - accepted);
    if (parts_.usage) parts_.usage(feature, seconds.count());
}

void RunControl::pause(std::uint64_t generation) {
    handToAll(generation, "暂停", StatePause, RunState::Pausing, RunState::Paused);
}

void RunControl::resume(std::uint64_t generation) {
    handToAll(generation, "恢复", StateResume, RunState::Resuming, RunState::Running);
}

void RunControl::handToAll(std::uint64_t generation, const std::string& line, DmState value,
                           RunState passing, RunState reached) {
    print(line);
    RunObjects objects;
    {
        std::lock_guard guard(lock_);
        objects = runObjects_;
    }
    sendAll(objects, value);
    {
        // A run that ended, or moved on, while the senders were started keeps its state.
        std::lock_guard guard(lock_);
        if (generation_ != generation || state_ != passing) return;
        state_ = reached;
    }
    changed();
}

void RunControl::abort(RunObjects objects) {
    if (objects.empty()) return;
    {
        std::lock_guard guard(lock_);
        ++aborting_;
    }
    changed();
    sendAll(objects, StateAbort);
    {
        std::lock_guard guard(lock_);
        // Only the run these objects belong to; a newer run keeps its own.
        if (runObjects_ == objects) runObjects_.clear();
        --aborting_;
    }
    changed();
}

void RunControl::sendAll(const RunObjects& objects, DmState value) {
    for (const auto& dm : objects) spawn([dm, value] { dm->StateChan.Send(value); });
}

void RunControl::spawn(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::vector<Spawned> finished;
    {
        std::lock_guard guard(threadsLock_);
        auto split = std::partition(threads_.begin(), threads_.end(), [](const Spawned& s) { return !s.done->load(); });
        std::move(split, threads_.end(), std::back_inserter(finished));
        threads_.erase(split, threads_.end());
        threads_.push_back({std::thread([body = std::move(body), done] {
                                body();
                                done->store(true);
                            }),
                            done});
    }
    for (auto& f : finished) f.thread.join();
}

RunControl::Shown RunControl::Snapshot() const {
    std::lock_guard guard(lock_);
    Shown shown;
    switch (state_) {
        case RunState::Idle:
        case RunState::Preparing: shown.runCaption = "运行"; break;
        case RunState::Running: shown.runCaption = "暂停"; break;
        case RunState::Pausing: shown.runCaption = "暂停中..."; break;
        case RunState::Paused: shown.runCaption = "恢复"; break;
        case RunState::Resuming: shown.runCaption = "恢复中..."; break;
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

void RunControl::changed() {
    if (parts_.view) parts_.view->Changed();
}

void RunControl::print(const std::string& line) {
    if (parts_.print) parts_.print(line);
    else std::cout << line << std::endl;
}

}  // namespace korvane
