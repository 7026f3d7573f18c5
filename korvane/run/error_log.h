#pragma once

// The error log: "error_log.txt" in the working directory, written when a run stops
// abnormally. It holds the reason and the call stacks of all the program's registered threads
// at that moment: the thread that stopped (its stack where the stop was raised) and every
// other one (the interface thread, the run thread, each live worker), at most 65,536 bytes.
//
//   StackDumpEntry entry("run thread");                  // for the lifetime of a thread
//   WriteErrorLog(stop.what(), stop.snapshot().get());   // on the thread that stopped
//
// Every abnormal stop takes its snapshot where it is raised. On Linux the other threads are
// interrupted with a signal; each writes its raw frames into space reserved when it
// registered (nothing in the handler allocates or locks). Frames are turned into names only
// when a log is written.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tool/errors.h"

namespace korvane {

inline constexpr std::size_t kErrorLogLimit = 65536;

// Installs the capture into every abnormal stop raised from now on, so a stop carries the
// stacks of all registered threads at the moment it was raised. Idempotent.
void InstallStackCapture();

// The raw stacks of the calling thread and of every other registered thread, now.
std::shared_ptr<const StopSnapshot> TakeSnapshot();

// The stack of the calling thread, one frame a line.
std::string CaptureStack();

// Registers the calling thread under a name for the error log's dumps, until destroyed on the
// same thread. Registrations nest: the innermost name is the one shown.
class StackDumpEntry {
public:
    explicit StackDumpEntry(std::string name);
    ~StackDumpEntry();
    StackDumpEntry(const StackDumpEntry&) = delete;
    StackDumpEntry& operator=(const StackDumpEntry&) = delete;

    struct Slot;

private:
    std::shared_ptr<Slot> slot_;
};

struct ThreadStack {
    std::string name;
    std::string stack;  // empty: the thread gave no answer in time
    friend bool operator==(const ThreadStack&, const ThreadStack&) = default;
};

// The name under which the calling thread is registered ("" when it is not).
std::string CurrentThreadName();

// The stacks of every registered thread except the caller, each where it is now, in the order
// they registered. Waits at most a second for the answers, without holding up threads that
// register or end meanwhile; a thread that does not answer in time is listed with an empty
// stack.
std::vector<ThreadStack> CaptureOtherThreads();

#ifndef _WIN32
// For tests: runs inside the dump's signal handler on the interrupted thread, once it has
// begun to write its frames. Must be async-signal-safe; nullptr removes it.
void SetDumpHandlerHook(void (*hook)());
#endif

// The error log's text: the reason, the stopped thread's stack, then the other threads' stacks,
// cut to at most kErrorLogLimit bytes (never inside a UTF-8 character).
std::string FormatErrorLog(const std::string& reason, const ThreadStack& stopped,
                           const std::vector<ThreadStack>& others);

// Replaces "error_log.txt" with the reason and the snapshot's stacks; without a snapshot, one
// is taken now with the calling thread as the stopped one. A failure to write is ignored: the
// log is a help for the user, never a reason to stop.
void WriteErrorLog(const std::string& reason, const StopSnapshot* snapshot);

// Replaces "error_log.txt" with the formatted text, as above, without dumping anything.
void WriteErrorLogText(const std::string& text);

}  // namespace korvane
