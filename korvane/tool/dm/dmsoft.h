#pragma once

// The automation object: one plug-in instance, bound to one game window, used by one
// worker. Every operation is one late-bound call on the plug-in; the locking ones hold the
// object's lock for that call and its decoding only. Operations that make a control check
// first look at the control queue, through which Pause, Resume and Abort reach the worker.
//
//   auto dm = NewDmObj();                                   // platform plug-in
//   auto dm = NewDmObj(std::make_unique<MyPlugin>());       // in-process plug-in (tests)
//   dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
//
//   // worker frame
//   ScopedControlPoint point(dm->StateChan);  // Sleep() becomes a control point too
//   try { body(*dm); } catch (const WorkerEnded&) { /* Abort: not a failure */ }
//
//   // run control: the value in line in tap order, one sender thread per object and value
//   auto pending = dm->StateChan.Post(StatePause);
//   std::thread([dm, pending] { pending.Wait(); });
//   ...
//   dm->StateChan.Close();  // end of the run: senders still waiting give up
//
// Standard library and header-only spdlog/fmt only.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/clock.h"
#include "tool/dm/plugin.h"
#include "tool/errors.h"
#include "tool/point.h"
#include "tool/role.h"
#include "tool/tool.h"

namespace korvane {

// A control value handed to a worker through its object's queue.
using DmState = std::int32_t;
inline constexpr DmState StatePause = 1;
inline constexpr DmState StateResume = 2;
inline constexpr DmState StateAbort = 3;

// The control queue: a hand-over without buffer. A sender waits until the worker's next
// control check takes its value; waiting senders are served in the order they began to
// wait. Closing cancels every waiting and later sender, so none outlives the run.
//
// Post() takes the place in line at once and Wait() is the waiting, so a value can be put in
// line on the tapping thread (keeping the order of taps) and waited for on a thread of its
// own.
class StateQueue final : public ControlPoint {
    struct Ticket;

  public:
    // A value in line. Copies share the one value.
    class Pending {
      public:
        // Blocks until the worker takes the value (true) or the queue is closed (false).
        bool Wait() const;

      private:
        friend class StateQueue;
        explicit Pending(std::shared_ptr<Ticket> ticket) : ticket_(std::move(ticket)) {}
        std::shared_ptr<Ticket> ticket_;
    };

    StateQueue() = default;
    ~StateQueue() override;
    StateQueue(const StateQueue&) = delete;
    StateQueue& operator=(const StateQueue&) = delete;

    // Puts `value` in line behind the values already waiting; on a closed queue it is
    // cancelled at once. Never blocks.
    Pending Post(DmState value);
    // Post(value).Wait().
    bool Send(DmState value);
    // Cancels waiting senders; later sends return false at once; a worker paused here ends.
    void Close();
    bool Closed() const;
    // Values in line now (tests use it to know a value has arrived).
    int Waiting() const;

    // Worker side: a waiting value, if any, without blocking.
    std::optional<DmState> TryTake();
    // Worker side: waits (on the current clock) for a value; nullopt once closed.
    std::optional<DmState> Take();

    // The control check: prints "receive state: v"; Abort throws WorkerEnded; Pause waits
    // for the next value, prints "receive state2: v" and ends on Abort.
    void CheckState() override;
    Wake* SleepWake() override;

    // Told by the control check, on the checking thread, when it begins to wait after a
    // Pause (true) and when it goes on again (false); not on the Abort that ends a wait.
    // nullptr removes it.
    void OnPause(std::function<void(bool paused)> listener);

  private:
    void notifyPause(bool paused);

    // Each ticket has its own lock, so a sender waits on its ticket alone and may outlive
    // the queue.
    struct Ticket {
        explicit Ticket(DmState v) : value(v) {}
        enum class Fate { InLine, Taken, Cancelled };
        void Settle(Fate fate);
        const DmState value;
        std::mutex mutex;
        std::condition_variable settled;
        Fate fate = Fate::InLine;
    };

    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Ticket>> waiting_;
    bool closed_ = false;
    Wake wake_;
    std::function<void(bool)> onPause_;  // under mutex_
};

// The not-found error of the window operations.
const Error& NotFoundError();

class Dmsoft final : public Tool {
  public:
    explicit Dmsoft(std::unique_ptr<Plugin> plugin);
    ~Dmsoft() override;
    Dmsoft(const Dmsoft&) = delete;
    Dmsoft& operator=(const Dmsoft&) = delete;

    // Tool, in its order.
    Result<std::int32_t> BindWindow(std::int32_t hwnd, const std::string& display,
                                    const std::string& mouse, const std::string& keypad,
                                    std::int32_t mode) override;
    Status Capture(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   const std::string& file) override;
    std::int32_t FindFatherWindow(std::int32_t hwnd) override;
    std::vector<Point> FindPicEx(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 const std::string& picture, const std::string& delta, double sim,
                                 std::int32_t dir) override;
    std::vector<Point> FindStrEx(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 const std::string& text, const std::string& color,
                                 double sim) override;
    std::int32_t FindWindowLevel(std::int32_t hwnd) override;
    std::int32_t GetHwnd() override;
    ::korvane::Role& GetRole() override;
    Result<std::int32_t> GetWindow(std::int32_t hwnd, std::int32_t flag) override;
    bool IsPicExist(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    const std::string& picture, double sim) override;
    Status KeyDown(std::int32_t code) override;
    Status KeyDownChar(const std::string& key) override;
    Status KeyInput(const std::string& text) override;
    Status KeyUp(std::int32_t code) override;
    Status KeyUpChar(const std::string& key) override;
    Status LeftDown() override;
    Status LeftUp() override;
    Status MouseLeftClick() override;
    Status MouseLeftDoubleClick() override;
    Status MouseMoveTo(std::int32_t x, std::int32_t y) override;
    Status MoveAndLeftClick(std::int32_t x, std::int32_t y) override;
    void MoveAndLeftDoubleClick(std::int32_t x, std::int32_t y) override;
    Status MoveR(std::int32_t dx, std::int32_t dy) override;
    Result<std::string> Ocr(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                            const std::string& color, double sim) override;
    Result<std::int32_t> SendString(std::int32_t hwnd, const std::string& text) override;
    Status SetDict(std::int32_t slot, const std::string& file) override;
    void SetHwnd(std::int32_t hwnd) override;
    std::int32_t SetWindowState(std::int32_t hwnd, std::int32_t flag) override;
    Result<std::int32_t> UnBindWindow() override;
    Status UseDict(std::int32_t slot) override;

    // Window operations outside Tool.
    std::vector<std::int32_t> EnumWindow(std::int32_t parent, const std::string& title,
                                         const std::string& className, std::int32_t filter);
    std::int32_t GetPointWindow(std::int32_t x, std::int32_t y);

    // The control check, at the start of every operation so marked.
    void CheckState() { StateChan.CheckState(); }

    // Lets go of the plug-in object and cancels waiting senders. Later calls fail.
    void Release();

    std::int32_t Hwnd = 0;
    ::korvane::Role Role{};
    StateQueue StateChan;

  private:
    Result<Answer> call(std::string_view method, std::span<const Arg> args);
    Result<Answer> lockedCall(std::string_view method, std::span<const Arg> args);
    Status statusCall(std::string_view name, std::string_view method, std::span<const Arg> args,
                      bool logFailure);

    std::unique_ptr<Plugin> object;  // the plug-in object; it holds its own references
    std::mutex lock_;
};

// A new, unbound object on the plug-in of MakePlugin(); an abnormal stop when none loads.
std::shared_ptr<Dmsoft> NewDmObj();
// A new, unbound object on the given plug-in.
std::shared_ptr<Dmsoft> NewDmObj(std::unique_ptr<Plugin> plugin);

// Decoding of the plug-in's match lists ("i,x,y|i,x,y").
std::vector<Point> ParseMatchList(std::string_view text);
bool HasMatch(std::string_view text);
// Sorted by X then Y, near duplicates (squared distance under 5) merged into the first.
std::vector<Point> SortAndMerge(std::vector<Point> points);

// Window discovery on an object.
inline constexpr const char* FlashWindowClass = "MacromediaFlashPlayerActiveX";
std::vector<std::int32_t> FindKRTWindow(Dmsoft& dm, std::int32_t level);
std::vector<std::int32_t> FindAllKRTWindow(Dmsoft& dm);
std::vector<std::int32_t> FindAllTangoKRTWindow(Dmsoft& dm);
std::vector<std::int32_t> FindAll36KRTWindow(Dmsoft& dm);

}  // namespace korvane
