#include "screens/jewelry_game.h"

#include <fmt/format.h>

#include <algorithm>

#include "screens/frame.h"

namespace simgame {

namespace {

using Panel = JewelryGame::Panel;
using GamePtr = std::shared_ptr<JewelryGame>;
using Step = std::function<void(JewelryGame&, Client&)>;

constexpr const char* kEmptySlot = "resources/熔炼空位.bmp";
constexpr const char* kEternal = "永恒";

// Just under the chores' 0.9: a search at a lower similarity finds them too.
constexpr double kLookAlikeSim = 0.87;
// The strips just outside the storage grid that the chore searches, (60, 60, 534, 534).
constexpr int kStripLeft = 46, kStripTop = 46;

// Where a piece takes a double-click: where a search for it lands.
Rect piece(Pos p) {
    return Around(p.x, p.y);
}

Handler change(const GamePtr& game, Step f) {
    return StateChange(game, std::move(f),
                       [](Client& c, const GamePtr& g) { RenderMailGame(c, g->mail); });
}

bool isJewelry(const std::string& picture) {
    return picture.find("首饰") != std::string::npos;
}

// The kind and level of a jewelry picture: "…/维纳斯3.bmp" is {"维纳斯", 3}.
std::pair<std::string, int> kindOf(const std::string& picture) {
    const auto slash = picture.find_last_of("/\\");
    std::string base = picture.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.rfind('.'));
    if (base == kEternal || base.empty()) return {base, 0};
    const char last = base.back();
    if (last < '0' || last > '9') return {base, 0};
    base.pop_back();
    return {base, last - '0'};
}

// A piece's kind at its other levels, which only resemble it: in shape just below the
// chores' similarity, and in a near colour.
void drawOtherLevels(Screen& s, const std::string& picture, Pos at) {
    const auto [kind, level] = kindOf(picture);
    if (kind == kEternal) return;
    for (int other = 0; other <= 4; ++other) {
        if (other == level) continue;
        const std::string file = JewelryPicture(kind, other);
        s.pictures.push_back(Picture{file, at, kLookAlikeSim, true});
        ShowNearColour(s, file, at.x, at.y);
    }
}

void drawPiece(Screen& s, const std::string& picture, Pos at) {
    s.ShowPicture(picture, at.x, at.y);
    drawOtherLevels(s, picture, at);
}

void drawBagLookAlikes(Screen& s, Client& c, int tab) {
    for (const auto& [slot, item] : BagOf(c).Items(tab))
        if (isJewelry(item.picture)) drawOtherLevels(s, item.picture, Bag::SlotPos(slot));
}

bool busy(const JewelryGame& g, Client& c) {
    return g.busyUntil > c.Owner().Now();
}

// The panel redraws for `ms`: no input and no pieces until then.
void busyFor(JewelryGame& g, Client& c, int ms) {
    g.busyUntil = std::max(g.busyUntil, c.Owner().Now() + ms);
    c.After(ms, change(g.self.lock(), [](JewelryGame&, Client&) {}));
}

// The panel comes up a moment after its click; meanwhile the screen below takes no input.
void openLater(JewelryGame& g, Client& c, Panel panel, int ms, Step prepare = {}) {
    const std::int64_t until = c.Owner().Now() + ms;
    g.mail->busyUntil = until;
    g.busyUntil = until;
    c.After(ms, change(g.self.lock(), [panel, prepare](JewelryGame& g, Client& c) {
                g.mail->busyUntil = 0;
                g.busyUntil = 0;
                if (prepare) prepare(g, c);
                g.panels.push_back(panel);
            }));
}

void closeTop(JewelryGame& g, Client& c) {
    if (g.panels.empty()) return;
    if (g.panels.back() == Panel::Melt) {
        g.slots = {};
        // The bag below takes input once the panel has gone.
        g.mail->busyUntil = std::max(g.mail->busyUntil, c.Owner().Now() + g.closeMs);
        c.After(g.closeMs, change(g.self.lock(), [](JewelryGame&, Client&) {}));
    }
    g.panels.pop_back();
}

// The bag panel's buttons are live once the bag has loaded.
bool bagLoading(const JewelryGame& g, Client& c) {
    return !g.bagShownAt || c.Owner().Now() < *g.bagShownAt + g.bagLoadMs;
}

// Moves a stored piece into the first free slot of the bag's first tab.
void takeOut(JewelryGame::Storage& storage, int slot, JewelryGame& g, Client& c) {
    Bag& bag = BagOf(c);
    for (int i = 0; i < bag.capacity[Bag::EquipTab]; ++i) {
        if (bag.At(Bag::EquipTab, i)) continue;
        bag.Set(Bag::EquipTab, i, BagItem{*storage[static_cast<std::size_t>(slot)]});
        g.taken.push_back(*storage[static_cast<std::size_t>(slot)]);
        storage[static_cast<std::size_t>(slot)].reset();
        busyFor(g, c, g.moveMs);
        return;
    }
    c.Miss("the bag is full");
}

JewelryGame::Storage& storageOf(JewelryGame& g, Panel panel) {
    if (panel == Panel::SafeBox) return g.safeBox;
    return g.vipTab ? g.vip : g.personal;
}

void storageScreen(Screen& s, const GamePtr& game, Panel panel, Client& c) {
    JewelryGame& g = *game;
    const Pos close = panel == Panel::SafeBox ? Pos{520, 20} : Pos{940, 20};
    s.ShowPicture("resources/close.bmp", close.x, close.y);
    s.OnClick(Around(close.x, close.y),
              change(game, [](JewelryGame& g, Client& c) { closeTop(g, c); }), "close");
    if (panel == Panel::Warehouse) {
        s.OnClick(Around(925, 73),
                  change(game,
                         [](JewelryGame& g, Client& c) {
                             g.vipTab = true;
                             busyFor(g, c, g.panelDelayMs);
                         }),
                  "VIP tab");
        s.OnClick(Around(860, 73),
                  change(game,
                         [](JewelryGame& g, Client& c) {
                             g.vipTab = false;
                             busyFor(g, c, g.panelDelayMs);
                         }),
                  "personal tab");
    }
    if (busy(g, c)) return;
    const auto& storage = storageOf(g, panel);
    // The strips beside the grid show the stored kinds once more.
    std::vector<std::string> shown;
    for (const auto& held : storage) {
        if (!held || std::ranges::find(shown, *held) != shown.end()) continue;
        const int k = static_cast<int>(shown.size());
        shown.push_back(*held);
        s.ShowPicture(*held, kStripLeft, 70 + k * 20 % 460);
        s.ShowPicture(*held, 70 + k * 20 % 460, kStripTop);
    }
    for (int slot = 0; slot < JewelryGame::StorageSlots; ++slot) {
        const auto& held = storage[static_cast<std::size_t>(slot)];
        if (!held) continue;
        const Pos at = StorageSlotPos(slot);
        drawPiece(s, *held, at);
        s.OnDoubleClick(
            piece(at),
            change(game, [panel, slot](JewelryGame& g,
                                       Client& c) { takeOut(storageOf(g, panel), slot, g, c); }),
            fmt::format("stored piece {}", slot));
    }
}

void meltScreen(Screen& s, const GamePtr& game, Client& c) {
    JewelryGame& g = *game;
    const bool melting = g.meltingUntil > c.Owner().Now();
    s.ShowPicture("resources/close.bmp", 896, 33);
    OnClickAt(s, {{896, 33}, {904, 41}},
              change(game, [](JewelryGame& g, Client& c) { closeTop(g, c); }), "close");
    s.OnClick(Around(165, 466),
              change(game,
                     [](JewelryGame& g, Client& c) {
                         g.jewelryTab = true;
                         busyFor(g, c, g.tabMs);
                     }),
              "jewelry tab");
    if (busy(g, c)) return;
    const auto list = g.List(c);
    const int rows =
        (static_cast<int>(list.size()) + JewelryGame::ListColumns - 1) / JewelryGame::ListColumns;
    const int lastScroll = std::max(0, rows - JewelryGame::ListRows);
    s.OnClick(Around(866, 162),
              change(game,
                     [](JewelryGame& g, Client&) {
                         ++g.scrollClicks;
                         g.scroll = std::max(0, g.scroll - 1);
                     }),
              "scroll up");
    s.OnClick(Around(866, 281),
              change(game,
                     [lastScroll](JewelryGame& g, Client&) {
                         ++g.scrollClicks;
                         g.scroll = std::min(lastScroll, g.scroll + 1);
                     }),
              "scroll down");

    for (std::size_t i = 0; i < g.slots.size(); ++i) {
        const Pos at = JewelryGame::MeltSlots[i];
        if (melting) continue;
        if (!g.slots[i]) {
            s.ShowPicture(kEmptySlot, at.x, at.y);
        } else if (const auto& item = BagOf(c).At(Bag::EquipTab, *g.slots[i])) {
            s.pictures.push_back(Picture{item->picture, at, kLookAlikeSim, true});
        }
    }

    if (g.jewelryTab) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int row = static_cast<int>(i) / JewelryGame::ListColumns - g.scroll;
            const int column = static_cast<int>(i) % JewelryGame::ListColumns;
            if (row < 0 || row >= JewelryGame::ListRows) continue;
            const int bagSlot = list[i].first;
            if (std::ranges::find(g.slots, std::optional<int>(bagSlot)) != g.slots.end())
                continue;  // in a melting slot: its place in the list stays empty
            const Pos at{JewelryGame::ListOrigin.x + column * 45,
                         JewelryGame::ListOrigin.y + row * JewelryGame::ListStep};
            drawPiece(s, list[i].second, at);
            s.OnDoubleClick(piece(at),
                            change(game,
                                   [bagSlot](JewelryGame& g, Client& c) {
                                       if (g.meltingUntil > c.Owner().Now())
                                           return c.Miss("still melting");
                                       for (auto& slot : g.slots)
                                           if (!slot) {
                                               slot = bagSlot;
                                               busyFor(g, c, g.placeMs);
                                               return;
                                           }
                                       c.Miss("every melting slot is filled");
                                   }),
                            fmt::format("listed piece {}", bagSlot));
        }
    }

    s.OnClick(
        Around(343, 479),
        change(game,
               [](JewelryGame& g, Client& c) {
                   // Greyed while it melts; with nothing placed it has nothing to do.
                   if (g.meltingUntil > c.Owner().Now()) return;
                   if (std::ranges::none_of(g.slots, [](const auto& s) { return s.has_value(); }))
                       return;
                   std::vector<std::string> pictures;
                   Bag& bag = BagOf(c);
                   for (const auto& slot : g.slots) {
                       if (!slot) return c.Miss("a melting slot is empty");
                       pictures.push_back(bag.At(Bag::EquipTab, *slot)->picture);
                   }
                   const int level = kindOf(pictures.front()).second;
                   for (const auto& p : pictures)
                       if (kindOf(p).second != level) return c.Miss("pieces of different levels");
                   g.meltingUntil = c.Owner().Now() + g.meltMs;
                   c.After(g.meltMs, change(g.self.lock(), [](JewelryGame& g, Client& c) {
                               std::vector<std::string> done;
                               for (auto& slot : g.slots) {
                                   if (auto item = BagOf(c).Take(Bag::EquipTab, *slot))
                                       done.push_back(item->picture);
                                   slot.reset();
                               }
                               g.melted.push_back(std::move(done));
                               g.meltingUntil = 0;
                           }));
               }),
        "melt");
}

Screen buildPanel(Panel panel, const GamePtr& game, Client& c, bool top) {
    static constexpr const char* names[] = {"safe box", "warehouse", "melting"};
    Screen s = GameScreen(names[static_cast<int>(panel)]);
    if (top) s.AnimatingUntil(game->busyUntil);
    if (panel == Panel::Melt)
        meltScreen(s, game, c);
    else
        storageScreen(s, game, panel, c);
    return s;
}

void extend(const std::weak_ptr<JewelryGame>& weak, MailGame::View view, Screen& s, Client& c) {
    const GamePtr game = weak.lock();
    if (!game) return;
    using View = MailGame::View;
    switch (view) {
        case View::Main:
            s.OnClick(Around(831, 441),
                      change(game,
                             [](JewelryGame& g, Client& c) {
                                 if (!g.mail->clubVisited)
                                     return c.Miss("the guild is not loaded yet");
                                 openLater(g, c, Panel::SafeBox, g.storageLoadMs);
                             }),
                      "guild safe box");
            break;
        case View::BagPanel:
            if (!game->bagShownAt) game->bagShownAt = c.Owner().Now();
            s.OnClick(Around(900, 128),
                      change(game,
                             [](JewelryGame& g, Client& c) {
                                 if (bagLoading(g, c)) return c.Miss("the bag is still loading");
                                 openLater(g, c, Panel::Warehouse, g.storageLoadMs,
                                           [](JewelryGame& g, Client&) { g.vipTab = false; });
                             }),
                      "warehouse");
            s.OnClick(Around(475, 142),
                      change(game,
                             [](JewelryGame& g, Client& c) {
                                 if (bagLoading(g, c)) return c.Miss("the bag is still loading");
                                 if (g.mail->tab != Bag::EquipTab)
                                     return c.Miss("melting opens from the first bag tab");
                                 openLater(g, c, Panel::Melt, g.meltLoadMs,
                                           [](JewelryGame& g, Client&) {
                                               g.jewelryTab = false;
                                               g.scroll = 0;
                                               g.slots = {};
                                           });
                             }),
                      "melting");
            [[fallthrough]];
        case View::Compose:
            if (game->mail->tab == Bag::EquipTab) drawBagLookAlikes(s, c, Bag::EquipTab);
            break;
        default:
            break;
    }
}

}  // namespace

std::string JewelryPicture(const std::string& kind, int level) {
    if (kind == kEternal) return "resources/mail/首饰/永恒.bmp";
    return fmt::format("resources/mail/首饰/{}{}.bmp", kind, level);
}

Pos StorageSlotPos(int slot) {
    return {JewelryGame::StorageOrigin.x +
                slot % JewelryGame::StorageColumns * JewelryGame::StorageStep,
            JewelryGame::StorageOrigin.y +
                slot / JewelryGame::StorageColumns * JewelryGame::StorageStep};
}

std::vector<std::pair<int, std::string>> JewelryGame::List(Client& client) const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [slot, item] : BagOf(client).Items(Bag::EquipTab))
        if (isJewelry(item.picture)) out.emplace_back(slot, item.picture);
    return out;
}

std::string JewelryGame::TopName() const {
    static constexpr const char* names[] = {"safe box", "warehouse", "melting"};
    if (!panels.empty()) return names[static_cast<int>(panels.back())];
    return mail->TopName();
}

std::shared_ptr<JewelryGame> InstallJewelryGame(Client& client, std::shared_ptr<MailGame> mail,
                                                JewelryGame initial) {
    auto game = std::make_shared<JewelryGame>(std::move(initial));
    game->self = game;
    game->mail = std::move(mail);
    client.shared["jewelry"] = game;
    const std::weak_ptr<JewelryGame> weak = game;
    game->mail->extend = [weak](MailGame::View view, Screen& s, Client& c) {
        extend(weak, view, s, c);
    };
    game->mail->overlay = [weak](Client& c) {
        const GamePtr g = weak.lock();
        if (!g) return;
        if (std::ranges::find(g->mail->views, MailGame::View::BagPanel) == g->mail->views.end())
            g->bagShownAt.reset();
        for (std::size_t i = 0; i < g->panels.size(); ++i)
            c.Push(buildPanel(g->panels[i], g, c, i + 1 == g->panels.size()));
    };
    RenderMailGame(client, game->mail);
    return game;
}

}  // namespace simgame
