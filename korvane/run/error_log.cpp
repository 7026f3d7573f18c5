#include "run/error_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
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
#if !defined(_WIN64)
#include <unwind.h>
#endif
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
#if defined(_WIN32) && !defined(_WIN64)
    CONTEXT context{};         // the registers where the thread was suspended
    std::vector<char> stack;  // a copy of its stack from the stack pointer up, read later
#endif
    Slot* previous = nullptr;  // the calling thread's outer registration

#ifdef _WIN32
    ~Slot() {
        if (thread) CloseHandle(thread);
    }
#endif
};

namespace {

using Slot = StackDumpEntry::Slot;

struct Registry {
    std::mutex mutex;
    // In registration order. A dump holds its own references, so it can wait for answers
    // without this lock, which every worker start and end takes.
    std::vector<std::shared_ptr<Slot>> slots;
};

// One dump at a time: a second waits for the first, whose waits are bounded.
std::mutex& dumpsLock() {
    static std::mutex m;
    return m;
}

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

std::atomic<void (*)()> handlerHook{nullptr};

// Async-signal-safe: atomics and the unwinder's raw walk only.
void onDumpSignal(int) {
    const int savedErrno = errno;
    Slot* slot = currentSlot;
    int asked = kAsked;
    if (slot && slot->state.compare_exchange_strong(asked, kWriting)) {
        if (auto hook = handlerHook.load()) hook();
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

// dbghelp keeps one state for the process; initialised once, used under symbolsLock().
bool dbghelpReady() {
    static const bool ready = [] {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
        return SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    return ready;
}

#if defined(_WIN64)

// Walks the stack of a suspended thread from its registers. Reads only the thread's own stack
// and the loaded modules' unwind tables, and allocates nothing: the thread may hold the heap.
std::size_t walkSuspended(CONTEXT& c, Frame* frames, std::size_t max) {
    std::size_t count = 0;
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
    return count;
}

#else

// 32-bit code has no unwind tables the system reads, and code built without frame pointers
// breaks the frame-pointer chain. The calling thread walks itself with the DWARF unwinder that
// mingw's exceptions use; another thread's stack is copied while it is suspended (no
// allocation then: it may hold the heap) and walked afterwards by dbghelp, which follows the
// DWARF tables where it reads them (Wine) and the frame pointers the build keeps elsewhere.

// At most this much of a suspended thread's stack is copied, from its stack pointer up.
constexpr std::size_t kStackCopy = 256 * 1024;

struct UnwindWalk {
    Frame* frames;
    std::size_t count, max, skip;
};

_Unwind_Reason_Code unwindStep(_Unwind_Context* context, void* arg) {
    auto* walk = static_cast<UnwindWalk*>(arg);
    const auto ip = _Unwind_GetIP(context);
    if (!ip) return _URC_END_OF_STACK;
    if (walk->skip) {
        --walk->skip;
        return _URC_NO_REASON;
    }
    walk->frames[walk->count++] = reinterpret_cast<Frame>(ip);
    return walk->count == walk->max ? _URC_END_OF_STACK : _URC_NO_REASON;
}

[[gnu::noinline]] std::size_t walkOwn(Frame* frames, std::size_t max) {
    UnwindWalk walk{frames, 0, max, 1};  // not this function itself
    _Unwind_Backtrace(unwindStep, &walk);
    return walk.count;
}

// Copies the stack of a suspended thread into space it was given before. No allocation.
void copySuspended(Slot& slot) {
    MEMORY_BASIC_INFORMATION region{};
    const auto sp = static_cast<std::uintptr_t>(slot.context.Esp);
    std::size_t size = 0;
    if (VirtualQuery(reinterpret_cast<const void*>(sp), &region, sizeof region)) {
        const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        size = std::min<std::size_t>(end - sp, slot.stack.size());
    }
    std::memcpy(slot.stack.data(), reinterpret_cast<const void*>(sp), size);
    slot.stack.resize(size);  // shrinking never allocates
}

// The copy being walked; read by the walk's memory callback, under symbolsLock().
const Slot* walkedCopy = nullptr;

BOOL CALLBACK readWalked(HANDLE process, DWORD64 address, PVOID buffer, DWORD size, LPDWORD read) {
    const Slot* slot = walkedCopy;
    const DWORD64 low = slot ? slot->context.Esp : 0;
    if (slot && address >= low && address + size <= low + slot->stack.size()) {
        std::memcpy(buffer, slot->stack.data() + (address - low), size);
        if (read) *read = size;
        return TRUE;
    }
    SIZE_T got = 0;
    const BOOL ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), buffer, size, &got);
    if (read) *read = static_cast<DWORD>(got);
    return ok;
}

// The frame-pointer chain in the copy, for when dbghelp cannot walk it.
std::size_t walkFramePointers(const Slot& slot, Frame* frames, std::size_t max) {
    std::size_t count = 0;
    frames[count++] = reinterpret_cast<Frame>(static_cast<std::uintptr_t>(slot.context.Eip));
    const std::uintptr_t low = slot.context.Esp, high = low + slot.stack.size();
    for (std::uintptr_t frame = slot.context.Ebp;
         count < max && frame >= low && frame + 8 <= high && !(frame & 3);) {
        DWORD link[2];
        std::memcpy(link, slot.stack.data() + (frame - low), sizeof link);
        if (!link[1]) break;
        frames[count++] = reinterpret_cast<Frame>(static_cast<std::uintptr_t>(link[1]));
        if (link[0] <= frame) break;
        frame = link[0];
    }
    return count;
}

// Walks a suspended thread's copied stack from its registers.
std::size_t walkCopy(const Slot& slot, Frame* frames, std::size_t max) {
    std::lock_guard lock(symbolsLock());
    if (!dbghelpReady()) return walkFramePointers(slot, frames, max);
    CONTEXT context = slot.context;
    STACKFRAME64 frame{};
    frame.AddrPC = {context.Eip, 0, AddrModeFlat};
    frame.AddrFrame = {context.Ebp, 0, AddrModeFlat};
    frame.AddrStack = {context.Esp, 0, AddrModeFlat};
    walkedCopy = &slot;
    std::size_t count = 0;
    while (count < max && StackWalk64(IMAGE_FILE_MACHINE_I386, GetCurrentProcess(), slot.thread,
                                      &frame, &context, readWalked, SymFunctionTableAccess64,
                                      SymGetModuleBase64, nullptr)) {
        if (!frame.AddrPC.Offset) break;
        frames[count++] = reinterpret_cast<Frame>(static_cast<std::uintptr_t>(frame.AddrPC.Offset));
    }
    walkedCopy = nullptr;
    return count > 1 ? count : walkFramePointers(slot, frames, max);
}

#endif

#endif

}  // namespace

StackDumpEntry::StackDumpEntry(std::string name) : slot_(std::make_shared<Slot>()) {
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
    r.slots.push_back(slot_);
    currentSlot = slot_.get();
}

StackDumpEntry::~StackDumpEntry() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.slots, slot_);
    currentSlot = slot_->previous;
}

namespace {

struct RawStack {
    std::string name;
    std::vector<Frame> frames;  // empty: not captured
};

std::vector<Frame> ownFrames() {
    Frame frames[kMaxFrames + 1];
#if defined(_WIN32) && !defined(_WIN64)
    const std::size_t count = walkOwn(frames, kMaxFrames);
#else
    const std::size_t count = boost::stacktrace::safe_dump_to(frames, sizeof frames);
#endif
    return std::vector<Frame>(frames, frames + count);
}

// The outer registration of a thread registered again further in.
bool shadowed(const std::vector<std::shared_ptr<Slot>>& slots, const Slot* slot) {
    return std::any_of(slots.begin(), slots.end(),
                       [&](const std::shared_ptr<Slot>& s) { return s->previous == slot; });
}

#ifdef _WIN32

// Suspends a registered thread, takes its frames and resumes it; false when it cannot be
// suspended.
bool captureSuspended(Slot& slot) {
#if !defined(_WIN64)
    slot.stack.assign(kStackCopy, 0);  // before the thread stops: it may hold the heap
#endif
    bool suspended = SuspendThread(slot.thread) != static_cast<DWORD>(-1);
    if (suspended) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        const bool got = GetThreadContext(slot.thread, &context);
#if defined(_WIN64)
        slot.frameCount = got ? walkSuspended(context, slot.frames, kMaxFrames) : 0;
        ResumeThread(slot.thread);
#else
        slot.context = context;
        if (got) copySuspended(slot);
        ResumeThread(slot.thread);
        slot.frameCount = got ? walkCopy(slot, slot.frames, kMaxFrames) : 0;
#endif
    }
#if !defined(_WIN64)
    std::vector<char>().swap(slot.stack);
#endif
    return suspended;
}

#endif

std::vector<RawStack> otherThreads() {
    std::lock_guard dumping(dumpsLock());
    using SlotRef = std::shared_ptr<Slot>;
    std::vector<SlotRef> others, asked;
    {
        auto& r = registry();
        // Held while the threads are picked and signalled only: a registered thread cannot end
        // while its signal is sent, and `others` keeps every slot alive afterwards.
        std::lock_guard lock(r.mutex);
        for (const SlotRef& slot : r.slots)
            if (slot.get() != currentSlot && !shadowed(r.slots, slot.get())) others.push_back(slot);
#ifndef _WIN32
        for (const SlotRef& slot : others) {
            // An answer that came after an earlier dump gave up on it.
            int late = kDone;
            slot->state.compare_exchange_strong(late, kIdle);
            int idle = kIdle;
            // Still writing for an earlier dump: not captured this time either.
            if (!slot->state.compare_exchange_strong(idle, kAsked)) continue;
            if (pthread_kill(slot->thread, dumpSignal()) == 0)
                asked.push_back(slot);
            else
                slot->state.store(kIdle);
        }
#endif
    }
#ifndef _WIN32
    // A wait for the operating system to run the handlers, not a step of a chore: measured on
    // the machine's own clock. A handler that began but does not finish in time is left to
    // finish on its own; its thread shows as not captured.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto pending = [&] {
        return std::any_of(asked.begin(), asked.end(),
                           [](const SlotRef& s) { return s->state.load() != kDone; });
    };
    while (pending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
#else
    for (const SlotRef& slot : others) {
        if (!slot->thread || !captureSuspended(*slot)) continue;
        slot->state.store(kDone, std::memory_order_release);
        asked.push_back(slot);
    }
#endif
    std::vector<RawStack> taken;
    for (const SlotRef& slot : others) {
        RawStack& out = taken.emplace_back(RawStack{slot->name, {}});
        if (std::find(asked.begin(), asked.end(), slot) == asked.end()) continue;
        int asking = kAsked;
        if (slot->state.compare_exchange_strong(asking, kIdle)) continue;  // no answer: withdrawn
        if (slot->state.load(std::memory_order_acquire) != kDone) continue;  // still writing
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

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

// Names, files and lines from the debug information through dbghelp; a frame it cannot name
// shows its module and offset.
std::string symbolised(const std::vector<Frame>& frames) {
    if (frames.empty()) return {};
    try {
        std::lock_guard lock(symbolsLock());
        HANDLE process = GetCurrentProcess();
        const bool ready = dbghelpReady();
        std::string out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto address = reinterpret_cast<DWORD64>(frames[i]);
            out += fmt::format("{:2}# ", i);
            alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 512];
            auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
            symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol->MaxNameLen = 511;
            DWORD64 displacement = 0;
            // File and module names through the wide calls, written as UTF-8: the narrow ones
            // give them in the ANSI code page, where a folder's Chinese name is lost.
            if (ready && SymFromAddr(process, address, &displacement, symbol)) {
                out.append(symbol->Name, symbol->NameLen);
                IMAGEHLP_LINEW64 line{};
                line.SizeOfStruct = sizeof line;
                DWORD column = 0;
                if (SymGetLineFromAddrW64(process, address, &column, &line) && line.FileName)
                    out += fmt::format(" at {}:{}", utf8(line.FileName), line.LineNumber);
            } else {
                HMODULE module = nullptr;
                std::string name = "?";
                wchar_t wide[MAX_PATH];
                if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       reinterpret_cast<LPCWSTR>(frames[i]), &module))
                    if (const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH); n > 0 && n < MAX_PATH)
                        name = utf8(std::wstring(wide, n).c_str());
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

#ifndef _WIN32
void SetDumpHandlerHook(void (*hook)()) {
    handlerHook.store(hook);
}
#endif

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
