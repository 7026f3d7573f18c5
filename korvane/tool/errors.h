#pragma once

#include <atomic>
#include <expected>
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

// Returns the stack of the calling thread as text. The layers that may not depend on a
// stack-trace library install one at start-up; without one, stops carry no stack.
using StackCapture = std::string (*)();

inline std::atomic<StackCapture>& StackCaptureSlot() {
    static std::atomic<StackCapture> slot{nullptr};
    return slot;
}
inline void SetStackCapture(StackCapture capture) { StackCaptureSlot().store(capture); }

// An action gives up the task on one window. Unwinds to the worker frame, which reports it.
class AbnormalStop : public std::runtime_error {
public:
    explicit AbnormalStop(const std::string& text) : std::runtime_error(text) {
        if (auto capture = StackCaptureSlot().load()) stack_ = capture();
    }
    // The stack of the thread at the point where the stop was raised (may be empty).
    const std::string& stack() const noexcept { return stack_; }

private:
    std::string stack_;
};

[[noreturn]] inline void StopAbnormally(const std::string& text) { throw AbnormalStop(text); }
[[noreturn]] inline void StopAbnormally(const Error& error) { throw AbnormalStop(error.text); }

// The worker is ended by Abort. Deliberately not a std::exception: only the worker frame
// catches it, and it is never reported as a failure.
struct WorkerEnded {};

}  // namespace korvane
