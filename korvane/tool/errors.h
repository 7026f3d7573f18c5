#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

// An error value: the text is the system's own message.
struct Error {
    std::string text;
    const std::string& message() const { return text; }
};

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

// What a stop keeps of the moment it was raised: the stacks of the program's threads, taken by
// the layer that knows how and read back only by it. Without a capture installed, stops keep
// nothing.
struct StopSnapshot {
    virtual ~StopSnapshot() = default;
    // The stack of the thread that raised the stop, one frame a line.
    virtual std::string OwnStack() const = 0;
};
using StackCapture = std::shared_ptr<const StopSnapshot> (*)();

inline std::atomic<StackCapture>& StackCaptureSlot() {
    static std::atomic<StackCapture> slot{nullptr};
    return slot;
}
inline void SetStackCapture(StackCapture capture) { StackCaptureSlot().store(capture); }

// An action gives up the task on one window. Unwinds to the worker frame, which reports it.
class AbnormalStop : public std::runtime_error {
public:
    explicit AbnormalStop(const std::string& text) : std::runtime_error(text) {
        if (auto capture = StackCaptureSlot().load()) snapshot_ = capture();
    }
    // The stacks at the point where the stop was raised (may be null).
    const std::shared_ptr<const StopSnapshot>& snapshot() const noexcept { return snapshot_; }
    // The stack of the raising thread there (may be empty).
    std::string stack() const { return snapshot_ ? snapshot_->OwnStack() : std::string(); }

private:
    std::shared_ptr<const StopSnapshot> snapshot_;
};

[[noreturn]] inline void StopAbnormally(const std::string& text) { throw AbnormalStop(text); }
[[noreturn]] inline void StopAbnormally(const Error& error) { throw AbnormalStop(error.text); }

// The worker is ended by Abort. Deliberately not a std::exception: only the worker frame
// catches it, and it is never reported as a failure.
struct WorkerEnded {};

}  // namespace korvane
