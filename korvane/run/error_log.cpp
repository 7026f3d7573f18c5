#include "run/error_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/stacktrace.hpp>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <pthread.h>
#else
#include <windows.h>
// after windows.h
#include <dbghelp.h>
#include <fmt/format.h>
#endif

#include "tool/errors.h"

namespace korvane {

namespace {

constexpr std::size_t kMaxFrames = 128;
using Frame = boost::stacktrace::detail::native_frame_ptr_t;

// Asked: the dumper waits for the handler; Writing: the handler is filling the frames; Done:
// the frames are there to read.
enum State : int { kIdle, kAsked, kWriting, kDone };

}  // namespace

struct StackDumpEntry::Slot {
    std::string name;
#ifndef _WIN32
    pthread_t thread{};
#else
    HANDLE thread = nullptr;  // suspended while its stack is read
#endif
    std::atomic<int> state{kIdle};
    std::size_t frameCount = 0;
    Frame frames[kMaxFrames + 1]{};
    Slot* previous = nullptr;  // the calling thread's outer registration
};

namespace {

using Slot = StackDumpEntry::Slot;

struct Registry {
    std::mutex mutex;
    std::vector<Slot*> slots;  // in registration order
};

Registry& registry() {
    static Registry r;
    return r;
}

// The symbol reader keeps one state for the program and is not safe from two threads at once.
std::mutex& symbolsLock() {
    static std::mutex m;
    return m;
}

// Read by the signal handler: initial-exec keeps the access free of allocation.
thread_local Slot* currentSlot __attribute__((tls_model("initial-exec"))) = nullptr;

#ifndef _WIN32

int dumpSignal() {
    return SIGRTMIN + 4;
}

// Async-signal-safe: atomics and the unwinder's raw walk only.
void onDumpSignal(int) {
    const int savedErrno = errno;
    Slot* slot = currentSlot;
    int asked = kAsked;
    if (slot && slot->state.compare_exchange_strong(asked, kWriting)) {
        // Skips this handler; the signal trampoline stays as the first frame.
        slot->frameCount = boost::stacktrace::safe_dump_to(1, slot->frames, sizeof slot->frames);
        slot->state.store(kDone, std::memory_order_release);
    }
    errno = savedErrno;
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = onDumpSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(dumpSignal(), &action, nullptr);
    });
}

#else

// Walks the stack of a suspended thread from its registers. Reads only the thread's own stack
// and the loaded modules' unwind tables, and allocates nothing: the thread may hold the heap.
std::size_t walkSuspended(CONTEXT& c, Frame* frames, std::size_t max) {
    std::size_t count = 0;
#if defined(__x86_64__) || defined(_M_X64)
    while (count < max && c.Rip) {
        frames[count++] = reinterpret_cast<Frame>(c.Rip);
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(c.Rip, &base, nullptr);
        if (!function) {  // a leaf function: the return address is on top of the stack
            c.Rip = *reinterpret_cast<const DWORD64*>(c.Rsp);
            c.Rsp += 8;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, c.Rip, function, &c, &handlerData, &establisher,
                         nullptr);
    }
#else
    // The frame-pointer chain, kept inside the first megabyte above the stack pointer.
    frames[count++] = reinterpret_cast<Frame>(c.Eip);
    const DWORD low = c.Esp, high = c.Esp + (1u << 20);
    for (DWORD frame = c.Ebp; count < max && frame >= low && frame < high && !(frame & 3);) {
        const auto* slots = reinterpret_cast<const DWORD*>(frame);
        if (!slots[1]) break;
        frames[count++] = reinterpret_cast<Frame>(slots[1]);
        if (slots[0] <= frame) break;
        frame = slots[0];
    }
#endif
    return count;
}

#endif

}  // namespace

StackDumpEntry::StackDumpEntry(std::string name) : slot_(std::make_unique<Slot>()) {
    slot_->name = std::move(name);
#ifndef _WIN32
    slot_->thread = pthread_self();
    installHandler();
    // The first walk may load the unwinder's tables; do it here, not in the handler.
    slot_->frameCount = boost::stacktrace::safe_dump_to(slot_->frames, sizeof slot_->frames);
#else
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &slot_->thread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                    0);
#endif
    slot_->previous = currentSlot;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.slots.push_back(slot_.get());
    currentSlot = slot_.get();
}

StackDumpEntry::~StackDumpEntry() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.slots, slot_.get());
    currentSlot = slot_->previous;
#ifdef _WIN32
    if (slot_->thread) CloseHandle(slot_->thread);
#endif
}

namespace {

struct RawStack {
    std::string name;
    std::vector<Frame> frames;  // empty: not captured
};

std::vector<Frame> ownFrames() {
    Frame frames[kMaxFrames + 1];
    const std::size_t count = boost::stacktrace::safe_dump_to(frames, sizeof frames);
    return std::vector<Frame>(frames, frames + count);
}

// The outer registration of a thread registered again further in.
bool shadowed(const std::vector<Slot*>& slots, const Slot* slot) {
    return std::any_of(slots.begin(), slots.end(),
                       [&](const Slot* s) { return s->previous == slot; });
}

std::vector<RawStack> otherThreads() {
    std::vector<RawStack> taken;
    auto& r = registry();
    // Held throughout, so no registered thread can end while it is being asked.
    std::lock_guard lock(r.mutex);
    std::vector<Slot*> others, asked;
    for (Slot* slot : r.slots)
        if (slot != currentSlot && !shadowed(r.slots, slot)) others.push_back(slot);
#ifndef _WIN32
    for (Slot* slot : others) {
        int idle = kIdle;
        if (!slot->state.compare_exchange_strong(idle, kAsked)) continue;
        if (pthread_kill(slot->thread, dumpSignal()) == 0)
            asked.push_back(slot);
        else
            slot->state.store(kIdle);
    }
    // A wait for the operating system to run the handlers, not a step of a chore: measured on
    // the machine's own clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto pending = [&] {
        return std::any_of(asked.begin(), asked.end(),
                           [](const Slot* s) { return s->state.load() != kDone; });
    };
    while (pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
#else
    for (Slot* slot : others) {
        if (!slot->thread || SuspendThread(slot->thread) == static_cast<DWORD>(-1)) continue;
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        slot->frameCount = GetThreadContext(slot->thread, &context)
                               ? walkSuspended(context, slot->frames, kMaxFrames)
                               : 0;
        ResumeThread(slot->thread);
        slot->state.store(kDone, std::memory_order_release);
        asked.push_back(slot);
    }
#endif
    for (Slot* slot : others) {
        RawStack& out = taken.emplace_back(RawStack{slot->name, {}});
        if (std::find(asked.begin(), asked.end(), slot) == asked.end()) continue;
        int asking = kAsked;
        if (slot->state.compare_exchange_strong(asking, kIdle)) continue;  // no answer: withdrawn
        // Writing: the handler is already running and ends in a moment.
        while (slot->state.load(std::memory_order_acquire) != kDone) std::this_thread::yield();
        out.frames.assign(slot->frames, slot->frames + slot->frameCount);
        slot->state.store(kIdle);
    }
    return taken;
}

#ifndef _WIN32

std::string symbolised(const std::vector<Frame>& frames) {
    if (frames.empty()) return {};
    try {
        std::lock_guard lock(symbolsLock());
        return boost::stacktrace::to_string(
            boost::stacktrace::stacktrace::from_dump(frames.data(), frames.size() * sizeof(Frame)));
    } catch (...) {
        return {};
    }
}

#else

// Names, files and lines from the debug information through dbghelp; a frame it cannot name
// shows its module and offset.
std::string symbolised(const std::vector<Frame>& frames) {
    if (frames.empty()) return {};
    try {
        std::lock_guard lock(symbolsLock());
        HANDLE process = GetCurrentProcess();
        static const bool ready = [process] {
            SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
            return SymInitialize(process, nullptr, TRUE) != FALSE;
        }();
        std::string out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto address = reinterpret_cast<DWORD64>(frames[i]);
            out += fmt::format("{:2}# ", i);
            alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 512];
            auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
            symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol->MaxNameLen = 511;
            DWORD64 displacement = 0;
            if (ready && SymFromAddr(process, address, &displacement, symbol)) {
                out.append(symbol->Name, symbol->NameLen);
                IMAGEHLP_LINE64 line{};
                line.SizeOfStruct = sizeof line;
                DWORD column = 0;
                if (SymGetLineFromAddr64(process, address, &column, &line) && line.FileName)
                    out += fmt::format(" at {}:{}", line.FileName, line.LineNumber);
            } else {
                HMODULE module = nullptr;
                char name[MAX_PATH] = "?";
                if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       reinterpret_cast<LPCSTR>(frames[i]), &module))
                    GetModuleFileNameA(module, name, MAX_PATH);
                out += fmt::format("0x{:x} in {}", address, name);
            }
            out += '\n';
        }
        return out;
    } catch (...) {
        return {};
    }
}

#endif

class Snapshot final : public StopSnapshot {
  public:
    Snapshot(RawStack own, std::vector<RawStack> others)
        : own_(std::move(own)), others_(std::move(others)) {}
    std::string OwnStack() const override { return symbolise(own_.frames); }
    ThreadStack Own() const { return {own_.name, OwnStack()}; }
    std::vector<ThreadStack> Others() const {
        std::vector<ThreadStack> stacks;
        for (const auto& raw : others_) stacks.push_back({raw.name, symbolise(raw.frames)});
        return stacks;
    }

  private:
    static std::string symbolise(const std::vector<Frame>& frames) { return symbolised(frames); }

    RawStack own_;
    std::vector<RawStack> others_;
};

std::shared_ptr<const Snapshot> takeSnapshot() {
    auto own = ownFrames();
    auto others = otherThreads();
    return std::make_shared<const Snapshot>(RawStack{CurrentThreadName(), std::move(own)},
                                            std::move(others));
}

}  // namespace

std::shared_ptr<const StopSnapshot> TakeSnapshot() {
    try {
        return takeSnapshot();
    } catch (...) {
        return nullptr;  // a stop without its stacks is still a stop
    }
}

void InstallStackCapture() {
    SetStackCapture(&TakeSnapshot);
}

std::string CaptureStack() {
    try {
#ifndef _WIN32
        boost::stacktrace::stacktrace here;
        std::lock_guard lock(symbolsLock());
        return boost::stacktrace::to_string(here);
#else
        return symbolised(ownFrames());
#endif
    } catch (...) {
        return {};
    }
}

std::string CurrentThreadName() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return currentSlot ? currentSlot->name : std::string();
}

std::vector<ThreadStack> CaptureOtherThreads() {
    return takeSnapshot()->Others();
}

std::string FormatErrorLog(const std::string& reason, const ThreadStack& stopped,
                           const std::vector<ThreadStack>& others) {
    auto section = [](std::string& text, const ThreadStack& thread, const char* note) {
        text += "\nthread ";
        text += thread.name.empty() ? std::string("(unnamed)") : thread.name;
        text += note;
        text += ":\n";
        text += thread.stack.empty() ? std::string("(not captured)\n") : thread.stack;
        if (!text.ends_with('\n')) text += '\n';
    };
    std::string text = "abnormal stop: " + reason + "\n";
    section(text, stopped, " (stopped here)");
    if (others.empty()) text += "\nno other threads\n";
    for (const auto& thread : others) section(text, thread, "");
    if (text.size() > kErrorLogLimit) {
        std::size_t cut = kErrorLogLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

void WriteErrorLogText(const std::string& text) {
    const std::size_t size = std::min(text.size(), kErrorLogLimit);
    std::ofstream out("error_log.txt", std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(size));
}

void WriteErrorLog(const std::string& reason, const StopSnapshot* snapshot) {
    try {
        std::shared_ptr<const Snapshot> taken;
        auto* known = dynamic_cast<const Snapshot*>(snapshot);
        if (!known) known = (taken = takeSnapshot()).get();
        WriteErrorLogText(FormatErrorLog(reason, known->Own(), known->Others()));
    } catch (...) {
        // Out of memory while reporting: there is nothing better to do than carry on.
    }
}

}  // namespace korvane
