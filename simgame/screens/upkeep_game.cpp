#include "screens/upkeep_game.h"

#include <algorithm>
#include <initializer_list>

#include "screens/frame.h"

namespace simgame {

namespace {

using View = UpkeepGame::View;
using GamePtr = std::shared_ptr<UpkeepGame>;
using Step = std::function<void(UpkeepGame&, Client&)>;

Handler change(const GamePtr& game, Step f) {
    return StateChange(game, std::move(f), RenderUpkeepGame);
}
Handler change(const GamePtr& game, std::function<void(UpkeepGame&)> f) {
    return change(game, Step([f = std::move(f)](UpkeepGame& g, Client&) { f(g); }));
}

void later(UpkeepGame& g, Client& c, int ms, std::function<void(UpkeepGame&, Client&)> f) {
    c.After(ms, change(g.self.lock(), Step(std::move(f))));
}

void busy(UpkeepGame& g, Client& c, int ms) {
    g.busyUntil = c.Owner().Now() + ms;
}

void push(UpkeepGame& g, View v) {
    g.views.push_back(v);
    g.busyUntil = 0;
}
void pop(UpkeepGame& g) {
    if (g.views.size() > 1) g.views.pop_back();
    g.busyUntil = 0;
}
// Opens `v` a moment after the click.
Handler opens(const GamePtr& game, View v) {
    return change(game, Step([v](UpkeepGame& g, Client& c) {
                      later(g, c, g.panelDelayMs, [v](UpkeepGame& g, Client&) { push(g, v); });
                  }));
}

void confirm(UpkeepGame& g, Client& c) {
    ++g.confirms;
    later(g, c, g.answerDelayMs, [](UpkeepGame& g, Client& c) {
        if (g.views.back() != View::PasswordDialog) return;
        if (c.FieldValue(PasswordField) == g.password) {
            g.unlocked = true;
            pop(g);  // the dialog
            pop(g);  // the prompt
            push(g, View::Unlocked);
        } else {
            ++g.wrong;
        }
    });
}

// What 背包整理 searches with the colour deviation `deviation`: an item of each list in a
// colour further off than that inside the bag's half of the screen, and a real one just left
// of it (the character's panel, the warehouse's own shelf).
void showBagDecoys(Screen& s, std::initializer_list<const char*> names, int deviation) {
    int i = 0;
    for (const char* name : names) {
        const std::string file = std::string("resources/mail/") + name + ".bmp";
        ShowNearColour(s, file, 560 + 40 * i, 480, deviation + 0x20);
        s.ShowPicture(file, 500, 160 + 40 * i);
        ++i;
    }
}

bool isRed(const std::string& picture) {
    for (const char* p : {"s3fang", "s3sanjiao", "s3yuan", "lv3fang", "lv3sanjiao", "lv3yuan"})
        if (picture == std::string("resources/") + p + ".bmp") return true;
    return false;
}
bool isBlue(const std::string& picture) {
    for (const char* p : {"s2fang", "s2sanjiao", "lv2fang", "lv2sanjiao", "lv2yuan"})
        if (picture == std::string("resources/") + p + ".bmp") return true;
    return false;
}

// A double-click on a bag item in the refining panel puts one piece into the slots.
void place(UpkeepGame& g, Client& c, int slot) {
    if (g.infoOpen) {
        g.infoOpen = false;  // this double-click only closes the information
        return;
    }
    if (c.Owner().Now() < g.refiningUntil) return c.Miss("still refining");
    Bag& bag = BagOf(c);
    const auto& item = bag.At(g.tab, slot);
    if (!item) return c.Miss("empty bag slot");
    const bool red = isRed(item->picture);
    if (!red && !isBlue(item->picture)) return c.Miss("cannot be refined");
    if (g.placed.size() >= 4) return c.Miss("refining slots full");
    busy(g, c, g.placeMs);
    if (g.placings++ == g.failPlacing) {
        g.infoOpen = true;
        return;
    }
    g.placed.push_back({*bag.Take(g.tab, slot, 1), red, false, false});
}

void feed(UpkeepGame& g, Client& c) {
    for (std::size_t i = 0; i < g.placed.size(); ++i)
        if (g.placed[i].red && !g.placed[i].feeding) {
            g.placed[i].feeding = true;
            --g.stones;
            later(g, c, g.feedMs, [i](UpkeepGame& g, Client&) {
                if (i < g.placed.size() && g.placed[i].feeding) g.placed[i].fed = true;
            });
            return;
        }
    c.Miss("no bead waits for a stone");
}

// Where the label of the bead in refining slot i is drawn: spread to the slots area's edges.
Pos labelAt(std::size_t i) {
    static constexpr Pos at[4] = {{170, 170}, {420, 395}, {170, 395}, {420, 170}};
    return at[i % 4];
}

// Two fed level-3 beads or four blue ones.
bool ready(const UpkeepGame& g) {
    int red = 0, blue = 0;
    for (const auto& p : g.placed) {
        if (p.red && !p.fed) return false;
        ++(p.red ? red : blue);
    }
    return (red == 2 && blue == 0) || (red == 0 && blue == 4);
}

void refine(UpkeepGame& g, Client& c) {
    if (g.gold < g.refineCost) {
        g.views.back() = View::GoldShort;
        busy(g, c, g.noticeMs);
        return;
    }
    g.gold -= g.refineCost;
    std::vector<std::string> pictures;
    for (const auto& p : g.placed) pictures.push_back(p.item.picture);
    g.refined.push_back(std::move(pictures));
    g.placed.clear();
    bool damage = false;
    if (!g.damages.empty()) {
        damage = g.damages.front();
        g.damages.pop_front();
    }
    g.refiningUntil = c.Owner().Now() + g.refineMs;
    later(g, c, g.refineMs, [damage](UpkeepGame&, Client& c) {
        Bag& bag = BagOf(c);
        // Each new bead in a slot of its own.
        for (int slot = 0; slot < bag.capacity[Bag::PropTab]; ++slot)
            if (!bag.At(Bag::PropTab, slot)) {
                bag.Set(Bag::PropTab, slot, BagItem{"resources/s2yuan.bmp", 1, damage});
                return;
            }
    });
    g.views.back() = View::RefineDone;
    busy(g, c, g.noticeMs);
}

// A click on a bag slot in sell mode asks whether to sell its item.
void askToSell(UpkeepGame& g, Client& c, int slot) {
    if (!g.sellMode) return c.Miss("not in sell mode");
    if (g.Locked()) return c.Miss("the bag is locked");
    if (!BagOf(c).At(g.tab, slot)) return c.Miss("nothing to sell there");
    later(g, c, g.askDelayMs, [slot](UpkeepGame& g, Client&) {
        g.asked = slot;
        push(g, View::SellAsk);
    });
}

Screen build(View view, const GamePtr& game, Client& client, bool top) {
    UpkeepGame& g = *game;
    Bag& bag = BagOf(client);
    Screen s = GameScreen(ViewName(view));
    if (top) s.AnimatingUntil(g.busyUntil);
    switch (view) {
        case View::Main:
            s.ShowLookAlike("resources/close.bmp", 968, 570);
            if (g.openMail)
                s.OnClick(
                    Around(704, 568),
                    [game](Client& c) {
                        // The mail screens take the window over from here.
                        const GamePtr g = game;
                        g->handedOver = true;
                        const auto open = g->openMail;
                        open(c);
                    },
                    "mail button");
            s.OnClick(Around(644, 567),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 later(g, c, g.panelDelayMs, [](UpkeepGame& g, Client& c) {
                                     g.tab = Bag::EquipTab;
                                     push(g, View::Bag);
                                     g.lockIconShown = false;
                                     later(g, c, g.lockIconMs, [](UpkeepGame& g, Client&) {
                                         g.lockIconShown = true;
                                     });
                                 });
                             })),
                      "bag button");
            break;
        case View::Bag:
            s.ShowPicture("resources/背包内.bmp", 300, 100);
            // The character panel's title, at the far right of the bag's tabs.
            s.ShowPicture("resources/个人资料界面.bmp", 740, 100);
            // The lock icon resembles the dialog's picture.
            s.ShowLookAlike("resources/解锁二级.bmp", 823, 140);
            s.ShowLookAlike("resources/精炼界面.bmp", 150, 80);
            s.ShowLookAlike("resources/s2yuan.bmp", 60, 520);
            ShowNearColour(s, "resources/s2yuan.bmp", 120, 560, 0x30);
            showBagDecoys(s, {"BZ2_6", "BZ1_6", "合1_1", "BZ3_6"}, 0x10);
            s.ShowPicture("resources/close.bmp", 897, 36);
            OnClickAt(s, {{897, 36}, {907, 42}, {905, 53}},
                      change(game,
                             Step([](UpkeepGame& g, Client& c) {
                                 g.sellMode = false;
                                 pop(g);
                                 busy(g, c, g.closeMs);  // the main page redraws
                             })),
                      "close");
            s.OnClick(Around(702, 124),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 later(g, c, g.panelDelayMs, [](UpkeepGame& g, Client&) {
                                     g.tab = Bag::EquipTab;
                                     push(g, View::Refine);
                                 });
                             })),
                      "refine");
            if (g.lockIconShown)
                s.OnClick(Around(831, 124), opens(game, View::LockPrompt), "level-2 lock");
            s.OnClick(Around(887, 234), change(game, [](UpkeepGame& g) { g.tab = Bag::EquipTab; }),
                      "first tab");
            s.OnClick(Around(887, 362), change(game, Step([](UpkeepGame& g, Client& c) {
                                 // The other tab takes input a moment after the click, and
                                 // draws its items a little later.
                                 if (g.tab != Bag::PropTab) {
                                     busy(g, c, g.tabSwitchMs);
                                     g.tabItemsAt = c.Owner().Now() + g.tabItemsMs;
                                     later(g, c, g.tabItemsMs, [](UpkeepGame&, Client&) {});
                                 }
                                 g.tab = Bag::PropTab;
                             })),
                      "second tab");
            s.OnClick(Around(589, 125),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 later(g, c, g.tidyAskMs,
                                       [](UpkeepGame& g, Client&) { push(g, View::TidyAsk); });
                             })),
                      "tidy");
            s.OnClick(Around(829, 530),
                      change(game,
                             Step([](UpkeepGame& g, Client& c) {
                                 g.sellMode = !g.sellMode;
                                 ++g.sellModeClicks;
                                 busy(g, c, g.answerDelayMs);
                             })),
                      "sell mode");
            s.OnClick(Around(899, 127),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 busy(g, c, g.warehouseLoadMs);
                                 later(g, c, g.warehouseLoadMs, [](UpkeepGame& g, Client&) {
                                     g.tab = Bag::EquipTab;
                                     push(g, View::Warehouse);
                                 });
                             })),
                      "warehouse");
            if (g.sellMode) s.ShowText("出售", 815, 500, "ffd700");
            if (client.Owner().Now() >= g.tabItemsAt) bag.Show(s, g.tab);
            for (int slot = 0; slot < Bag::Slots; ++slot)
                s.OnClick(
                    Bag::SlotArea(slot),
                    change(game, Step([slot](UpkeepGame& g, Client& c) { askToSell(g, c, slot); })),
                    "slot " + std::to_string(slot));
            break;
        case View::TidyAsk:
            s.ShowText("整理背包", 450, 250, "ffffff");
            s.OnKey("enter", change(game, Step([](UpkeepGame& g, Client& c) {
                                        BagOf(c).Tidy(g.tab);
                                        ++g.tidies[g.tab];
                                        pop(g);
                                        busy(g, c, g.tidyMs[g.tab]);
                                    })));
            break;
        case View::SellAsk: {
            const auto& item = bag.At(g.tab, g.asked);
            if (item) {
                s.ShowPicture(item->picture, 470, 280);
                if (item->damage)
                    s.ShowPicture("resources/s2伤害.bmp", 500, 300);
                else
                    s.ShowLookAlike("resources/s2伤害.bmp", 500, 300);
            }
            s.OnClick(Around(430, 361), change(game, Step([](UpkeepGame& g, Client& c) {
                                                   if (auto sold = BagOf(c).Take(g.tab, g.asked))
                                                       g.sold.push_back(*sold);
                                                   g.asked = -1;
                                                   pop(g);
                                                   busy(g, c, g.answerDelayMs);
                                               })),
                      "sell");
            s.OnClick(Around(579, 361), change(game, Step([](UpkeepGame& g, Client& c) {
                                                   g.asked = -1;
                                                   pop(g);
                                                   busy(g, c, g.answerDelayMs);
                                               })),
                      "keep");
            break;
        }
        case View::Warehouse:
            s.ShowText("仓库", 200, 40, "ffffff");
            showBagDecoys(s, {"强化石3", "合4_2", "改名卡"}, 0x15);
            s.ShowPicture("resources/close.bmp", 950, 20);
            s.OnClick(Around(950, 20), change(game, pop), "close");
            s.OnClick(Around(915, 302), change(game, [](UpkeepGame& g) { g.tab = Bag::PropTab; }),
                      "bag's second tab");
            bag.Show(s, g.tab);
            for (int slot = 0; slot < Bag::Slots; ++slot)
                s.OnDoubleClick(Bag::SlotArea(slot),
                                change(game, Step([slot](UpkeepGame& g, Client& c) {
                                           if (g.Locked()) return c.Miss("the bag is locked");
                                           if (auto item = BagOf(c).Take(g.tab, slot))
                                               g.stored.push_back(*item);
                                           else
                                               c.Miss("nothing to store there");
                                       })),
                                "slot " + std::to_string(slot));
            break;
        case View::LockPrompt:
            s.ShowPicture("resources/close.bmp", 620, 420);
            s.OnClick(Around(620, 420), change(game, pop), "close");
            s.OnClick(Around(497, 484), opens(game, View::PasswordDialog), "unlock");
            break;
        case View::PasswordDialog:
            s.ShowPicture("resources/解锁二级.bmp", 440, 220);
            s.ShowPicture("resources/close.bmp", 656, 96);
            OnClickAt(s, {{656, 96}, {666, 106}},
                      change(game,
                             Step([](UpkeepGame& g, Client& c) {
                                 pop(g);  // the dialog
                                 pop(g);  // the prompt
                                 busy(g, c, g.closeMs);
                             })),
                      "close");
            s.AddField(PasswordField, {540, 290, 660, 310});
            s.OnDoubleClick({540, 290, 660, 310}, change(game, Step([](UpkeepGame&, Client& c) {
                                                             // Selected: the next text typed
                                                             // replaces it.
                                                             c.SetFieldValue(PasswordField, "");
                                                         })),
                            "select the password");
            s.OnClick(Around(430, 395), change(game, Step(confirm)), "confirm");
            if (g.wrong > 0) s.ShowText("密码错误", 520, 330, "ff0000");
            break;
        case View::Unlocked:
            s.ShowText("解锁成功", 560, 200, "ffffff");
            // The open lock resembles the dialog's picture.
            s.ShowLookAlike("resources/解锁二级.bmp", 520, 200);
            s.OnClick(Around(666, 106), change(game, Step([](UpkeepGame& g, Client& c) {
                                                   pop(g);
                                                   busy(g, c, g.closeMs);
                                               })),
                      "ok");
            break;
        case View::Refine:
            s.ShowPicture("resources/精炼界面.bmp", 150, 80);
            // The character's gem sockets, a stone on the anvil and a price label resemble
            // what the chore looks for.
            s.ShowLookAlike("resources/s3fang.bmp", 60, 520);
            s.ShowLookAlike("resources/lv2yuan.bmp", 90, 520);
            s.ShowLookAlike("resources/shengshi1.bmp", 120, 520);
            s.ShowLookAlike("resources/金币不足.bmp", 150, 520);
            // Beads and a stone of the character's sockets in a near colour.
            ShowNearColour(s, "resources/s3fang.bmp", 200, 520, 0x30);
            ShowNearColour(s, "resources/lv2fang.bmp", 230, 520, 0x30);
            ShowNearColour(s, "resources/shengshi1.bmp", 260, 520, 0x40);
            s.ShowPicture("resources/close.bmp", 897, 36);
            OnClickAt(s, {{897, 36}, {907, 42}, {905, 53}},
                      change(game,
                             [](UpkeepGame& g) {
                                 pop(g);
                                 g.tab = Bag::EquipTab;  // the bag comes back on its first tab
                             }),
                      "close");
            s.OnClick(Around(887, 234), change(game, [](UpkeepGame& g) {
                          if (++g.stoneLooks == g.restockAtLook) g.stones += g.restock;
                      }),
                      "holy stones");
            s.OnClick(Around(887, 362), change(game, Step([](UpkeepGame& g, Client& c) {
                                                   busy(g, c, g.beadTabMs);
                                                   later(g, c, g.beadTabMs,
                                                         [](UpkeepGame& g, Client&) {
                                                             g.tab = Bag::PropTab;
                                                         });
                                               })),
                      "beads");
            // A heading in another colour inside the slots' area: never a waiting bead; and
            // labels of the character panel just outside it.
            s.ShowText("品", 300, 390, "ffffff");
            s.ShowText("品", 130, 200, WaitingColor);
            s.ShowText("品", 200, 130, WaitingColor);
            for (std::size_t i = 0; i < g.placed.size(); ++i)
                if (g.placed[i].red && !g.placed[i].fed) {
                    const Pos at = labelAt(i);
                    s.ShowText("品", at.x, at.y, WaitingColor);
                }
            if (g.infoOpen)
                for (int line = 0; line < 3; ++line)
                    s.ShowText("品", 260, 250 + 20 * line, WaitingColor);
            for (int i = 0; i < std::min(g.stones, StoneTraySize); ++i) {
                const Pos at = StoneAt(i);
                s.ShowPicture("resources/shengshi1.bmp", at.x, at.y);
                s.OnDoubleClick({at.x, at.y, at.x + 15, at.y + 15},
                                change(game, Step([](UpkeepGame& g, Client& c) { feed(g, c); })),
                                "holy stone");
            }
            s.OnClick(Around(303, 468),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 if (g.placed.empty() || c.Owner().Now() < g.refiningUntil) return;
                                 if (!ready(g)) {
                                     ++g.refusals;
                                     return;
                                 }
                                 push(g, View::RefineConfirm);
                                 busy(g, c, g.noticeMs);
                             })),
                      "refine");
            bag.Show(s, g.tab);
            for (int slot = 0; slot < Bag::Slots; ++slot)
                s.OnDoubleClick(
                    Bag::SlotArea(slot),
                    change(game, Step([slot](UpkeepGame& g, Client& c) { place(g, c, slot); })),
                    "slot " + std::to_string(slot));
            break;
        case View::RefineConfirm:
            s.ShowText("确定精炼", 260, 430, "ffffff");
            s.OnClick(Around(303, 468), change(game, Step(refine)), "confirm");
            break;
        case View::RefineDone:
            s.ShowText("精炼成功", 260, 430, "ffffff");
            s.OnClick(Around(303, 468),
                      change(game, [](UpkeepGame& g) { g.views.back() = View::RefineGain; }), "ok");
            break;
        case View::RefineGain:
            s.ShowText("获得物品", 260, 430, "ffffff");
            s.OnClick(Around(303, 468), change(game, pop), "ok");
            break;
        case View::GoldShort:
            s.ShowPicture("resources/金币不足.bmp", 420, 250);
            // Behind the notice the refine button stays where it was.
            s.OnClick(Around(303, 468), {}, "refine, behind the notice");
            break;
        case View::Stuck:
            s.ShowPicture("resources/close.bmp", 500, 300);
            s.OnClick(Around(500, 300), {}, "close that never works");
            break;
    }
    return s;
}

}  // namespace

std::string UpkeepGame::TopName() const {
    return views.empty() ? std::string() : ViewName(views.back());
}

const char* ViewName(UpkeepGame::View view) {
    switch (view) {
        case View::Main:
            return "main";
        case View::Bag:
            return "bag";
        case View::TidyAsk:
            return "tidy ask";
        case View::SellAsk:
            return "sell ask";
        case View::Warehouse:
            return "warehouse";
        case View::LockPrompt:
            return "lock prompt";
        case View::PasswordDialog:
            return "password dialog";
        case View::Unlocked:
            return "unlocked";
        case View::Stuck:
            return "stuck";
        case View::Refine:
            return "refine";
        case View::RefineConfirm:
            return "refine confirm";
        case View::GoldShort:
            return "gold short";
        case View::RefineDone:
            return "refine done";
        case View::RefineGain:
            return "refine gain";
    }
    return "";
}

Pos StoneAt(int i) {
    return {480, 160 + 30 * i};
}

void RenderUpkeepGame(Client& client, const GamePtr& game) {
    if (game->handedOver) return;
    while (client.Depth() > 0) client.Pop();
    for (std::size_t i = 0; i < game->views.size(); ++i)
        client.Push(build(game->views[i], game, client, i + 1 == game->views.size()));
}

std::shared_ptr<UpkeepGame> InstallUpkeepGame(Client& client, UpkeepGame initial) {
    auto game = std::make_shared<UpkeepGame>(std::move(initial));
    game->self = game;
    RenderUpkeepGame(client, game);
    return game;
}

}  // namespace simgame
