#pragma once

// Run control: the Run button (also Pause and Resume) and the Abort button as a state
// machine without Qt. The window shows what Snapshot() says whenever it is told the state
// changed, so captions always follow the state, whatever order the threads finish in.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tool/dm/dmsoft.h"

namespace korvane {

enum class RunState { Idle, Preparing, Running, Pausing, Paused, Resuming };

using RunObjects = std::vector<std::shared_ptr<Dmsoft>>;

// What the run control tells the window. Calls come from any thread and must not block.
class RunView {
  public:
    virtual ~RunView() = default;
    // The state changed: show Snapshot() again.
    virtual void Changed() = 0;
    virtual void ShowError(const std::string& message) = 0;
    // A new thank-you window.
    virtual void ShowThanks() = 0;
};

struct RunParts {
    // The one lock of the shell; the run-control state lives under it.
    std::mutex* lock = nullptr;
    // Read while `lock` is held.
    std::function<std::string()> windowType;
    // Read with `lock` not held (the current tab guards itself).
    std::function<std::string()> feature;
    // Discovery by window type; an empty function means that type finds nothing.
    std::function<std::vector<std::int32_t>()> find36, findTango, findAll;
    // The pickers' handles in caption order, 0 for none.
    std::function<std::vector<std::int32_t>()> pickedWindows;
    // The files the feature's task lacks in the working folder (task_files.h); a run with
    // any is refused before discovery. Empty function: nothing is checked.
    std::function<std::vector<std::string>(const std::string& feature)> missingFiles;
    // What the feature's task hands the plug-in that the system's code page cannot hold
    // (handed_texts.h), one line printed before discovery; the run goes on. Empty function
    // or text: nothing is said.
    std::function<std::string(const std::string& feature)> codePageNotice;
    // A new automation object for one window of the run.
    std::function<std::shared_ptr<Dmsoft>()> newObject;
    // The dispatch; returns when the task's runner has returned. Whatever fails on the run
    // thread outside it (discovery, creating or binding the objects, a dispatch that throws,
    // the thank-you window) goes to the dispatcher's fault guard over the view, and the run
    // ends as after a dispatch.
    std::function<void(const RunObjects&)> dispatch;
    // After every run but one refused for its window type (also after a failure or an abort
    // while it was prepared): the noted feature and the whole seconds it took. A failure
    // here is printed and shows nothing.
    std::function<void(const std::string& feature, std::int64_t seconds)> usage;
    // Progress lines.
    std::function<void(const std::string&)> print;
    // Lines for the log only: the start of a run and its end, "已中止" before the end of a
    // run that was aborted, a binding that failed.
    std::function<void(const std::string&)> note;
    RunView* view = nullptr;
};

class RunControl {
  public:
    struct Shown {
        std::string runCaption;
        bool accent = false;
        std::string abortCaption;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    explicit RunControl(RunParts parts);
    // Waits for the threads it started; senders still waiting are cancelled by the end of
    // their run, so this returns once the current dispatch has.
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // A tap of Run: starts a run in Idle, pauses in Running, resumes in Paused, and is
    // ignored otherwise. Never blocks: the work goes to threads of their own.
    void TapRun();
    // A tap of Abort, in any state: hands StateAbort to every run object. While a run is
    // being prepared the tap is remembered: that run ends once its objects exist, before
    // anything is dispatched to them.
    void TapAbort();

    Shown Snapshot() const;
    RunState State() const;
    // The objects of the current run (empty between runs and after Abort).
    RunObjects Objects() const;
    // The windows of the last run, in discovery order.
    std::vector<std::int32_t> FoundWindows() const;

    // createDm: one new object per handle, each bound for the run; a binding that fails is
    // noted ("窗口 N 绑定失败: ...", N its place in the run) and the object used all the same.
    static RunObjects createDm(const std::vector<std::int32_t>& handles,
                               const std::function<std::shared_ptr<Dmsoft>()>& newObject,
                               const std::function<void(const std::string&)>& note = nullptr);

    // Whether the given window type is one Run knows.
    static bool KnownWindowType(const std::string& windowType);

  private:
    using Posted = std::vector<StateQueue::Pending>;

    void run(std::uint64_t generation, std::string feature,
             std::chrono::steady_clock::time_point accepted);
    // Discovery, objects, dispatch (unless an abort came first); throws what they throw.
    // False when the run was refused before it began.
    bool prepareAndDispatch(const std::string& feature, RunObjects& objects);
    // Puts `value` in line at every object, under lock_, so values arrive in tap order.
    static Posted post(const RunObjects& objects, DmState value);
    // Starts a sender per posted value, then moves from `passing` to `reached`.
    void handOver(std::uint64_t generation, Posted posted, RunState passing, RunState reached);
    void abort(RunObjects objects, Posted posted);
    // Starts a thread; false when the system has none to give.
    bool spawn(std::function<void()> body);
    void startSenders(Posted posted);
    void report(std::exception_ptr fault);
    void changed();
    void print(const std::string& line);
    void note(const std::string& line);

    struct Spawned {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    RunParts parts_;
    std::mutex ownLock_;
    std::mutex& lock_;

    // Under lock_.
    RunState state_ = RunState::Idle;
    std::uint64_t generation_ =
        0;  // one per accepted Run; late threads of an old run see it changed
    RunObjects runObjects_;
    std::vector<std::int32_t> foundWindows_;
    int aborting_ = 0;
    bool abortPending_ = false;  // an Abort tapped while the current run is being prepared
    bool aborted_ = false;       // an Abort reached the current run (or the one just ended)

    // Every thread started here: taps, runs and senders. Finished ones are joined as new
    // ones start, the rest on destruction.
    std::mutex threadsLock_;
    std::vector<Spawned> threads_;
};

}  // namespace korvane
