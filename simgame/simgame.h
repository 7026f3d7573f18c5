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
// and its click and key handlers change screens. The game is as strict as the real plug-in:
// searches honour the rectangle, colour deviation and similarity, pictures come from the
// template files of the working folder, and every input is recorded with what it hit; an
// input that hits nothing or comes too early is a miss (Desktop::Misses), and so is a search
// for a picture file that does not exist. Game screens live in simgame/screens/, one
// file per group, each a function returning a Screen (see screens/close_buttons.h).
//
// Coordinates of a client are in its game area (0..1000, 0..600); window rectangles on the
// desktop are in screen coordinates. Paths compare with "\" and "/" alike.
//
// Thread safety: one lock per desktop; handlers run while it is held and may call any
// method of the Client they get (but must not wait for other threads).
//
// Standard library and header-only spdlog/fmt only.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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
    bool Contains(const Rect& r) const {
        return Contains(Pos{r.x1, r.y1}) && Contains(Pos{r.x2, r.y2});
    }
    friend auto operator<=>(const Rect&, const Rect&) = default;
};

class Client;
using Handler = std::function<void(Client&)>;

// What the desktop knows of a template file in the working folder: its size and the
// similarities at which the game shows it. Stand-ins carry both similarities in the two
// reserved words of their bitmap header, in thousandths (see WriteTemplate); a picture
// without them matches at 1.0 and its look-alikes at 0.5.
struct Template {
    int width = 0, height = 0;
    double sim = 1.0;           // the real thing on screen matches at this similarity
    double lookAlikeSim = 0.5;  // something that only resembles it matches at this one
};
// Reads `file`'s header; nullopt when it is no readable bitmap.
std::optional<Template> ReadTemplate(const std::filesystem::path& file);

// A path that arrives as UTF-8; Windows would read a narrow path in the ANSI code page.
std::filesystem::path Utf8Path(const std::string& s);
// Writes a one-colour 24-bit bitmap of the template's size that carries its similarities.
bool WriteTemplate(const std::filesystem::path& file, const Template& t,
                   std::uint32_t rgb = 0x808080);

// How far, per channel, the game's drawing of a picture is off its template: a search
// with a narrower colour deviation does not find it.
inline constexpr int DrawnShift = 0x10;

// A template picture shown with its top left corner at `at`. Its size is the template
// file's; a search finds it only when the whole picture lies inside the searched rectangle,
// the search's deviation covers `shift` and its similarity is at most the picture's: `sim`
// when set, else the template's similarity (or its look-alike similarity for a look-alike).
struct Picture {
    std::string file;  // as the program names it, e.g. "resources/close.bmp"
    Pos at;
    std::optional<double> sim;
    bool lookAlike = false;
    int shift = DrawnShift;
};

// Text drawn at `at` in a colour "rrggbb"; FindStrEx finds it with a matching colour spec
// when the rectangle holds all of it (TextWidth per character, TextHeight high).
inline constexpr int TextWidth = 12, TextHeight = 12;
struct Text {
    std::string text;
    Pos at;
    std::string color = "000000";
    double sim = 1.0;
};

// Text that Ocr reads when the searched rectangle holds all of `area`, the colour spec
// admits `color`, the threshold is at most `sim` and the dictionary in use is `dict` (its
// file name, e.g. "通用字库.txt"; empty: any dictionary). Texts cut by the rectangle or
// drawn in another colour are not read.
struct OcrText {
    Rect area;
    std::string text;
    std::string dict;
    std::string color = "000000";
    double sim = 1.0;
};

// A live area. `what` names it in the event record ("" : the screen's name).
struct ClickArea {
    Rect area;
    Handler handler;
    std::string what;
};

// An input field; a click inside focuses it and SendString types into the focused one.
struct Field {
    std::string name;
    Rect area;
};

// One screen of a game client. Built fluently:
//   Screen("bag").ShowPicture("resources/close.bmp", 900, 20).OnClick({900, 20, 920, 40}, close,
//   "close");
//
// Every input must hit something live on the top screen: a click or double-click area, a
// hover area, a field or a key handler. One that hits nothing, or arrives before the screen
// has settled (AnimatingUntil), is a miss: it changes nothing and is recorded as such.
class Screen {
  public:
    explicit Screen(std::string name = {}) : name(std::move(name)) {}

    // The similarity comes from the template file unless given.
    Screen& ShowPicture(std::string file, int x, int y, std::optional<double> sim = std::nullopt);
    // Something that resembles the template, found only at its look-alike similarity.
    Screen& ShowLookAlike(std::string file, int x, int y);
    Screen& ShowText(std::string text, int x, int y, std::string color = "000000",
                     double sim = 1.0);
    Screen& ShowOcr(Rect area, std::string text, std::string dict = {},
                    std::string color = "000000", double sim = 1.0);
    // Handlers of the topmost matching area run (the last one added wins). An empty handler
    // makes a live area that changes nothing.
    Screen& OnClick(Rect area, Handler handler, std::string what = {});
    Screen& OnDoubleClick(Rect area, Handler handler, std::string what = {});
    // Runs when the mouse moves onto the area.
    Screen& OnHover(Rect area, Handler handler, std::string what = {});
    // Runs on KeyDownChar of that key name ("enter", "space", "1", ...).
    Screen& OnKey(std::string key, Handler handler);
    // Runs on KeyUpChar of a key that is down (a key held from an earlier screen included).
    Screen& OnKeyUp(std::string key, Handler handler);
    Screen& AddField(std::string name, Rect area);
    // Background colour of captures, "rrggbb".
    Screen& Background(std::string color);
    // Input before this time of the desktop's clock is a miss: the screen is still moving.
    Screen& AnimatingUntil(std::int64_t ms);

    std::string name;
    std::vector<Picture> pictures;
    std::vector<Text> texts;
    std::vector<OcrText> ocr;
    std::vector<ClickArea> clicks;
    std::vector<ClickArea> doubleClicks;
    std::vector<ClickArea> hovers;
    std::map<std::string, Handler> keys;
    std::map<std::string, Handler> keyUps;
    std::vector<Field> fields;
    std::string background = "404040";
    std::int64_t settlesAt = 0;
};

// What a client received, with the time of the desktop's time source, and what it hit.
struct Event {
    std::int64_t time = 0;  // milliseconds
    std::string kind;       // "move", "click", "dblclick", "keydown", "keyup", "string", "capture"
    Pos at;                 // mouse position (move, click, dblclick)
    std::string text;       // key name, typed text, capture file
    std::string hit;        // what it hit, or why it is a miss
    bool miss = false;
    friend bool operator==(const Event&, const Event&) = default;
};
// "120 click 10,20 -> close", "300 keydown enter -> key enter", "400 click 5,5 MISS hits nothing".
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
    // Called by a handler: the input it handles did not do what it was meant to (a button
    // that needs a selection, a slot that holds nothing); recorded as a miss with `why`.
    void Miss(std::string why);
    Pos Mouse() const;
    std::string FieldValue(const std::string& name) const;
    void SetFieldValue(const std::string& name, std::string value);
    std::string FocusedField() const;

    // Free slots for a scenario's own counters (boxes opened, mails sent, ...).
    std::map<std::string, std::int64_t> counters;
    // State that several screen files share on this client, by name (e.g. the one bag of
    // the window, screens/bag.h).
    std::map<std::string, std::shared_ptr<void>> shared;

    std::int32_t Hwnd() const { return hwnd_; }
    Desktop& Owner() const { return *desktop_; }

  private:
    friend class Desktop;
    friend class SimPlugin;
    Client(Desktop* desktop, std::int32_t hwnd) : desktop_(desktop), hwnd_(hwnd) {}
    Event& record(std::string kind, std::string text = {});
    void judge(Event& e, std::string hit, bool miss);
    void runDue();

    Desktop* desktop_;
    std::int32_t hwnd_;
    std::vector<Screen> stack_;
    std::vector<Event> events_;
    Pos mouse_;
    std::map<std::string, std::string> fieldValues_;
    std::string focus_;
    std::vector<std::string> keysDown_;
    struct Timed {
        std::int64_t due;
        Handler handler;
    };
    std::vector<Timed> timed_;
};

// Browser kinds; each puts its Flash window at its own depth below the desktop.
enum class Browser {
    Tango,       // "糖果": Flash window at level 5
    ThirtySix,   // "36": level 4
    OtherFlash,  // a Flash window at level 3 that is no game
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
    std::int32_t AddWindow(std::int32_t parent, std::string className, std::string title,
                           Rect rect);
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

    // Every miss so far, in order: inputs that hit nothing or came too early, searches for
    // picture files the working folder does not hold. "0x10020 400 click 5,5 MISS hits nothing".
    std::vector<std::string> Misses() const;
    void ClearMisses();
    // The template of a picture path, read once from the root; nullopt when there is none.
    std::optional<Template> TemplateOf(const std::string& file);

    // Every picture file searched and dictionary file set so far, "/"-separated, each once,
    // sorted; whether the working folder holds it or not.
    std::vector<std::string> FilesAsked() const;
    // Every text searched for on screen so far (FindStrEx), each once, sorted.
    std::vector<std::string> TextsSearched() const;

    // Every picture search so far, one per picture of a "|"-joined search, each once, sorted.
    struct PictureSearch {
        std::string file;  // "/"-separated
        Rect area;
        std::string delta;
        double sim = 0;
        auto operator<=>(const PictureSearch&) const = default;
    };
    std::vector<PictureSearch> PictureSearches() const;

    // Every method call the plug-in objects received, as "Method(arg, ...)".
    std::vector<std::string> Calls() const;
    // The same, each after the time it came: "1200 FindPic(0, 0, 1000, 600, ...)".
    std::vector<std::string> TimedCalls() const;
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
    std::vector<std::int64_t> callTimes_;
    std::vector<std::string> misses_;
    std::set<std::string> filesAsked_;
    std::set<PictureSearch> pictureSearches_;
    std::set<std::string> textsSearched_;
    std::map<std::string, std::optional<Template>> templates_;
};

// Steps that build the default scenario (the demo's desktop and what "dm.so" serves).
// Screen files may add to it: static AddToDefaultScenario registration, or a call from a test.
void AddToDefaultScenario(std::function<void(Desktop&)> step);
void BuildDefaultScenario(Desktop& desktop);

}  // namespace simgame
