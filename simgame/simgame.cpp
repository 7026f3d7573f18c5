#include "simgame.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "screens/close_buttons.h"

namespace simgame {

// ---- Screen ----------------------------------------------------------------------------

Screen& Screen::ShowPicture(std::string file, int x, int y, std::optional<double> sim) {
    pictures.push_back({std::move(file), {x, y}, sim, false});
    return *this;
}

Screen& Screen::ShowLookAlike(std::string file, int x, int y) {
    pictures.push_back({std::move(file), {x, y}, std::nullopt, true});
    return *this;
}

Screen& Screen::ShowText(std::string text, int x, int y, std::string color, double sim) {
    texts.push_back({std::move(text), {x, y}, std::move(color), sim});
    return *this;
}

Screen& Screen::ShowOcr(Rect area, std::string text, std::string dict, std::string color,
                        double sim) {
    ocr.push_back({area, std::move(text), std::move(dict), std::move(color), sim});
    return *this;
}

Screen& Screen::OnClick(Rect area, Handler handler, std::string what) {
    clicks.push_back({area, std::move(handler), std::move(what)});
    return *this;
}

Screen& Screen::OnDoubleClick(Rect area, Handler handler, std::string what) {
    doubleClicks.push_back({area, std::move(handler), std::move(what)});
    return *this;
}

Screen& Screen::OnHover(Rect area, Handler handler, std::string what) {
    hovers.push_back({area, std::move(handler), std::move(what)});
    return *this;
}

Screen& Screen::AnimatingUntil(std::int64_t ms) {
    settlesAt = ms;
    return *this;
}

Screen& Screen::OnKeyUp(std::string key, Handler handler) {
    keyUps[std::move(key)] = std::move(handler);
    return *this;
}

Screen& Screen::OnKey(std::string key, Handler handler) {
    keys[std::move(key)] = std::move(handler);
    return *this;
}

Screen& Screen::AddField(std::string fieldName, Rect area) {
    fields.push_back({std::move(fieldName), area});
    return *this;
}

Screen& Screen::Background(std::string color) {
    background = std::move(color);
    return *this;
}

std::string ToString(const Event& e) {
    std::string out = e.kind == "move" || e.kind == "click" || e.kind == "dblclick"
                          ? fmt::format("{} {} {},{}", e.time, e.kind, e.at.x, e.at.y)
                          : fmt::format("{} {} {}", e.time, e.kind, e.text);
    if (e.miss) return out + " MISS " + e.hit;
    if (!e.hit.empty()) out += " -> " + e.hit;
    return out;
}

// ---- Template files -------------------------------------------------------------------

namespace {

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

std::filesystem::path Utf8Path(const std::string& s) { return std::u8string(s.begin(), s.end()); }

std::optional<Template> ReadTemplate(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[26] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M')
        return std::nullopt;
    Template t;
    t.width = static_cast<int>(U32(h + 18));
    const auto height = static_cast<std::int32_t>(U32(h + 22));
    t.height = height < 0 ? -height : height;
    if (t.width <= 0 || t.height <= 0) return std::nullopt;
    if (const auto sim = U16(h + 6); sim > 0 && sim <= 1000) t.sim = sim / 1000.0;
    if (const auto look = U16(h + 8); look > 0 && look <= 1000) t.lookAlikeSim = look / 1000.0;
    return t;
}

bool WriteTemplate(const std::filesystem::path& file, const Template& t, std::uint32_t rgb) {
    if (t.width <= 0 || t.height <= 0) return false;
    const std::uint32_t row = (static_cast<std::uint32_t>(t.width) * 3 + 3) & ~3u;
    const std::uint32_t size = row * static_cast<std::uint32_t>(t.height);
    std::string out;
    auto u16 = [&](std::uint32_t v) {
        out += {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    out += "BM";
    u32(54 + size);
    u16(static_cast<std::uint32_t>(t.sim * 1000 + 0.5));
    u16(static_cast<std::uint32_t>(t.lookAlikeSim * 1000 + 0.5));
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(t.width));
    u32(static_cast<std::uint32_t>(t.height));
    u16(1);
    u16(24);
    for (std::uint32_t v : {0u, size, 2835u, 2835u, 0u, 0u}) u32(v);
    std::string line(row, '\0');
    for (int x = 0; x < t.width; ++x) {
        line[static_cast<std::size_t>(x) * 3] = static_cast<char>(rgb & 0xff);
        line[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>((rgb >> 8) & 0xff);
        line[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>((rgb >> 16) & 0xff);
    }
    for (int y = 0; y < t.height; ++y) out += line;
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(f.write(out.data(), static_cast<std::streamsize>(out.size())));
}

// ---- Client ----------------------------------------------------------------------------

void Client::Push(Screen screen) {
    std::lock_guard lock(desktop_->mutex_);
    stack_.push_back(std::move(screen));
}

void Client::Pop() {
    std::lock_guard lock(desktop_->mutex_);
    if (!stack_.empty()) stack_.pop_back();
}

void Client::Replace(Screen screen) {
    std::lock_guard lock(desktop_->mutex_);
    if (!stack_.empty()) stack_.pop_back();
    stack_.push_back(std::move(screen));
}

const Screen& Client::Current() const {
    static const Screen none;
    return stack_.empty() ? none : stack_.back();
}

Screen& Client::Current() {
    if (stack_.empty()) stack_.emplace_back();
    return stack_.back();
}

std::size_t Client::Depth() const {
    std::lock_guard lock(desktop_->mutex_);
    return stack_.size();
}

std::string Client::ScreenName() const {
    std::lock_guard lock(desktop_->mutex_);
    return stack_.empty() ? std::string() : stack_.back().name;
}

void Client::After(std::int64_t ms, Handler handler) {
    std::lock_guard lock(desktop_->mutex_);
    timed_.push_back({desktop_->Now() + ms, std::move(handler)});
}

std::vector<Event> Client::Events() const {
    std::lock_guard lock(desktop_->mutex_);
    return events_;
}

void Client::ClearEvents() {
    std::lock_guard lock(desktop_->mutex_);
    events_.clear();
}

Pos Client::Mouse() const {
    std::lock_guard lock(desktop_->mutex_);
    return mouse_;
}

std::string Client::FieldValue(const std::string& fieldName) const {
    std::lock_guard lock(desktop_->mutex_);
    auto it = fieldValues_.find(fieldName);
    return it == fieldValues_.end() ? std::string() : it->second;
}

void Client::SetFieldValue(const std::string& fieldName, std::string value) {
    std::lock_guard lock(desktop_->mutex_);
    fieldValues_[fieldName] = std::move(value);
}

std::string Client::FocusedField() const {
    std::lock_guard lock(desktop_->mutex_);
    return focus_;
}

void Client::Miss(std::string why) {
    std::lock_guard lock(desktop_->mutex_);
    if (events_.empty()) return;
    judge(events_.back(), std::move(why), true);
}

Event& Client::record(std::string kind, std::string text) {
    events_.push_back({desktop_->Now(), std::move(kind), mouse_, std::move(text), {}, false});
    return events_.back();
}

void Client::judge(Event& e, std::string hit, bool miss) {
    const bool wasMiss = e.miss;
    e.hit = std::move(hit);
    e.miss = miss;
    if (miss && !wasMiss) desktop_->misses_.push_back(fmt::format("{:#x} {}", hwnd_, ToString(e)));
}

void Client::runDue() {
    // Handlers may add further timed steps; run in due order until none is due.
    for (;;) {
        const auto now = desktop_->Now();
        auto due = std::min_element(timed_.begin(), timed_.end(),
                                    [](const Timed& a, const Timed& b) { return a.due < b.due; });
        if (due == timed_.end() || due->due > now) return;
        Handler h = std::move(due->handler);
        timed_.erase(due);
        if (h) h(*this);
    }
}

// ---- Desktop ---------------------------------------------------------------------------

Desktop::Desktop() {
    std::error_code ec;
    root_ = std::filesystem::current_path(ec);
    const auto start = std::chrono::steady_clock::now();
    now_ = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
}

Desktop::~Desktop() = default;

std::int32_t Desktop::AddWindow(std::int32_t parent, std::string className, std::string title,
                                Rect rect) {
    std::lock_guard lock(mutex_);
    const std::int32_t hwnd = nextHwnd_;
    nextHwnd_ += 2;
    windows_.push_back({hwnd, parent, std::move(className), std::move(title), rect, true});
    return hwnd;
}

std::int32_t Desktop::AddGameBrowser(Browser kind, Pos at) {
    std::lock_guard lock(mutex_);
    const Rect game{at.x, at.y, at.x + 1000 - 1, at.y + 600 - 1};
    const Rect frame{at.x - 8, at.y - 80, at.x + 1000 + 8, at.y + 600 + 8};
    std::vector<std::pair<const char*, const char*>> chain;
    switch (kind) {
        case Browser::Tango:
            chain = {{"TangoBrowserFrame", "糖果游戏浏览器"},
                     {"TangoTabHost", ""},
                     {"TangoTab", ""},
                     {"Internet Explorer_Server", ""},
                     {"Shell Embedding", ""}};
            break;
        case Browser::ThirtySix:
            chain = {{"360Browser", "36游戏浏览器"},
                     {"TabContainer", ""},
                     {"Internet Explorer_Server", ""},
                     {"Shell Embedding", ""}};
            break;
        case Browser::OtherFlash:
            chain = {{"FlashViewer", "动画播放器"}, {"ViewerPane", ""}, {"ViewerHost", ""}};
            break;
    }
    std::int32_t parent = 0;
    for (std::size_t i = 0; i < chain.size(); ++i)
        parent = AddWindow(parent, chain[i].first, chain[i].second, i == 0 ? frame : game);
    const std::int32_t flash = AddWindow(parent, "MacromediaFlashPlayerActiveX", "", game);
    if (kind != Browser::OtherFlash)
        clients_.emplace(flash, std::unique_ptr<Client>(new Client(this, flash)));
    return flash;
}

std::vector<Window> Desktop::Windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<Window> Desktop::FindWindow(std::int32_t hwnd) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
        if (w.hwnd == hwnd) return w;
    return std::nullopt;
}

Client& Desktop::ClientOf(std::int32_t flashHwnd) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(flashHwnd);
    if (it == clients_.end())
        it =
            clients_.emplace(flashHwnd, std::unique_ptr<Client>(new Client(this, flashHwnd))).first;
    return *it->second;
}

bool Desktop::HasClient(std::int32_t hwnd) const {
    std::lock_guard lock(mutex_);
    return clients_.count(hwnd) != 0;
}

void Desktop::SetRoot(std::filesystem::path root) {
    std::lock_guard lock(mutex_);
    root_ = std::move(root);
    templates_.clear();
}

void Desktop::SetTimeSource(std::function<std::int64_t()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

std::int64_t Desktop::Now() const {
    std::lock_guard lock(mutex_);
    return now_();
}

std::vector<std::string> Desktop::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> Desktop::TimedCalls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(calls_.size());
    for (std::size_t i = 0; i < calls_.size(); ++i) out.push_back(std::to_string(callTimes_[i]) + " " + calls_[i]);
    return out;
}

std::vector<std::string> Desktop::Misses() const {
    std::lock_guard lock(mutex_);
    return misses_;
}

void Desktop::ClearMisses() {
    std::lock_guard lock(mutex_);
    misses_.clear();
}

std::optional<Template> Desktop::TemplateOf(const std::string& file) {
    std::lock_guard lock(mutex_);
    std::string key = file;
    std::replace(key.begin(), key.end(), '\\', '/');
    auto it = templates_.find(key);
    if (it == templates_.end()) it = templates_.emplace(key, ReadTemplate(root_ / Utf8Path(key))).first;
    return it->second;
}

std::vector<std::string> Desktop::FilesAsked() const {
    std::lock_guard lock(mutex_);
    return {filesAsked_.begin(), filesAsked_.end()};
}

std::vector<Desktop::PictureSearch> Desktop::PictureSearches() const {
    std::lock_guard lock(mutex_);
    return {pictureSearches_.begin(), pictureSearches_.end()};
}

std::vector<std::string> Desktop::TextsSearched() const {
    std::lock_guard lock(mutex_);
    return {textsSearched_.begin(), textsSearched_.end()};
}

void Desktop::RecordCalls(bool on) {
    std::lock_guard lock(mutex_);
    recordCalls_ = on;
}

namespace {

std::mutex& StepsMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void(Desktop&)>>& Steps() {
    static std::vector<std::function<void(Desktop&)>> steps;
    return steps;
}

}  // namespace

void AddToDefaultScenario(std::function<void(Desktop&)> step) {
    std::lock_guard lock(StepsMutex());
    Steps().push_back(std::move(step));
}

void BuildDefaultScenario(Desktop& desktop) {
    // Two game browsers of both kinds and a Flash window that is no game; both games start
    // on the close-buttons screen until screen files add their own.
    const auto tango = desktop.AddGameBrowser(Browser::Tango, {40, 100});
    const auto other = desktop.AddGameBrowser(Browser::ThirtySix, {120, 160});
    desktop.AddGameBrowser(Browser::OtherFlash, {200, 220});
    desktop.ClientOf(tango).Push(CloseButtonsScreen());
    desktop.ClientOf(other).Push(CloseButtonsScreen());
    std::vector<std::function<void(Desktop&)>> steps;
    {
        std::lock_guard lock(StepsMutex());
        steps = Steps();
    }
    for (auto& step : steps) step(desktop);
}

}  // namespace simgame
