// One plug-in object of the simulated game: answers the plug-in's methods from the desktop
// and from the game client of the window it is bound to.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include "simgame.h"

namespace simgame {

using korvane::Answer;
using korvane::Arg;
using korvane::Result;

namespace {

std::string Normalise(std::string_view path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool SamePath(std::string_view a, std::string_view b) {
    return Normalise(a) == Normalise(b);
}

int CodePoints(std::string_view utf8) {
    int n = 0;
    for (unsigned char ch : utf8) n += (ch & 0xc0) != 0x80;
    return n;
}

std::string BaseName(std::string_view path) {
    const std::string s = Normalise(path);
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        out.emplace_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

bool ParseRgb(std::string_view hex, int rgb[3]) {
    if (hex.size() != 6) return false;
    for (int i = 0; i < 3; ++i) {
        unsigned v = 0;
        if (std::sscanf(std::string(hex.substr(static_cast<std::size_t>(i) * 2, 2)).c_str(), "%2x",
                        &v) != 1)
            return false;
        rgb[i] = static_cast<int>(v);
    }
    return true;
}

// "rrggbb-dddddd|..." admits `color` when any of its specifications does.
bool ColorMatches(std::string_view spec, std::string_view color) {
    int c[3];
    if (!ParseRgb(color, c)) return false;
    for (const auto& one : Split(spec, '|')) {
        const auto parts = Split(one, '-');
        int want[3], dev[3] = {0, 0, 0};
        if (parts.empty() || !ParseRgb(parts[0], want)) continue;
        if (parts.size() > 1 && !ParseRgb(parts[1], dev)) continue;
        bool ok = true;
        for (int i = 0; i < 3; ++i) ok = ok && std::abs(c[i] - want[i]) <= dev[i];
        if (ok) return true;
    }
    return false;
}

// A small 24-bit BMP of the area: the screen's background with a block per picture.
bool WriteBmp(const std::filesystem::path& file, const Screen& screen, const Rect& area) {
    const int w = area.x2 - area.x1, h = area.y2 - area.y1;
    if (w <= 0 || h <= 0 || w > 10000 || h > 10000) return false;
    int bg[3] = {64, 64, 64};
    ParseRgb(screen.background, bg);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                      3);
    auto put = [&](int x, int y, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        auto* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x)) *
                          3];
        p[0] = static_cast<unsigned char>(b);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(r);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(x, y, bg[0], bg[1], bg[2]);
    for (const auto& pic : screen.pictures) {
        const auto hash = std::hash<std::string>{}(Normalise(pic.file));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                put(pic.at.x - area.x1 + x, pic.at.y - area.y1 + y, static_cast<int>(hash & 0xff),
                    static_cast<int>((hash >> 8) & 0xff), static_cast<int>((hash >> 16) & 0xff));
    }
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = rowSize * static_cast<std::uint32_t>(h);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    auto u16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    out.put('B').put('M');
    u32(54 + dataSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(w));
    u32(static_cast<std::uint32_t>(h));
    u16(1);
    u16(24);
    u32(0);
    u32(dataSize);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    const std::string pad(rowSize - static_cast<std::uint32_t>(w) * 3, '\0');
    for (int y = h - 1; y >= 0; --y) {
        out.write(reinterpret_cast<const char*>(
                      &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 3]),
                  static_cast<std::streamsize>(w) * 3);
        out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
    }
    return static_cast<bool>(out);
}

std::string PrintArg(const Arg& a) {
    if (const auto* i = std::get_if<std::int32_t>(&a)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&a)) return fmt::format("{}", *d);
    return fmt::format("\"{}\"", std::get<std::string>(a));
}

struct BadArgs {};

}  // namespace

class SimPlugin final : public korvane::Plugin {
  public:
    explicit SimPlugin(Desktop& desktop) : desktop_(desktop) {}

    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        try {
            std::lock_guard lock(desktop_.mutex_);
            if (desktop_.recordCalls_) {
                std::string line(method);
                line += "(";
                for (std::size_t i = 0; i < args.size(); ++i) {
                    if (i) line += ", ";
                    line += PrintArg(args[i]);
                }
                desktop_.calls_.push_back(line + ")");
                desktop_.callTimes_.push_back(desktop_.now_());
            }
            args_ = args;
            return dispatch(method);
        } catch (const BadArgs&) {
            return korvane::Fail("Type mismatch.");
        } catch (const std::exception& e) {
            return korvane::Fail(e.what());
        }
    }

  private:
    std::int32_t I(std::size_t i) const {
        if (i >= args_.size()) throw BadArgs{};
        if (const auto* v = std::get_if<std::int32_t>(&args_[i])) return *v;
        throw BadArgs{};
    }
    const std::string& S(std::size_t i) const {
        if (i >= args_.size()) throw BadArgs{};
        if (const auto* v = std::get_if<std::string>(&args_[i])) return *v;
        throw BadArgs{};
    }
    double D(std::size_t i) const {
        if (i >= args_.size()) throw BadArgs{};
        if (const auto* v = std::get_if<double>(&args_[i])) return *v;
        if (const auto* v = std::get_if<std::int32_t>(&args_[i])) return *v;
        throw BadArgs{};
    }
    Rect R() const { return {I(0), I(1), I(2), I(3)}; }

    Client* bound() {
        auto it = desktop_.clients_.find(bound_);
        if (it == desktop_.clients_.end()) return nullptr;
        it->second->runDue();
        return it->second.get();
    }

    const Window* window(std::int32_t hwnd) const {
        for (const auto& w : desktop_.windows_)
            if (w.hwnd == hwnd) return &w;
        return nullptr;
    }

    int depth(const Window& w) const {
        int d = 0;
        for (const Window* p = window(w.parent); p && d < 64; p = window(p->parent)) ++d;
        return d;
    }

    bool descends(const Window& w, std::int32_t ancestor) const {
        int guard = 0;
        for (const Window* p = window(w.parent); p && guard++ < 64; p = window(p->parent))
            if (p->hwnd == ancestor) return true;
        return false;
    }

    Result<Answer> dispatch(std::string_view m) {
        if (m == "FindPicEx") return findPic();
        if (m == "FindStrEx") return findStr();
        if (m == "Ocr") return ocr();
        if (m == "MoveTo") return input([&](Client& c) { move(c, {I(0), I(1)}); });
        if (m == "MoveR")
            return input([&](Client& c) { move(c, {c.mouse_.x + I(0), c.mouse_.y + I(1)}); });
        if (m == "LeftClick") return input([&](Client& c) { click(c, "click"); });
        if (m == "LeftDoubleClick") return input([&](Client& c) { click(c, "dblclick"); });
        if (m == "LeftDown") return input([&](Client& c) { click(c, "leftdown"); });
        if (m == "LeftUp") return input([&](Client& c) { click(c, "leftup"); });
        if (m == "KeyDownChar") return input([&](Client& c) { keyDown(c, S(0)); });
        if (m == "KeyUpChar") return input([&](Client& c) { keyUp(c, S(0)); });
        if (m == "KeyDown") return input([&](Client& c) { keyDown(c, std::to_string(I(0))); });
        if (m == "KeyUp") return input([&](Client& c) { keyUp(c, std::to_string(I(0))); });
        if (m == "KeyPressStr")
            return input([&](Client& c) {
                Event& e = c.record("keypress", S(0));
                c.judge(e, c.focus_.empty() ? "no field has the focus" : "field " + c.focus_,
                        c.focus_.empty());
            });
        if (m == "SendString") return sendString();
        if (m == "SetDict") return setDict();
        if (m == "UseDict") {
            const auto slot = I(0);
            if (!dicts_.count(slot)) return Answer::Int(0);
            dict_ = slot;
            return Answer::Int(1);
        }
        if (m == "Capture") return capture();
        if (m == "BindWindow") {
            const auto hwnd = I(0);
            S(1), S(2), S(3), I(4);
            if (!window(hwnd)) return Answer::Int(0);
            bound_ = hwnd;
            return Answer::Int(1);
        }
        if (m == "UnBindWindow") {
            bound_ = 0;
            return Answer::Int(1);
        }
        if (m == "EnumWindow") return enumWindow();
        if (m == "GetWindow") return getWindow();
        if (m == "GetPointWindow") return pointWindow();
        if (m == "SetWindowState") return Answer::Int(window(I(0)) ? 1 : 0);
        return korvane::Fail("Unknown name.");
    }

    template <class F>
    Result<Answer> input(F&& f) {
        Client* c = bound();
        if (!c) return Answer::Int(0);
        f(*c);
        return Answer::Int(1);
    }

    // The topmost live area of the top screen under the mouse, or null.
    static const ClickArea* under(const std::vector<ClickArea>& areas, Pos at) {
        for (auto it = areas.rbegin(); it != areas.rend(); ++it)
            if (it->area.Contains(at)) return &*it;
        return nullptr;
    }
    static std::string nameOf(const Screen& screen, const ClickArea& a) {
        return screen.name + ": " + (a.what.empty() ? "area" : a.what);
    }
    bool settling(Client& c, Event& e) {
        const Screen& screen = std::as_const(c).Current();
        if (screen.settlesAt <= desktop_.now_()) return false;
        c.judge(e, screen.name + " still animating", true);
        return true;
    }

    // A move hits a hover area (whose handler runs), a click area or a field.
    void move(Client& c, Pos to) {
        c.mouse_ = to;
        Event& e = c.record("move");
        if (settling(c, e)) return;
        const Screen& screen = std::as_const(c).Current();
        if (const ClickArea* h = under(screen.hovers, to)) {
            c.judge(e, nameOf(screen, *h), false);
            Handler handler = h->handler;  // the handler may replace the screen
            if (handler) handler(c);
            return;
        }
        for (const auto* areas : {&screen.clicks, &screen.doubleClicks})
            if (const ClickArea* a = under(*areas, to))
                return c.judge(e, nameOf(screen, *a), false);
        for (const auto& field : screen.fields)
            if (field.area.Contains(to))
                return c.judge(e, screen.name + ": field " + field.name, false);
        c.judge(e, "hits nothing", true);
    }

    void click(Client& c, const char* kind) {
        Event& e = c.record(kind);
        if (settling(c, e)) return;
        const Screen& screen = std::as_const(c).Current();
        const std::string_view k(kind);
        if (k == "leftdown" || k == "leftup") {
            const ClickArea* a = under(screen.clicks, c.mouse_);
            return c.judge(e, a ? nameOf(screen, *a) : "hits nothing", !a);
        }
        bool onField = false;
        for (const auto& field : screen.fields)
            if (field.area.Contains(c.mouse_)) {
                c.focus_ = field.name;
                onField = true;
                c.judge(e, screen.name + ": field " + field.name, false);
            }
        const ClickArea* a = under(k == "dblclick" ? screen.doubleClicks : screen.clicks, c.mouse_);
        if (!a) {
            if (!onField) c.judge(e, "hits nothing", true);
            return;
        }
        c.judge(e, nameOf(screen, *a), false);
        Handler h = a->handler;  // the handler may replace the screen
        if (h) h(c);
    }

    void keyDown(Client& c, const std::string& key) {
        Event& e = c.record("keydown", key);
        if (settling(c, e)) return;
        const auto& keys = std::as_const(c).Current().keys;
        auto it = keys.find(key);
        if (it == keys.end()) return c.judge(e, "no key handler", true);
        c.judge(e, std::as_const(c).Current().name + ": key " + key, false);
        c.keysDown_.push_back(key);
        Handler h = it->second;  // the handler may replace the screen
        if (h) h(c);
    }

    void keyUp(Client& c, const std::string& key) {
        Event& e = c.record("keyup", key);
        auto it = std::find(c.keysDown_.begin(), c.keysDown_.end(), key);
        if (it == c.keysDown_.end()) return c.judge(e, "key was not down", true);
        c.keysDown_.erase(it);
        c.judge(e, "key " + key, false);
        const auto& ups = std::as_const(c).Current().keyUps;
        if (auto up = ups.find(key); up != ups.end() && up->second) {
            Handler h = up->second;  // the handler may replace the screen
            h(c);
        }
    }

    Result<Answer> findPic() {
        const Rect area = R();
        const auto names = Split(S(4), '|');
        int delta[3] = {0, 0, 0};
        if (!ParseRgb(S(5), delta)) delta[0] = delta[1] = delta[2] = 0;  // admits no deviation
        const double sim = D(6);
        const std::int32_t dir = I(7);
        Client* c = bound();
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<Pos> hits;
            desktop_.filesAsked_.insert(Normalise(names[i]));
            desktop_.pictureSearches_.insert({Normalise(names[i]), area, S(5), sim});
            const auto t = desktop_.TemplateOf(names[i]);
            if (!t) {
                desktop_.misses_.push_back(fmt::format("{:#x} {} find {} MISS no such picture file",
                                                       bound_, desktop_.now_(), names[i]));
                continue;
            }
            if (!c) continue;
            for (const auto& p : std::as_const(*c).Current().pictures) {
                if (!SamePath(p.file, names[i])) continue;
                if (!area.Contains(
                        Rect{p.at.x, p.at.y, p.at.x + t->width - 1, p.at.y + t->height - 1}))
                    continue;
                if (delta[0] < p.shift || delta[1] < p.shift || delta[2] < p.shift) continue;
                if (sim > (p.sim ? *p.sim : p.lookAlike ? t->lookAlikeSim : t->sim)) continue;
                hits.push_back(p.at);
            }
            // The plug-in scans row by row: 0 top down, left to right; 1 bottom up, left to
            // right; 2 top down, right to left; 3 bottom up, right to left.
            std::ranges::stable_sort(hits, [dir](Pos a, Pos b) {
                const bool up = dir == 1 || dir == 3, leftward = dir == 2 || dir == 3;
                if (a.y != b.y) return up ? a.y > b.y : a.y < b.y;
                return leftward ? a.x > b.x : a.x < b.x;
            });
            for (const Pos at : hits)
                out += fmt::format("{}{},{},{}", out.empty() ? "" : "|", i, at.x, at.y);
        }
        return Answer::Text(out);
    }

    Result<Answer> findStr() {
        const Rect area = R();
        const auto words = Split(S(4), '|');
        const std::string& color = S(5);
        const double sim = D(6);
        desktop_.textsSearched_.insert(words.begin(), words.end());
        Client* c = bound();
        std::string out;
        if (c) {
            const Screen& screen = std::as_const(*c).Current();
            for (std::size_t i = 0; i < words.size(); ++i)
                for (const auto& t : screen.texts) {
                    const Rect drawn{t.at.x, t.at.y, t.at.x + TextWidth * CodePoints(t.text) - 1,
                                     t.at.y + TextHeight - 1};
                    if (t.text == words[i] && area.Contains(drawn) && t.sim >= sim &&
                        ColorMatches(color, t.color))
                        out += fmt::format("{}{},{},{}", out.empty() ? "" : "|", i, t.at.x, t.at.y);
                }
        }
        return Answer::Text(out);
    }

    Result<Answer> ocr() {
        const Rect area = R();
        const std::string& color = S(4);
        const double sim = D(5);
        Client* c = bound();
        if (!c || !dicts_.count(dict_)) return Answer::Text("");
        const std::string inUse = BaseName(dicts_[dict_]);
        std::vector<const OcrText*> seen;
        for (const auto& o : std::as_const(*c).Current().ocr)
            if (area.Contains(o.area) && (o.dict.empty() || BaseName(o.dict) == inUse) &&
                o.sim >= sim && ColorMatches(color, o.color))
                seen.push_back(&o);
        std::stable_sort(seen.begin(), seen.end(), [](const OcrText* a, const OcrText* b) {
            return a->area.y1 != b->area.y1 ? a->area.y1 < b->area.y1 : a->area.x1 < b->area.x1;
        });
        std::string out;
        for (const auto* o : seen) out += o->text;
        return Answer::Text(out);
    }

    Result<Answer> sendString() {
        const auto hwnd = I(0);
        const std::string& text = S(1);
        auto it = desktop_.clients_.find(hwnd);
        if (it == desktop_.clients_.end()) return Answer::Int(0);
        Client& c = *it->second;
        c.runDue();
        Event& e = c.record("string", text);
        if (settling(c, e)) return Answer::Int(1);
        if (c.focus_.empty()) {
            c.judge(e, "no field has the focus", true);
            return Answer::Int(1);
        }
        c.judge(e, "field " + c.focus_, false);
        c.fieldValues_[c.focus_] += text;
        return Answer::Int(1);
    }

    Result<Answer> setDict() {
        const auto slot = I(0);
        const std::string& file = S(1);
        desktop_.filesAsked_.insert(Normalise(file));
        std::error_code ec;
        if (!std::filesystem::is_regular_file(desktop_.root_ / Utf8Path(Normalise(file)), ec))
            return Answer::Int(0);
        dicts_[slot] = file;
        return Answer::Int(1);
    }

    Result<Answer> capture() {
        const Rect area = R();
        const std::string& file = S(4);
        Client* c = bound();
        if (!c) return Answer::Int(0);
        c->record("capture", file);
        return Answer::Int(
            WriteBmp(desktop_.root_ / Utf8Path(Normalise(file)), std::as_const(*c).Current(), area)
                ? 1
                : 0);
    }

    Result<Answer> enumWindow() {
        const auto parent = I(0);
        const std::string& title = S(1);
        const std::string& cls = S(2);
        const auto filter = I(3);
        std::string out;
        for (const auto& w : desktop_.windows_) {
            if ((filter & 1) && w.title.find(title) == std::string::npos) continue;
            if ((filter & 2) && w.className.find(cls) == std::string::npos) continue;
            if ((filter & 4) && w.parent != parent) continue;
            if ((filter & 8) && w.parent != 0) continue;
            if ((filter & 16) && !w.visible) continue;
            if (parent != 0 && !(filter & 4) && !descends(w, parent)) continue;
            if (!out.empty()) out += ',';
            out += std::to_string(w.hwnd);
        }
        return Answer::Text(out);
    }

    Result<Answer> getWindow() {
        const Window* w = window(I(0));
        const auto flag = I(1);
        if (!w) return Answer::Int(0);
        switch (flag) {
            case 0:
                return Answer::Int(w->parent);
            case 1:
                for (const auto& c : desktop_.windows_)
                    if (c.parent == w->hwnd) return Answer::Int(c.hwnd);
                return Answer::Int(0);
            case 7: {
                const Window* top = w;
                for (int guard = 0; top->parent != 0 && guard < 64; ++guard) {
                    const Window* p = window(top->parent);
                    if (!p) break;
                    top = p;
                }
                return Answer::Int(top->hwnd);
            }
            default:
                return Answer::Int(0);
        }
    }

    Result<Answer> pointWindow() {
        const Pos at{I(0), I(1)};
        std::int32_t best = 0;
        int bestDepth = -1;
        for (const auto& w : desktop_.windows_) {
            if (!w.visible || !w.rect.Contains(at)) continue;
            const int d = depth(w);
            if (d >= bestDepth) {
                best = w.hwnd;
                bestDepth = d;
            }
        }
        return Answer::Int(best);
    }

    Desktop& desktop_;
    std::span<const Arg> args_;
    std::int32_t bound_ = 0;
    std::map<std::int32_t, std::string> dicts_;
    std::int32_t dict_ = -1;
};

std::unique_ptr<korvane::Plugin> Desktop::NewPlugin() {
    return std::make_unique<SimPlugin>(*this);
}

}  // namespace simgame
