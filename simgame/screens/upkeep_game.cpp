#include "screens/upkeep_game.h"

#include "screens/frame.h"

namespace simgame {

namespace {

using View = UpkeepGame::View;
using GamePtr = std::shared_ptr<UpkeepGame>;
using Step = std::function<void(UpkeepGame&, Client&)>;

Rect around(int x, int y, int half = 8) {
    return {x - half, y - half, x + half, y + half};
}

Handler change(const GamePtr& game, Step f) {
    return [game, f = std::move(f)](Client& c) {
        // Rendering replaces the screen that holds this handler: work on copies only.
        const GamePtr g = game;
        const auto step = f;
        step(*g, c);
        RenderUpkeepGame(c, g);
    };
}
Handler change(const GamePtr& game, std::function<void(UpkeepGame&)> f) {
    return change(game, Step([f = std::move(f)](UpkeepGame& g, Client&) { f(g); }));
}

void later(UpkeepGame& g, Client& c, int ms, std::function<void(UpkeepGame&, Client&)> f) {
    c.After(ms, change(g.self.lock(), Step(std::move(f))));
}

void busy(UpkeepGame& g, Client& c, int ms) { g.busyUntil = c.Owner().Now() + ms; }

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
            s.OnClick(around(644, 567),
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
            s.ShowPicture("resources/close.bmp", 897, 32);
            s.OnClick({897, 32, 916, 51},
                      change(game,
                             [](UpkeepGame& g) {
                                 g.sellMode = false;
                                 pop(g);
                             }),
                      "close");
            s.OnClick(around(831, 124), opens(game, View::LockPrompt), "level-2 lock");
            s.OnClick(around(887, 234), change(game, [](UpkeepGame& g) { g.tab = Bag::EquipTab; }),
                      "first tab");
            s.OnClick(around(887, 362), change(game, [](UpkeepGame& g) { g.tab = Bag::PropTab; }),
                      "second tab");
            s.OnClick(around(589, 125),
                      change(game, Step([](UpkeepGame& g, Client& c) {
                                 later(g, c, g.askDelayMs,
                                       [](UpkeepGame& g, Client&) { push(g, View::TidyAsk); });
                             })),
                      "tidy");
            s.OnClick(around(829, 530),
                      change(game,
                             [](UpkeepGame& g) {
                                 g.sellMode = !g.sellMode;
                                 ++g.sellModeClicks;
                             }),
                      "sell mode");
            s.OnClick(around(899, 127),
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
                if (item->damage) s.ShowPicture("resources/s2伤害.bmp", 500, 300);
            }
            s.OnClick(around(430, 361), change(game, Step([](UpkeepGame& g, Client& c) {
                                                   if (auto sold = BagOf(c).Take(g.tab, g.asked))
                                                       g.sold.push_back(*sold);
                                                   g.asked = -1;
                                                   pop(g);
                                               })),
                      "sell");
            s.OnClick(around(579, 361),
                      change(game,
                             [](UpkeepGame& g) {
                                 g.asked = -1;
                                 pop(g);
                             }),
                      "keep");
            break;
        }
        case View::Warehouse:
            s.ShowText("仓库", 200, 40, "ffffff");
            s.ShowPicture("resources/close.bmp", 950, 20);
            s.OnClick({950, 20, 969, 39}, change(game, pop), "close");
            s.OnClick(around(915, 302), change(game, [](UpkeepGame& g) { g.tab = Bag::PropTab; }),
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
            s.OnClick({620, 420, 639, 439}, change(game, pop), "close");
            s.OnClick(around(497, 484), opens(game, View::PasswordDialog), "unlock");
            break;
        case View::PasswordDialog:
            s.ShowPicture("resources/解锁二级.bmp", 440, 220);
            s.ShowPicture("resources/close.bmp", 656, 96);
            s.OnClick({656, 96, 675, 115},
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
            s.OnClick(around(430, 395), change(game, Step(confirm)), "confirm");
            if (g.wrong > 0) s.ShowText("密码错误", 520, 330, "ff0000");
            break;
        case View::Unlocked:
            s.ShowText("解锁成功", 560, 200, "ffffff");
            // The open lock resembles the dialog's picture.
            s.ShowLookAlike("resources/解锁二级.bmp", 520, 200);
            s.OnClick(around(666, 106, 12), change(game, pop), "ok");
            break;
        case View::Stuck:
            s.ShowPicture("resources/close.bmp", 500, 300);
            s.OnClick({500, 300, 519, 319}, {}, "close that never works");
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
    }
    return "";
}

void RenderUpkeepGame(Client& client, const GamePtr& game) {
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
