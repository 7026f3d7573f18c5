#include "screens/upkeep_game.h"

#include <algorithm>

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
    if (c.Owner().Now() < g.refiningUntil) return c.Miss("still refining");
    Bag& bag = BagOf(c);
    const auto& item = bag.At(g.tab, slot);
    if (!item) return c.Miss("empty bag slot");
    const bool red = isRed(item->picture);
    if (!red && !isBlue(item->picture)) return c.Miss("cannot be refined");
    if (g.placed.size() >= 4) return c.Miss("refining slots full");
    g.placed.push_back({*bag.Take(g.tab, slot, 1), red, false});
}

void feed(UpkeepGame& g, Client& c) {
    for (auto& p : g.placed)
        if (p.red && !p.fed) {
            p.fed = true;
            --g.stones;
            return;
        }
    c.Miss("no bead waits for a stone");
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
}

// A click on a bag slot in sell mode asks whether to sell its item.
void askToSell(UpkeepGame& g, Client& c, int slot) {
    if (!g.sellMode) return c.Miss("not in sell mode");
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
                                 later(g, c, g.panelDelayMs, [](UpkeepGame& g, Client&) {
                                     g.tab = Bag::EquipTab;
                                     push(g, View::Bag);
                                 });
                             })),
                      "bag button");
            break;
        case View::Bag:
            s.ShowPicture("resources/背包内.bmp", 300, 100);
            s.ShowPicture("resources/个人资料界面.bmp", 100, 100);
            // The lock icon resembles the dialog's picture.
            s.ShowLookAlike("resources/解锁二级.bmp", 823, 140);
            s.ShowLookAlike("resources/精炼界面.bmp", 150, 80);
            s.ShowLookAlike("resources/s2yuan.bmp", 60, 520);
            s.ShowPicture("resources/close.bmp", 897, 36);
            OnClickAt(s, {{897, 36}, {907, 42}, {905, 53}},
                      change(game,
                             [](UpkeepGame& g) {
                                 g.sellMode = false;
                                 pop(g);
                             }),
                      "close");
            s.OnClick(Around(702, 124),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 later(g, c, g.panelDelayMs, [](UpkeepGame& g, Client&) {
                                     g.tab = Bag::EquipTab;
                                     push(g, View::Refine);
                                 });
                             })),
                      "refine");
            s.OnClick(Around(831, 124), opens(game, View::LockPrompt), "level-2 lock");
            s.OnClick(Around(887, 234), change(game, [](UpkeepGame& g) { g.tab = Bag::EquipTab; }),
                      "first tab");
            s.OnClick(Around(887, 362), change(game, Step([](UpkeepGame& g, Client& c) {
                                 // The other tab's items are drawn a moment after the click.
                                 if (g.tab != Bag::PropTab) busy(g, c, g.tabSwitchMs);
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
            bag.Show(s, g.tab);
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
            s.ShowPicture("resources/close.bmp", 950, 20);
            s.OnClick(Around(950, 20), change(game, pop), "close");
            s.OnClick(Around(915, 302), change(game, [](UpkeepGame& g) { g.tab = Bag::PropTab; }),
                      "bag's second tab");
            bag.Show(s, g.tab);
            for (int slot = 0; slot < Bag::Slots; ++slot)
                s.OnDoubleClick(Bag::SlotArea(slot),
                                change(game, Step([slot](UpkeepGame& g, Client& c) {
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
                             [](UpkeepGame& g) {
                                 pop(g);  // the dialog
                                 pop(g);  // the prompt
                             }),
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
            s.OnClick(Around(666, 106), change(game, pop), "ok");
            break;
        case View::Refine:
            s.ShowPicture("resources/精炼界面.bmp", 150, 80);
            // The character's gem sockets, a stone on the anvil and a price label resemble
            // what the chore looks for.
            s.ShowLookAlike("resources/s3fang.bmp", 60, 520);
            s.ShowLookAlike("resources/lv2yuan.bmp", 90, 520);
            s.ShowLookAlike("resources/shengshi1.bmp", 120, 520);
            s.ShowLookAlike("resources/金币不足.bmp", 150, 520);
            s.ShowPicture("resources/close.bmp", 897, 36);
            OnClickAt(s, {{897, 36}, {907, 42}, {905, 53}}, change(game, pop), "close");
            s.OnClick(Around(887, 234), {}, "holy stones");
            s.OnClick(Around(887, 362), change(game, [](UpkeepGame& g) { g.tab = Bag::PropTab; }),
                      "beads");
            // A heading in another colour inside the slots' area: never a waiting bead.
            s.ShowText("品", 300, 390, "ffffff");
            for (std::size_t i = 0; i < g.placed.size(); ++i)
                if (g.placed[i].red && !g.placed[i].fed)
                    s.ShowText("品", 180 + 70 * static_cast<int>(i), 200, WaitingColor);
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
