#include "tool/dm/dmsoft.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "tool/diag_log.h"
#include "utf8_console.h"

namespace korvane {

namespace {

// One whole line on standard output, so lines of several workers never interleave.
void PrintLine(const std::string& text) {
    qvr::WriteUtf8(stdout, text + "\n");
}

// A decimal field; anything that does not parse as a whole is 0.
std::int32_t ParseField(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return 0;
    return v;
}

template <class F>
void ForEachPiece(std::string_view text, char sep, F&& f) {
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(sep, start);
        if (at == std::string_view::npos) {
            f(text.substr(start));
            return;
        }
        f(text.substr(start, at - start));
        start = at + 1;
    }
}

// The three fields of a match entry, when it has exactly three.
bool SplitEntry(std::string_view piece, std::string_view& x, std::string_view& y) {
    const auto a = piece.find(',');
    if (a == std::string_view::npos) return false;
    const auto b = piece.find(',', a + 1);
    if (b == std::string_view::npos) return false;
    if (piece.find(',', b + 1) != std::string_view::npos) return false;
    x = piece.substr(a + 1, b - a - 1);
    y = piece.substr(b + 1);
    return true;
}

}  // namespace

// ---- control queue ---------------------------------------------------------------------

void StateQueue::Ticket::Settle(Fate outcome) {
    std::lock_guard lock(mutex);
    fate = outcome;
    settled.notify_all();
}

bool StateQueue::Pending::Wait() const {
    std::unique_lock lock(ticket_->mutex);
    ticket_->settled.wait(lock, [&] { return ticket_->fate != Ticket::Fate::InLine; });
    return ticket_->fate == Ticket::Fate::Taken;
}

StateQueue::~StateQueue() {
    Close();
}

StateQueue::Pending StateQueue::Post(DmState value) {
    auto ticket = std::make_shared<Ticket>(value);
    std::lock_guard lock(mutex_);
    if (closed_) {
        ticket->fate = Ticket::Fate::Cancelled;
        return Pending(std::move(ticket));
    }
    waiting_.push_back(ticket);
    wake_.Set(true);
    return Pending(std::move(ticket));
}

bool StateQueue::Send(DmState value) {
    return Post(value).Wait();
}

void StateQueue::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& ticket : waiting_) ticket->Settle(Ticket::Fate::Cancelled);
    waiting_.clear();
    wake_.Set(true);  // a worker paused in Take sees the queue closed
}

bool StateQueue::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int StateQueue::Waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

std::optional<DmState> StateQueue::TryTake() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    auto ticket = std::move(waiting_.front());
    waiting_.pop_front();
    ticket->Settle(Ticket::Fate::Taken);
    if (waiting_.empty() && !closed_) wake_.Set(false);
    return ticket->value;
}

std::optional<DmState> StateQueue::Take() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return std::nullopt;
        }
        if (auto v = TryTake()) return v;
        CurrentClock().SleepUntil(Clock::Forever, &wake_);
    }
}

void StateQueue::CheckState() {
    const auto first = TryTake();
    if (!first) return;
    PrintLine("receive state: " + std::to_string(*first));
    if (*first == StateAbort) throw WorkerEnded{};
    if (*first != StatePause) return;
    notifyPause(true);
    const auto second = Take();
    // Closed while paused: the run is over, so the worker ends as on Abort.
    if (!second) throw WorkerEnded{};
    PrintLine("receive state2: " + std::to_string(*second));
    if (*second == StateAbort) throw WorkerEnded{};
    notifyPause(false);
}

void StateQueue::OnPause(std::function<void(bool paused)> listener) {
    std::lock_guard lock(mutex_);
    onPause_ = std::move(listener);
}

void StateQueue::notifyPause(bool paused) {
    std::function<void(bool)> listener;
    {
        std::lock_guard lock(mutex_);
        listener = onPause_;
    }
    if (listener) listener(paused);
}

Wake* StateQueue::SleepWake() {
    std::lock_guard lock(mutex_);
    return closed_ ? nullptr : &wake_;
}

// ---- decoding --------------------------------------------------------------------------

std::vector<Point> ParseMatchList(std::string_view text) {
    std::vector<Point> points;
    ForEachPiece(text, '|', [&](std::string_view piece) {
        std::string_view x, y;
        if (SplitEntry(piece, x, y)) points.push_back({ParseField(x), ParseField(y)});
    });
    return points;
}

bool HasMatch(std::string_view text) {
    bool found = false;
    ForEachPiece(text, '|', [&](std::string_view piece) {
        std::string_view x, y;
        found = found || SplitEntry(piece, x, y);
    });
    return found;
}

std::vector<Point> SortAndMerge(std::vector<Point> pts) {
    std::sort(pts.begin(), pts.end(),
              [](const Point& a, const Point& b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
    const std::size_t n = pts.size();
    // Columns of equal X; a near duplicate is at most 2 columns to the right and 2 rows
    // away, so each point looks at a few neighbours instead of every later point.
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < n; ++i)
        if (i == 0 || pts[i].X != pts[i - 1].X) columns.push_back(i);
    columns.push_back(n);
    const std::size_t count = columns.size() - 1;

    std::vector<char> removed(n, 0);
    for (std::size_t c = 0; c < count; ++c) {
        for (std::size_t i = columns[c]; i < columns[c + 1]; ++i) {
            if (removed[i]) continue;
            const Point p = pts[i];
            for (std::size_t cc = c; cc < count && cc <= c + 2; ++cc) {
                const std::int64_t dx = std::int64_t{pts[columns[cc]].X} - p.X;
                if (dx > 2) break;
                auto first = pts.begin() + static_cast<std::ptrdiff_t>(columns[cc]);
                auto last = pts.begin() + static_cast<std::ptrdiff_t>(columns[cc + 1]);
                if (cc == c) {
                    first = pts.begin() + static_cast<std::ptrdiff_t>(i + 1);
                } else {
                    const std::int64_t low = std::int64_t{p.Y} - 2;
                    first = std::lower_bound(
                        first, last, low, [](const Point& q, std::int64_t y) { return q.Y < y; });
                }
                for (auto q = first; q != last; ++q) {
                    const std::int64_t dy = std::int64_t{q->Y} - p.Y;
                    if (dy > 2) break;
                    const auto j = static_cast<std::size_t>(q - pts.begin());
                    if (!removed[j] && dx * dx + dy * dy < 5) removed[j] = 1;
                }
            }
        }
    }
    std::vector<Point> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!removed[i]) kept.push_back(pts[i]);
    return kept;
}

// ---- the object ------------------------------------------------------------------------

const Error& NotFoundError() {
    static const Error notFound{"not found"};
    return notFound;
}

Dmsoft::Dmsoft(std::unique_ptr<Plugin> plugin) : object(std::move(plugin)) {}

Dmsoft::~Dmsoft() = default;

Result<Answer> Dmsoft::call(std::string_view method, std::span<const Arg> args) {
    if (!object) return Fail("automation object released");
    return object->Call(method, args);
}

Result<Answer> Dmsoft::lockedCall(std::string_view method, std::span<const Arg> args) {
    std::lock_guard lock(lock_);
    return call(method, args);
}

Status Dmsoft::statusCall(std::string_view name, std::string_view method, std::span<const Arg> args,
                          bool logFailure) {
    CheckState();
    std::lock_guard lock(lock_);
    auto answer = call(method, args);
    if (!answer) {
        if (logFailure) DiagLog().info("{} error: {}", name, answer.error().text);
        return std::unexpected(answer.error());
    }
    if (answer->IsInt32() && answer->Int32() == 1) return {};
    return Fail(std::string(name) + " error: " + answer->Print());
}

Result<std::int32_t> Dmsoft::BindWindow(std::int32_t hwnd, const std::string& display,
                                        const std::string& mouse, const std::string& keypad,
                                        std::int32_t mode) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 5> args{hwnd, display, mouse, keypad, mode};
    auto answer = call("BindWindow", args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->IsInt32()) return std::unexpected(NotFoundError());
    Hwnd = hwnd;
    return answer->Int32();
}

Status Dmsoft::Capture(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       const std::string& file) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 5> args{x1, y1, x2, y2, file};
    auto answer = call("Capture", args);
    if (!answer) {
        DiagLog().info("Capture error: {}", answer.error().text);
        return std::unexpected(answer.error());
    }
    return {};
}

std::int32_t Dmsoft::FindFatherWindow(std::int32_t hwnd) {
    CheckState();
    return GetWindow(hwnd, 0).value_or(0);
}

std::vector<Point> Dmsoft::FindPicEx(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                     std::int32_t y2, const std::string& picture,
                                     const std::string& delta, double sim, std::int32_t dir) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 8> args{x1, y1, x2, y2, picture, delta, sim, dir};
    auto answer = call("FindPicEx", args);
    if (!answer) StopAbnormally(answer.error());
    return SortAndMerge(ParseMatchList(answer->TextValue()));
}

std::vector<Point> Dmsoft::FindStrEx(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                     std::int32_t y2, const std::string& text,
                                     const std::string& color, double sim) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 7> args{x1, y1, x2, y2, text, color, sim};
    auto answer = call("FindStrEx", args);
    if (!answer) StopAbnormally(answer.error());
    return ParseMatchList(answer->TextValue());
}

std::int32_t Dmsoft::FindWindowLevel(std::int32_t hwnd) {
    CheckState();
    std::int32_t level = 0;
    for (std::int32_t p = FindFatherWindow(hwnd); p != 0; p = FindFatherWindow(p)) {
        CheckState();
        ++level;
    }
    return level;
}

std::int32_t Dmsoft::GetHwnd() {
    return Hwnd;
}

::korvane::Role& Dmsoft::GetRole() {
    return Role;
}

Result<std::int32_t> Dmsoft::GetWindow(std::int32_t hwnd, std::int32_t flag) {
    CheckState();
    const std::array<Arg, 2> args{hwnd, flag};
    auto answer = call("GetWindow", args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->IsInt32()) return std::unexpected(NotFoundError());
    return answer->Int32();
}

bool Dmsoft::IsPicExist(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                        const std::string& picture, double sim) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 8> args{x1, y1, x2, y2, picture, std::string("202020"), sim, 0};
    auto answer = call("FindPicEx", args);
    if (!answer) StopAbnormally(answer.error());
    return HasMatch(answer->TextValue());
}

Status Dmsoft::KeyDown(std::int32_t code) {
    const std::array<Arg, 1> args{code};
    return statusCall("KeyDown", "KeyDown", args, true);
}

Status Dmsoft::KeyDownChar(const std::string& key) {
    const std::array<Arg, 1> args{key};
    return statusCall("KeyDownChar", "KeyDownChar", args, true);
}

Status Dmsoft::KeyInput(const std::string& text) {
    const std::array<Arg, 2> args{text, 50};
    return statusCall("KeyInput", "KeyPressStr", args, true);
}

Status Dmsoft::KeyUp(std::int32_t code) {
    const std::array<Arg, 1> args{code};
    return statusCall("KeyUp", "KeyUp", args, true);
}

Status Dmsoft::KeyUpChar(const std::string& key) {
    const std::array<Arg, 1> args{key};
    return statusCall("KeyUpChar", "KeyUpChar", args, true);
}

Status Dmsoft::LeftDown() {
    return statusCall("LeftDown", "LeftDown", {}, true);
}

Status Dmsoft::LeftUp() {
    return statusCall("LeftUp", "LeftUp", {}, true);
}

Status Dmsoft::MouseLeftClick() {
    CheckState();
    std::lock_guard lock(lock_);
    auto answer = call("LeftClick", {});
    if (!answer) {
        DiagLog().info("MouseLeftClick error: {}", answer.error().text);
        StopAbnormally(answer.error());
    }
    return {};
}

Status Dmsoft::MouseLeftDoubleClick() {
    return statusCall("MouseLeftDoubleClick", "LeftDoubleClick", {}, true);
}

Status Dmsoft::MouseMoveTo(std::int32_t x, std::int32_t y) {
    const std::array<Arg, 2> args{x, y};
    return statusCall("MouseMoveTo", "MoveTo", args, true);
}

Status Dmsoft::MoveAndLeftClick(std::int32_t x, std::int32_t y) {
    CheckState();
    if (auto moved = MouseMoveTo(x, y); !moved) PrintLine(moved.error().text);
    Sleep(200);
    auto clicked = MouseLeftClick();
    if (!clicked) {
        PrintLine(clicked.error().text);
        return clicked;
    }
    return {};
}

void Dmsoft::MoveAndLeftDoubleClick(std::int32_t x, std::int32_t y) {
    CheckState();
    if (auto moved = MouseMoveTo(x, y); !moved) StopAbnormally(moved.error());
    Sleep(5);
    if (auto clicked = MouseLeftDoubleClick(); !clicked) StopAbnormally(clicked.error());
}

Status Dmsoft::MoveR(std::int32_t dx, std::int32_t dy) {
    const std::array<Arg, 2> args{dx, dy};
    return statusCall("MoveR", "MoveR", args, true);
}

Result<std::string> Dmsoft::Ocr(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                const std::string& color, double sim) {
    CheckState();
    std::lock_guard lock(lock_);
    const std::array<Arg, 6> args{x1, y1, x2, y2, color, sim};
    auto answer = call("Ocr", args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->IsText()) return Fail("Ocr error: " + answer->Print());
    return answer->TextValue();
}

Result<std::int32_t> Dmsoft::SendString(std::int32_t hwnd, const std::string& text) {
    const std::array<Arg, 2> args{hwnd, text};
    auto answer = call("SendString", args);
    if (!answer) return std::unexpected(answer.error());
    if (!answer->IsInt32()) return std::unexpected(NotFoundError());
    return answer->Int32();
}

Status Dmsoft::SetDict(std::int32_t slot, const std::string& file) {
    const std::array<Arg, 2> args{slot, file};
    return statusCall("SetDict", "SetDict", args, false);
}

void Dmsoft::SetHwnd(std::int32_t hwnd) {
    Hwnd = hwnd;
}

std::int32_t Dmsoft::SetWindowState(std::int32_t hwnd, std::int32_t flag) {
    CheckState();
    const std::array<Arg, 2> args{hwnd, flag};
    auto answer = call("SetWindowState", args);
    return answer ? answer->Int32() : 0;
}

Result<std::int32_t> Dmsoft::UnBindWindow() {
    CheckState();
    std::lock_guard lock(lock_);
    auto answer = call("UnBindWindow", {});
    if (!answer) return std::unexpected(answer.error());
    if (!answer->IsInt32()) return std::unexpected(NotFoundError());
    return answer->Int32();
}

Status Dmsoft::UseDict(std::int32_t slot) {
    const std::array<Arg, 1> args{slot};
    return statusCall("UseDict", "UseDict", args, false);
}

std::vector<std::int32_t> Dmsoft::EnumWindow(std::int32_t parent, const std::string& title,
                                             const std::string& className, std::int32_t filter) {
    CheckState();
    const std::array<Arg, 4> args{parent, title, className, filter};
    auto answer = call("EnumWindow", args);
    std::vector<std::int32_t> handles;
    if (!answer || !answer->IsText()) return handles;
    const std::string& text = answer->TextValue();
    // An empty list names no window (not one window with handle 0).
    if (text.empty()) return handles;
    ForEachPiece(text, ',', [&](std::string_view piece) { handles.push_back(ParseField(piece)); });
    return handles;
}

std::int32_t Dmsoft::GetPointWindow(std::int32_t x, std::int32_t y) {
    CheckState();
    const std::array<Arg, 2> args{x, y};
    auto answer = call("GetPointWindow", args);
    return answer ? answer->Int32() : 0;
}

void Dmsoft::Release() {
    {
        // Under the lock, so a call still in flight on another thread finishes first.
        std::lock_guard lock(lock_);
        object.reset();
    }
    StateChan.Close();
}

std::shared_ptr<Dmsoft> NewDmObj() {
    return NewDmObj(MakePlugin());
}

std::shared_ptr<Dmsoft> NewDmObj(std::unique_ptr<Plugin> plugin) {
    if (!plugin) StopAbnormally("no automation plug-in");
    return std::make_shared<Dmsoft>(std::move(plugin));
}

// ---- discovery -------------------------------------------------------------------------

std::vector<std::int32_t> FindKRTWindow(Dmsoft& dm, std::int32_t level) {
    std::vector<std::int32_t> found;
    for (std::int32_t hwnd : dm.EnumWindow(0, "", FlashWindowClass, 18))
        if (dm.FindWindowLevel(hwnd) == level) found.push_back(hwnd);
    return found;
}

std::vector<std::int32_t> FindAllKRTWindow(Dmsoft& dm) {
    auto all = FindKRTWindow(dm, 5);
    auto level4 = FindKRTWindow(dm, 4);
    all.insert(all.end(), level4.begin(), level4.end());
    return all;
}

std::vector<std::int32_t> FindAllTangoKRTWindow(Dmsoft& dm) {
    return FindKRTWindow(dm, 5);
}

std::vector<std::int32_t> FindAll36KRTWindow(Dmsoft& dm) {
    return FindKRTWindow(dm, 4);
}

}  // namespace korvane
