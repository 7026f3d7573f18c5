#pragma once

// The simulated game: a stand-in for the screen-automation plug-in that answers the same
// method calls in the same formats, over a simulated desktop of windows and game clients.
// Tests build a Desktop in code and hand its plug-in objects to korvane:
//
//   simgame::Desktop desk;
//   desk.SetTimeSource([&clock] { return ms(clock.Now()); });   // events carry virtual time
//   int flash = desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
//   desk.ClientOf(flash).Push(MyMainPage());
//   auto dm = korvane::NewDmObj(desk.NewPlugin());
//
// A client shows a stack of screens; the top one answers picture and text searches and OCR,
// and its click and key handlers change screens. Game screens live in simgame/screens/, one
// file per group, each a function returning a Screen (see screens/close_buttons.h).
//
// Coordinates of a client are in its game area (0..1000, 0..600); window rectangles on the
// desktop are in screen coordinates. Paths compare with "\" and "/" alike.
//
// Thread safety: one lock per desktop; handlers run while it is held and may call any
// method of the Client they get (but must not wait for other threads).
//
// Standard library and header-only spdlog/fmt only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tool/dm/plugin.h"

namespace simgame {

struct Pos {
    int x = 0;
    int y = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
};

// A rectangle, corners included.
struct Rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool Contains(Pos p) const { return p.x >= x1 && p.x <= x2 && p.y >= y1 && p.y <= y2; }
    bool Contains(const Rect& r) const { return Contains(Pos{r.x1, r.y1}) && Contains(Pos{r.x2, r.y2}); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

class Client;
using Handler = std::function<void(Client&)>;

// A template picture shown with its top left corner at `at`. It is found by searches whose
// threshold is at most `sim`.
struct Picture {
    std::string file;  // as the program names it, e.g. "resources/close.bmp"
    Pos at;
    double sim = 1.0;
};

// Text drawn at `at` in a colour "rrggbb"; FindStrEx finds it with a matching colour spec.
struct Text {
    std::string text;
    Pos at;
    std::string color = "000000";
    double sim = 1.0;
};

// Text that Ocr reads when the searched rectangle holds `area` and the dictionary in use is
// `dict` (its file name, e.g. "通用字库.txt"; empty: any dictionary).
struct OcrText {
    Rect area;
    std::string text;
    std::string dict;
};

struct ClickArea {
    Rect area;
    Handler handler;
};

// An input field; a click inside focuses it and SendString types into the focused one.
struct Field {
    std::string name;
    Rect area;
};

// One screen of a game client. Built fluently:
//   Screen("bag").ShowPicture("resources/close.bmp", 900, 20).OnClick({900, 20, 920, 40}, close);
class Screen {
public:
    explicit Screen(std::string name = {}) : name(std::move(name)) {}

    Screen& ShowPicture(std::string file, int x, int y, double sim = 1.0);
    Screen& ShowText(std::string text, int x, int y, std::string color = "000000", double sim = 1.0);
    Screen& ShowOcr(Rect area, std::string text, std::string dict = {});
    // Handlers of the topmost matching area run (the last one added wins).
    Screen& OnClick(Rect area, Handler handler);
    Screen& OnDoubleClick(Rect area, Handler handler);
    // Runs on KeyDownChar of that key name ("enter", "space", "1", ...).
    Screen& OnKey(std::string key, Handler handler);
    Screen& AddField(std::string name, Rect area);
    // Background colour of captures, "rrggbb".
    Screen& Background(std::string color);

    std::string name;
    std::vector<Picture> pictures;
    std::vector<Text> texts;
    std::vector<OcrText> ocr;
    std::vector<ClickArea> clicks;
    std::vector<ClickArea> doubleClicks;
    std::map<std::string, Handler> keys;
    std::vector<Field> fields;
    std::string background = "404040";
};

// What a client received, with the time of the desktop's time source.
struct Event {
    std::int64_t time = 0;  // milliseconds
    std::string kind;       // "move", "click", "dblclick", "keydown", "keyup", "string", "capture"
    Pos at;                 // mouse position (move, click, dblclick)
    std::string text;       // key name, typed text, capture file
    friend bool operator==(const Event&, const Event&) = default;
};
// "120 click 10,20", "300 keydown enter", "400 string abc".
std::string ToString(const Event& e);

class Desktop;

// One simulated game client, shown in one Flash window.
class Client {
public:
    // The screen stack; the back is what the player sees.
    void Push(Screen screen);
    void Pop();
    void Replace(Screen screen);
    const Screen& Current() const;
    Screen& Current();
    std::size_t Depth() const;
    // Name of the current screen ("" when the stack is empty).
    std::string ScreenName() const;

    // Runs `handler` once the time source reaches now + ms (looked at on every call).
    void After(std::int64_t ms, Handler handler);

    std::vector<Event> Events() const;
    void ClearEvents();
    Pos Mouse() const;
    std::string FieldValue(const std::string& name) const;
    void SetFieldValue(const std::string& name, std::string value);
    std::string FocusedField() const;

    // Free slots for a scenario's own counters (boxes opened, mails sent, ...).
    std::map<std::string, std::int64_t> counters;

    std::int32_t Hwnd() const { return hwnd_; }
    Desktop& Owner() const { return *desktop_; }

private:
    friend class Desktop;
    friend class SimPlugin;
    Client(Desktop* desktop, std::int32_t hwnd) : desktop_(desktop), hwnd_(hwnd) {}
    void record(std::string kind, std::string text = {});
    void runDue();

    Desktop* desktop_;
    std::int32_t hwnd_;
    std::vector<Screen> stack_;
    std::vector<Event> events_;
    Pos mouse_;
    std::map<std::string, std::string> fieldValues_;
    std::string focus_;
    struct Timed {
        std::int64_t due;
        Handler handler;
    };
    std::vector<Timed> timed_;
};

// Browser kinds; each puts its Flash window at its own depth below the desktop.
enum class Browser {
    Tango,      // "糖果": Flash window at level 5
    ThirtySix,  // "36": level 4
    OtherFlash, // a Flash window at level 3 that is no game
};

struct Window {
    std::int32_t hwnd = 0;
    std::int32_t parent = 0;
    std::string className;
    std::string title;
    Rect rect;  // screen coordinates
    bool visible = true;
};

class Desktop {
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // A window under `parent` (0: top level). Handles are given out in creation order.
    std::int32_t AddWindow(std::int32_t parent, std::string className, std::string title, Rect rect);
    // A browser whose game area (1000 x 600) starts at `at` on the screen; returns the Flash
    // window's handle. Game kinds get a client with an empty screen stack.
    std::int32_t AddGameBrowser(Browser kind, Pos at);
    std::vector<Window> Windows() const;
    std::optional<Window> FindWindow(std::int32_t hwnd) const;

    Client& ClientOf(std::int32_t flashHwnd);
    bool HasClient(std::int32_t hwnd) const;

    // Where SetDict looks for dictionaries and Capture writes: the working directory unless set.
    void SetRoot(std::filesystem::path root);
    // Milliseconds for event times and After(); a steady clock from creation unless set.
    void SetTimeSource(std::function<std::int64_t()> now);
    std::int64_t Now() const;

    // A new plug-in object on this desktop (unbound). The desktop must outlive it.
    std::unique_ptr<korvane::Plugin> NewPlugin();

    // Every method call the plug-in objects received, as "Method(arg, ...)".
    std::vector<std::string> Calls() const;
    void RecordCalls(bool on);

    // The desktop's lock; hold it to read or change clients from a test while plug-in
    // objects are in use on other threads.
    std::recursive_mutex& Mutex() const { return mutex_; }

private:
    friend class Client;
    friend class SimPlugin;
    mutable std::recursive_mutex mutex_;
    std::vector<Window> windows_;
    std::map<std::int32_t, std::unique_ptr<Client>> clients_;
    std::int32_t nextHwnd_ = 0x10010;
    std::filesystem::path root_;
    std::function<std::int64_t()> now_;
    bool recordCalls_ = false;
    std::vector<std::string> calls_;
};

// Steps that build the default scenario (the demo's desktop and what "dm.so" serves).
// Screen files may add to it: static AddToDefaultScenario registration, or a call from a test.
void AddToDefaultScenario(std::function<void(Desktop&)> step);
void BuildDefaultScenario(Desktop& desktop);

}  // namespace simgame
