#include "screens/battle_game.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "screens/frame.h"

namespace simgame {

namespace {

using View = BattleGame::View;
using Phase = BattleGame::Phase;
using GamePtr = std::shared_ptr<BattleGame>;
using Step = std::function<void(BattleGame&, Client&)>;

// The picker's buttons, as the game lays them out.
const std::map<std::string, Pos>& pickerButtons() {
    static const std::map<std::string, Pos> buttons = {
        {"血包", {805, 231}}, {"群血", {857, 231}}, {"引导", {909, 231}}, {"激怒", {961, 231}},
        {"隐身", {805, 285}}, {"群隐", {857, 285}}, {"飞机", {909, 285}}, {"冰", {961, 285}},
    };
    return buttons;
}

const char* const kEmptySlotPictures[3] = {"resources/房间z道具空.bmp", "resources/房间x道具空.bmp",
                                           "resources/房间c道具空.bmp"};

Handler change(const GamePtr& game, Step f) {
    return StateChange(game, std::move(f), RenderBattleGame);
}
Handler change(const GamePtr& game, std::function<void(BattleGame&)> f) {
    return change(game, Step([f = std::move(f)](BattleGame& g, Client&) { f(g); }));
}

void later(BattleGame& g, Client& c, int ms, Step f) {
    c.After(ms, change(g.self.lock(), std::move(f)));
}
void later(BattleGame& g, Client& c, int ms, std::function<void(BattleGame&)> f) {
    c.After(ms, change(g.self.lock(), std::move(f)));
}

// The view takes input `ms` from now on.
void loading(BattleGame& g, Client& c, View v, int ms) { g.readyAt[v] = c.Owner().Now() + ms; }

void startLater(BattleGame& g, Client& c, int ms) { g.startReadyAt = c.Owner().Now() + ms; }

void pushLater(BattleGame& g, Client& c, View v, int loadMs = 0) {
    later(g, c, g.panelDelayMs, Step([v, loadMs](BattleGame& g, Client& c) {
              g.views.push_back(v);
              loading(g, c, v, loadMs);
          }));
}
void pop(BattleGame& g) {
    if (g.views.size() > 1) g.views.pop_back();
}

// The character panel draws its HP figure a moment after the bag is shown.
void openBag(BattleGame& g, Client& c) {
    g.bagHpShown = false;
    pushLater(g, c, View::Bag);
    later(g, c, g.panelDelayMs + g.bagHpDelayMs, [](BattleGame& g) { g.bagHpShown = true; });
}

void bossTurn(BattleGame& g, Client& c);

// An own turn not fired or passed within its time goes to the boss.
void beginOwnTurn(BattleGame& g, Client& c) {
    g.phase = Phase::Own;
    ++g.ownTurns;
    g.dropLeft = g.droppedTaps;
    later(g, c, g.ownTurnLimitMs, Step([turn = g.ownTurns](BattleGame& g, Client& c) {
              if (g.phase != Phase::Own || g.ownTurns != turn || g.charging) return;
              ++g.turnsTimedOut;
              bossTurn(g, c);
          }));
}

void bossTurn(BattleGame& g, Client& c) {
    g.phase = Phase::Boss;
    later(g, c, g.bossTurnMs / 2, [](BattleGame& g) { g.fightHp -= g.bossHitHp; });
    if (g.maxOwnTurns > 0 && g.ownTurns - g.fightTurnsFrom >= g.maxOwnTurns) {
        g.views.back() = View::End;
        return;
    }
    if (g.fallsAfterTurns > 0 && g.ownTurns - g.fightTurnsFrom >= g.fallsAfterTurns)
        g.ownTurnsCome = false;
    if (!g.ownTurnsCome) return;
    later(g, c, g.bossTurnMs, Step([](BattleGame& g, Client& c) {
              if (g.phase == Phase::Boss && g.views.back() == View::Fight) beginOwnTurn(g, c);
          }));
}

void fire(BattleGame& g, Client& c) {
    g.charging = false;
    g.shots.back().up = c.Owner().Now();
    g.shots.back().angle = g.angle;
    g.phase = Phase::Flight;
    loading(g, c, View::Fight, g.landingMs);
    later(g, c, g.flightMs, Step([](BattleGame& g, Client& c) {
              if (static_cast<int>(g.shots.size() - g.fightShotsFrom) >= g.shotsToWin)
                  g.views.back() = View::End;
              else
                  bossTurn(g, c);
          }));
}

void itemKey(BattleGame& g, Client& c, const std::string& key) {
    const BattleGame::Key pressed{key, c.Owner().Now()};
    if (g.charging) return g.shots.back().items.push_back(pressed);
    if (g.phase == Phase::Own && key == "p") {
        ++g.passes;
        loading(g, c, View::Fight, g.landingMs);
        return bossTurn(g, c);
    }
    g.lateItems.push_back(pressed);
    c.Miss("item key " + key + " outside a charge");
}

void fightKeys(Screen& s, const GamePtr& game) {
    BattleGame& g = *game;
    const bool aiming = g.phase == Phase::Own;
    const bool flying = g.phase == Phase::Flight;
    if (!aiming && !flying) return;  // the boss's turn takes no keys
    for (const char* key : {"up", "down"}) {
        const int step = std::string_view(key) == "up" ? 1 : -1;
        s.OnKey(key, change(game, [step](BattleGame& g) {
                    if (g.dropLeft > 0) {
                        --g.dropLeft;
                        return;
                    }
                    g.angle = std::clamp(g.angle + step, 0, 90);
                }));
    }
    std::string items;
    for (char ch = '0'; ch <= '9'; ++ch) items += ch;
    for (char ch = 'a'; ch <= 'z'; ++ch) items += ch;
    for (char ch = 'A'; ch <= 'Z'; ++ch) items += ch;
    for (char ch : items) {
        const std::string key(1, ch);
        s.OnKey(key, change(game, Step([key](BattleGame& g, Client& c) { itemKey(g, c, key); })));
    }
    if (!aiming) return;
    for (const char* key : {"left", "right"}) {
        const std::string k = key;
        s.OnKey(k, change(game, Step([k](BattleGame& g, Client& c) {
                              g.facing = k == "left" ? -1 : 1;
                              g.keysHeld.push_back({k, c.Owner().Now()});
                          })));
    }
    s.OnKey("space", change(game, Step([](BattleGame& g, Client& c) {
                                if (g.charging) return c.Miss("space already down");
                                g.charging = true;
                                g.shots.push_back({c.Owner().Now(), -1, g.angle, g.facing, {}});
                            })));
}

// Key releases count wherever the key went down.
void releases(Screen& s, const GamePtr& game) {
    for (const char* key : {"left", "right"}) {
        const std::string k = key;
        s.OnKeyUp(k, change(game, Step([k](BattleGame& g, Client& c) {
                                auto held = std::find_if(
                                    g.keysHeld.begin(), g.keysHeld.end(),
                                    [&](const BattleGame::Key& h) { return h.key == k; });
                                if (held == g.keysHeld.end()) return;
                                const std::int64_t ms = c.Owner().Now() - held->at;
                                g.walks.push_back({k, ms});
                                // The marker moves a pixel for every 50 ms of walking.
                                g.markerAt.x += static_cast<int>((k == "left" ? -ms : ms) / 50);
                                g.keysHeld.erase(held);
                            })));
    }
    s.OnKeyUp("space", change(game, Step([](BattleGame& g, Client& c) {
                                  if (g.charging) fire(g, c);
                              })));
}

void fightScreen(Screen& s, const GamePtr& game) {
    BattleGame& g = *game;
    // The in-game mark sits in the bottom right corner.
    s.ShowPicture("resources/游戏内.bmp", 980, 580);
    // The boss's health banner where the end picture comes up.
    s.ShowPicture("resources/世界boss结束.bmp", 0, 0, 0.65);
    // The read-outs at the bottom left: the angle in black beside the wind in its own colour.
    s.ShowOcr({32, 560, 60, 576}, g.angleText ? *g.angleText : std::to_string(g.angle), "角度1.txt",
              "000000");
    // Beside the angle: the previous shot's angle to the left, the team's above, a dark grey
    // degree sign and a faint tick that only a lax reading takes for digits.
    s.ShowOcr({8, 560, 24, 576}, "45", "角度1.txt", "000000");
    s.ShowOcr({32, 540, 60, 554}, "50", "角度1.txt", "000000");
    s.ShowOcr({62, 560, 65, 576}, "°", "角度1.txt", "1a1a1a");
    s.ShowOcr({29, 558, 31, 578}, "1", "角度1.txt", "000000", 0.6);
    s.ShowOcr({70, 560, 100, 576}, "3.2", "风力字库.txt", "1860a0");
    s.ShowOcr({830, 580, 870, 595}, g.fightHpText ? *g.fightHpText : std::to_string(g.fightHp),
              "血量字库.txt", "ffffff");
    // The HP bar's other figures: the energy to the left, the boss's HP above, a light grey
    // unit and a faint tick inside.
    s.ShowOcr({800, 580, 820, 595}, "100", "血量字库.txt", "ffffff");
    s.ShowOcr({830, 560, 870, 575}, "88888", "血量字库.txt", "ffffff");
    s.ShowOcr({871, 580, 875, 595}, "7", "血量字库.txt", "e8e8e8");
    s.ShowOcr({826, 579, 829, 596}, "1", "血量字库.txt", "ffffff", 0.6);
    // The character's own arrow over its head on the field: a search outside the small map
    // finds it first. Arrows of the map's frame just left of it and above it, and inside it
    // arrows that only resemble the markers or are drawn in a near colour, all left of the
    // own marker.
    s.ShowPicture("resources/三角.bmp", 120, 300);
    for (const char* marker : {"resources/三角.bmp", "resources/三角2.bmp"}) {
        s.ShowPicture(marker, 730, 60);
        s.ShowPicture(marker, 760, 17);
        s.ShowLookAlike(marker, 752, 40);
        ShowNearColour(s, marker, 755, 50);
    }
    // The item bar in the bottom left corner, the pass button above the HP.
    if (g.phase == Phase::Own) {
        s.ShowPicture("resources/pass.bmp", 900, 520);
        s.ShowPicture("resources/prop6.bmp", 0, 584);
        s.ShowPicture(g.markerIsSecond ? "resources/三角2.bmp" : "resources/三角.bmp", g.markerAt.x,
                      g.markerAt.y);
    } else {
        s.ShowLookAlike("resources/pass.bmp", 900, 520);
        s.ShowLookAlike("resources/prop6.bmp", 0, 584);
        s.ShowLookAlike("resources/三角.bmp", g.markerAt.x, g.markerAt.y);
    }
    if (!g.ownTurnsCome) {
        s.ShowPicture("resources/close.bmp", 960, 10);
        s.OnClick(Around(960, 10), change(game, [](BattleGame& g) { g.views = {View::Main}; }),
                  "leave the fight");
    }
    // The boss's marker on the small map.
    s.ShowLookAlike("resources/三角.bmp", 930, 90);
    fightKeys(s, game);
}

Screen build(View view, const GamePtr& game) {
    BattleGame& g = *game;
    Screen s = GameScreen(ViewName(view));
    if (const auto ready = g.readyAt.find(view); ready != g.readyAt.end())
        s.AnimatingUntil(ready->second);
    releases(s, game);
    switch (view) {
        case View::Main:
            s.ShowLookAlike("resources/游戏内.bmp", 980, 580);
            s.ShowLookAlike("resources/世界boss图标.bmp", g.iconAt.x, g.iconAt.y);
            s.ShowLookAlike("resources/close.bmp", 968, 570);
            s.OnClick(Around(914, 560), change(game, Step([](BattleGame& g, Client& c) {
                                                  g.views.push_back(View::HallMenu);
                                                  loading(g, c, View::HallMenu, g.menuLoadMs);
                                              })),
                      "hall button");
            s.OnClick(
                Around(644, 567),
                change(game, Step(openBag)),
                "bag button");
            s.OnClick(Around(127, 67), change(game, Step([](BattleGame& g, Client& c) {
                                                  g.iconLoaded = false;
                                                  pushLater(g, c, View::Activities);
                                                  later(g, c, g.panelDelayMs + g.iconLoadMs,
                                                        [](BattleGame& g) { g.iconLoaded = true; });
                                              })),
                      "activities button");
            break;
        case View::HallMenu:
            s.OnClick(Around(780, 384), change(game, Step([](BattleGame& g, Client& c) {
                                                   later(g, c, g.panelDelayMs,
                                                         Step([](BattleGame& g, Client& c) {
                                                             if (g.views.back() != View::HallMenu)
                                                                 return;
                                                             g.views.back() = View::Hall;
                                                             loading(g, c, View::Hall,
                                                                     g.screenLoadMs);
                                                         }));
                                               })),
                      "game hall");
            break;
        // The screens' marks sit at the edges: the hall's top left, the room's top right,
        // the world-boss screen's bottom left.
        case View::Hall:
            s.ShowPicture("resources/游戏大厅.bmp", 0, 0);
            s.ShowLookAlike("resources/邀请.bmp", 984, 20);
            s.ShowLookAlike("resources/公会俱乐部.bmp", 40, 20);
            s.OnClick(Around(710, 500), change(game, Step([](BattleGame& g, Client& c) {
                                                  pushLater(g, c, View::Room, g.screenLoadMs);
                                              })),
                      "create room");
            s.OnClick(
                Around(644, 567),
                change(game, Step(openBag)),
                "bag button");
            s.OnClick(Around(965, 570), change(game, Step([](BattleGame& g, Client& c) {
                                                   later(g, c, g.panelDelayMs, [](BattleGame& g) {
                                                       if (g.views.back() == View::Hall)
                                                           g.views.back() = View::Club;
                                                   });
                                               })),
                      "leave the hall");
            break;
        case View::Room:
            s.ShowPicture("resources/邀请.bmp", 984, 20);
            s.ShowLookAlike("resources/游戏大厅.bmp", 0, 0);
            for (std::size_t i = 0; i < 3; ++i) {
                const Pos at = RoomSlotAt[i];
                // A filled slot keeps the slot's frame: it resembles the empty picture more
                // than the template's own look-alikes do.
                if (g.roomSlots[i].empty())
                    s.ShowPicture(kEmptySlotPictures[i], at.x, at.y);
                else
                    s.ShowPicture(kEmptySlotPictures[i], at.x, at.y, 0.75);
                s.OnClick(Around(at.x + 8, at.y + 8),
                          change(game,
                                 [i](BattleGame& g) {
                                     if (!g.roomSlots[i].empty()) ++g.slotClears;
                                     g.roomSlots[i].clear();
                                 }),
                          fmt::format("item slot {}", "zxc"[i]));
            }
            for (const auto& [name, at] : pickerButtons()) {
                s.OnClick(Around(at.x, at.y),
                          change(game, Step([item = name](BattleGame& g, Client& c) {
                                     later(g, c, g.fillDelayMs,
                                           Step([item](BattleGame& g, Client& c) {
                                               for (auto& slot : g.roomSlots)
                                                   if (slot.empty()) {
                                                       slot = item;
                                                       return;
                                                   }
                                               c.Miss("no empty item slot for " + item);
                                           }));
                                 })),
                          "picker " + name);
            }
            s.OnClick(
                Around(644, 567),
                change(game, Step(openBag)),
                "bag button");
            s.OnClick(Around(965, 570), change(game, Step([](BattleGame& g, Client& c) {
                                                  later(g, c, g.panelDelayMs, [](BattleGame& g) {
                                                      if (g.views.back() == View::Room) pop(g);
                                                  });
                                              })),
                      "leave the room");
            break;
        case View::Bag:
            s.ShowPicture("resources/背包内.bmp", 300, 100);
            s.ShowPicture("resources/close.bmp", 880, 40);
            s.OnClick(Around(880, 40), change(game, pop), "close");
            // The panel's HP in pale yellow, its attack beside it in the same colour.
            if (g.bagHpShown)
                s.ShowOcr({405, 499, 460, 509},
                          g.panelHpText ? *g.panelHpText : std::to_string(g.panelHp),
                          "面板血量字库.txt", "fff4ba");
            // The attack beside it in the same colour, the level to the left, the title above,
            // a near-colour unit and a faint tick inside.
            s.ShowOcr({470, 499, 500, 509}, "820", "面板血量字库.txt", "fff4ba");
            s.ShowOcr({380, 499, 398, 509}, "60", "面板血量字库.txt", "fff4ba");
            s.ShowOcr({405, 484, 460, 494}, "3000", "面板血量字库.txt", "fff4ba");
            s.ShowOcr({461, 499, 466, 509}, "5", "面板血量字库.txt", "eee4aa");
            s.ShowOcr({403, 498, 404, 510}, "1", "面板血量字库.txt", "fff4ba", 0.6);
            break;
        case View::Club:
            s.ShowPicture("resources/公会俱乐部.bmp", 40, 20);
            s.ShowLookAlike("resources/游戏大厅.bmp", 0, 0);
            s.ShowPicture("resources/close.bmp", 960, 10);
            s.OnClick(Around(960, 10), change(game, pop), "close");
            s.OnClick(
                Around(644, 567),
                change(game, Step(openBag)),
                "bag button");
            break;
        case View::Activities:
            s.ShowPicture("resources/close.bmp", 700, 100);
            s.OnClick(Around(700, 100), change(game, pop), "close");
            // Other activities' icons, left of the world boss's: one that resembles it and
            // one drawn in a near colour.
            s.ShowLookAlike("resources/世界boss图标.bmp", 200, 0);
            ShowNearColour(s, "resources/世界boss图标.bmp", 300, 0);
            if (g.iconShown && g.iconLoaded) {
                s.ShowPicture("resources/世界boss图标.bmp", g.iconAt.x, g.iconAt.y);
                s.OnClick(Around(g.iconAt.x + 5, g.iconAt.y + 5),
                          change(game, Step([](BattleGame& g, Client& c) {
                                     later(g, c, g.panelDelayMs, Step([](BattleGame& g,
                                                                          Client& c) {
                                               g.views.push_back(View::BossScreen);
                                               startLater(g, c, g.startReadyMs);
                                           }));
                                 })),
                          "world-boss icon");
            }
            break;
        case View::BossScreen:
            s.ShowPicture("resources/世界boss界面.bmp", 20, 584);
            // The shop's banner where the recharge prompt comes up.
            s.ShowPicture("resources/立即充值.bmp", 0, 0, 0.75);
            s.ShowPicture("resources/close.bmp", 900, 30);
            s.OnClick(Around(900, 30), change(game, pop), "close");
            s.OnClick(Around(197, 492), change(game, Step([](BattleGame& g, Client& c) {
                                                  g.views.push_back(View::BuyConfirm);
                                                  loading(g, c, View::BuyConfirm, g.buyLoadMs);
                                              })),
                      "buy");
            s.OnClick(Around(316, 505), change(game, Step([](BattleGame& g, Client& c) {
                                                   if (c.Owner().Now() < g.startReadyAt)
                                                       return c.Miss("start button not ready");
                                                   g.views = {View::Main, View::Fight};
                                                   g.phase = Phase::Loading;
                                                   g.charging = false;
                                                   ++g.fights;
                                                   g.fightShotsFrom = g.shots.size();
                                                   g.fightTurnsFrom = g.ownTurns;
                                                   later(g, c, g.fightLoadMs,
                                                         Step([](BattleGame& g, Client& c) {
                                                             if (g.phase != Phase::Loading) return;
                                                             if (g.ownTurnsCome)
                                                                 beginOwnTurn(g, c);
                                                             else
                                                                 g.phase = Phase::Boss;
                                                         }));
                                               })),
                      "start the fight");
            break;
        case View::BuyConfirm:
            s.OnClick(Around(501, 338),
                      change(game, Step([](BattleGame& g, Client& c) {
                                 if (g.coinsEnough) {
                                     ++g.purchases;
                                     pop(g);
                                     // Asked again once the purchase has gone through.
                                     startLater(g, c, 500 + g.startReadyMs);
                                     return;
                                 }
                                 later(g, c, g.rechargeDelayMs, [](BattleGame& g) {
                                     if (g.views.back() != View::BuyConfirm) return;
                                     ++g.rechargePrompts;
                                     g.views.back() = View::Recharge;
                                 });
                             })),
                      "confirm purchase");
            break;
        case View::Recharge:
            s.ShowPicture("resources/立即充值.bmp", 0, 0);
            s.OnClick(Around(566, 339), change(game, Step([](BattleGame& g, Client& c) {
                                                  pop(g);
                                                  startLater(g, c, g.startReadyMs);
                                              })),
                      "not now");
            break;
        case View::Fight:
            fightScreen(s, game);
            break;
        case View::End:
            s.ShowPicture("resources/世界boss结束.bmp", 0, 0);
            s.ShowPicture("resources/close.bmp", 600, 250);
            s.OnClick(Around(600, 250), change(game, pop), "close");
            break;
    }
    return s;
}

}  // namespace

std::string BattleGame::TopName() const {
    return views.empty() ? std::string() : ViewName(views.back());
}

const char* ViewName(BattleGame::View view) {
    switch (view) {
        case View::Main:
            return "main";
        case View::HallMenu:
            return "hall menu";
        case View::Hall:
            return "hall";
        case View::Room:
            return "room";
        case View::Bag:
            return "bag";
        case View::Club:
            return "club";
        case View::Activities:
            return "activities";
        case View::BossScreen:
            return "world boss";
        case View::BuyConfirm:
            return "buy confirm";
        case View::Recharge:
            return "recharge";
        case View::Fight:
            return "fight";
        case View::End:
            return "end";
    }
    return "";
}

void RenderBattleGame(Client& client, const GamePtr& game) {
    while (client.Depth() > 0) client.Pop();
    for (View view : game->views) client.Push(build(view, game));
}

std::shared_ptr<BattleGame> InstallBattleGame(Client& client, BattleGame initial) {
    auto game = std::make_shared<BattleGame>(std::move(initial));
    game->self = game;
    RenderBattleGame(client, game);
    return game;
}

}  // namespace simgame
