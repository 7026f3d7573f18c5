#include "screens/card_game.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "screens/frame.h"

namespace simgame {

namespace {

using View = CardGame::View;
using GamePtr = std::shared_ptr<CardGame>;
using Step = std::function<void(CardGame&, Client&)>;

Handler change(const GamePtr& game, Step f) {
    return StateChange(game, std::move(f), RenderCardGame);
}
Handler change(const GamePtr& game, std::function<void(CardGame&)> f) {
    return change(game, Step([f = std::move(f)](CardGame& g, Client&) { f(g); }));
}

// The change comes `ms` after the click.
void later(CardGame& g, Client& c, int ms, std::function<void(CardGame&)> f) {
    c.After(ms, change(g.self.lock(), std::move(f)));
}

void busy(CardGame& g, Client& c, int ms) {
    g.busyUntil = c.Owner().Now() + ms;
}

void push(CardGame& g, View v) {
    g.views.push_back(v);
    g.busyUntil = 0;
}
void pop(CardGame& g) {
    if (g.views.size() > 1) g.views.pop_back();
    g.busyUntil = 0;
}
// A panel that fades out: what lies below takes input a moment later.
void fadeOut(CardGame& g, Client& c) {
    pop(g);
    busy(g, c, g.closeMs);
}

std::vector<int> draw(CardGame& g) {
    if (!g.scriptedRolls.empty()) {
        auto next = g.scriptedRolls.front();
        g.scriptedRolls.pop_front();
        return next;
    }
    std::uniform_int_distribution<int> point(g.pointMin, g.pointMax);
    std::vector<int> out(g.points.size());
    for (int& p : out) p = point(g.rng);
    return out;
}

void openBoxes(CardGame& g) {
    auto& box = g.boxes[static_cast<std::size_t>(g.selectedBox)];
    const int n = g.continuousTicked ? box.count : 1;
    box.count -= n;
    g.boxesOpened += n;
    g.materials += n * g.materialsPerBox;
    if (box.count <= 0) {
        g.boxes.erase(g.boxes.begin() + g.selectedBox);
        g.selectedBox = -1;
    }
}

void upgradeOnce(CardGame& g) {
    ++g.upgradeClicks;
    if (g.level >= g.maxLevel || g.materials <= 0) return;
    --g.materials;
    if (++g.exp >= g.expPerLevel) {
        ++g.level;
        g.exp = 0;
    }
}

void roll(CardGame& g, Client& c) {
    if (g.materials <= 0) {
        ++g.shortages;
        push(g, View::Shortage);
        return;
    }
    --g.materials;
    ++g.rolls;
    g.rolled.reset();
    g.rolling = true;
    busy(g, c, g.rollMs);
    later(g, c, g.rollMs, [](CardGame& g) {
        g.rolled = draw(g);
        g.rolling = false;
    });
}

// A point column with its heading above and its names to the left, all in the points'
// colour: a rectangle wider than the column reads them too.
void pointColumn(Screen& s, Rect area, const std::string& text, const char* heading) {
    s.ShowOcr(area, text, "洗点字库.txt", PointsColor);
    s.ShowOcr({area.x1, area.y1 - 20, area.x2, area.y1 - 6}, heading, "洗点字库.txt", PointsColor);
    s.ShowOcr({area.x1, area.y2 + 5, area.x2, area.y2 + 18}, "合计", "洗点字库.txt", PointsColor);
    s.ShowOcr({area.x1 - 40, area.y1, area.x1 - 5, area.y2}, "攻防敏", "洗点字库.txt", PointsColor);
    // A figure in a colour near the points' own: read only with a wider deviation.
    s.ShowOcr({area.x1, area.y1 + 2, area.x2, area.y1 + 14}, "(9)", "洗点字库.txt", "8c000f");
    // A hint drawn in another colour inside the column: never read.
    s.ShowOcr({area.x1, area.y2 - 14, area.x2, area.y2 - 2}, "(99)", "洗点字库.txt", "1060c0");
}

Screen build(View view, const GamePtr& game, bool top) {
    CardGame& g = *game;
    Screen s = GameScreen(ViewName(view));
    if (top) s.AnimatingUntil(g.busyUntil);
    switch (view) {
        case View::Main:
            // A settings button and a banner that resemble the close button and the notice.
            s.ShowLookAlike("resources/close.bmp", 968, 570);
            s.ShowLookAlike("resources/close1.bmp", 940, 570);
            s.ShowLookAlike("resources/无法删除.bmp", 400, 240);
            // The notice's real words just left of and above where they are looked for, and
            // buttons and a caption drawn in a colour near the ones searched for.
            s.ShowPicture("resources/无法删除.bmp", 300, 240);
            s.ShowPicture("resources/无法删除.bmp", 400, 200);
            ShowNearColour(s, "resources/close.bmp", 20, 570);
            ShowNearColour(s, "resources/close1.bmp", 50, 570);
            s.ShowText("邮件编辑", 100, 20, "313465");
            // A caption that only resembles it, read below the chore's 0.7.
            s.ShowText("邮件编辑", 100, 50, "013465", 0.6);
            s.OnClick(Around(914, 563), change(game, [](CardGame& g) { push(g, View::ClubMenu); }),
                      "club button");
            s.OnClick(Around(644, 567), change(game, Step([](CardGame& g, Client& c) {
                                                   later(g, c, g.panelDelayMs,
                                                         [](CardGame& g) { push(g, View::Bag); });
                                               })),
                      "bag button");
            break;
        case View::ClubMenu:
            s.OnClick(Around(790, 420), change(game, Step([](CardGame& g, Client& c) {
                                                   g.views.back() = View::ClubLoading;
                                                   later(g, c, g.clubLoadMs, [](CardGame& g) {
                                                       if (g.views.back() == View::ClubLoading)
                                                           g.views.back() = View::Club;
                                                   });
                                               })),
                      "enter the club");
            break;
        case View::ClubLoading:
            // The club's frame, close button included, is drawn before its inside, and none of
            // it takes a click yet.
            s.ShowPicture("resources/close.bmp", 960, 10);
            s.ShowLookAlike("resources/公会俱乐部内.bmp", 20, 20);
            break;
        case View::Club:
            s.ShowPicture("resources/公会俱乐部内.bmp", 20, 20);
            s.ShowLookAlike("resources/背包内.bmp", 300, 100);
            s.ShowPicture("resources/close.bmp", 960, 10);
            s.OnClick(Around(960, 10), change(game, Step(fadeOut)), "close");
            s.OnClick(Around(644, 567), change(game, Step([](CardGame& g, Client& c) {
                                                   later(g, c, g.panelDelayMs,
                                                         [](CardGame& g) { push(g, View::Bag); });
                                               })),
                      "bag button");
            break;
        case View::Bag:
            s.ShowPicture("resources/背包内.bmp", 300, 100);
            s.ShowLookAlike("resources/开卡界面.bmp", 400, 150);
            s.ShowLookAlike("resources/套卡.bmp", 100, 100);
            s.ShowPicture("resources/close.bmp", 880, 40);
            s.OnClick(Around(880, 40),
                      change(game, Step([](CardGame& g, Client& c) {
                                 g.selectedBox = -1;
                                 fadeOut(g, c);
                             })),
                      "close");
            for (std::size_t i = 0; i < 2; ++i) {
                const Pos at = CardBoxSlots[i];
                // An empty slot shows something that only resembles a box.
                if (i < g.boxes.size())
                    s.ShowPicture(g.boxes[i].picture, at.x, at.y);
                else
                    s.ShowLookAlike("resources/mail/神秘卡盒.bmp", at.x, at.y);
                s.OnClick({at.x, at.y, at.x + 30, at.y + 25},
                          change(game, Step([i](CardGame& g, Client& c) {
                                     if (i < g.boxes.size())
                                         g.selectedBox = static_cast<int>(i);
                                     else
                                         c.Miss("no box in that slot");
                                 })),
                          fmt::format("slot {}", i + 1));
            }
            for (const Pos at : OtherBoxSlots)
                s.ShowPicture("resources/mail/神秘卡盒.bmp", at.x, at.y);
            // A box of the row above, just outside the two slots' search.
            s.ShowPicture("resources/mail/神秘卡盒.bmp", 545, 124);
            // "Open" on the selected box's menu.
            s.OnClick(Around(625, 190), change(game, Step([](CardGame& g, Client& c) {
                                                      if (g.selectedBox < 0)
                                                          return c.Miss("no box selected");
                                                      later(g, c, g.panelDelayMs, [](CardGame& g) {
                                                          push(g, View::BoxDialog);
                                                      });
                                                  })),
                      "open box");
            s.OnClick(Around(893, 487), change(game, Step([](CardGame& g, Client& c) {
                                                   later(g, c, g.panelDelayMs, [](CardGame& g) {
                                                       push(g, View::CardPanel);
                                                   });
                                               })),
                      "card tab");
            break;
        case View::BoxDialog:
            s.ShowPicture("resources/开卡界面.bmp", 400, 150);
            // The ticked box resembles the unticked one.
            if (g.continuousTicked)
                s.ShowLookAlike("resources/连续开启未打钩.bmp", 632, 420);
            else
                s.ShowPicture("resources/连续开启未打钩.bmp", 632, 420);
            s.OnClick(Around(641, 428),
                      change(game, [](CardGame& g) { g.continuousTicked = !g.continuousTicked; }),
                      "open continuously");
            s.OnClick(Around(503, 415),
                      change(game, Step([](CardGame& g, Client& c) {
                                 if (g.selectedBox < 0 ||
                                     g.selectedBox >= static_cast<int>(g.boxes.size()))
                                     return c.Miss("no box to open");
                                 openBoxes(g);
                                 busy(g, c, g.boxOpeningMs);
                                 later(g, c, g.boxOpeningMs,
                                       [](CardGame& g) { push(g, View::BoxResult); });
                             })),
                      "open");
            s.OnClick(Around(645, 60),
                      change(game,
                             [](CardGame& g) {
                                 g.selectedBox = -1;
                                 pop(g);
                             }),
                      "close");
            break;
        case View::BoxResult:
            s.OnClick(Around(641, 428), change(game, Step([](CardGame& g, Client& c) {
                                                   pop(g);
                                                   busy(g, c, g.resultFadeMs);
                                               })),
                      "confirm");
            break;
        case View::CardPanel:
            s.ShowPicture("resources/套卡.bmp", 100, 100);
            s.ShowLookAlike("resources/升级或洗点.bmp", 200, 80);
            s.ShowLookAlike("resources/卡牌洗点.bmp", 300, 80);
            s.ShowPicture("resources/close.bmp", 880, 214);
            OnClickAt(s, {{880, 214}, {888, 222}},
                      change(game, Step([](CardGame& g, Client& c) {
                                 g.menuOpen = false;
                                 fadeOut(g, c);
                             })),
                      "close");
            // The card's menu unfolds a moment after the mouse comes onto it.
            s.OnHover({540, 180, 605, 235}, change(game, Step([](CardGame& g, Client& c) {
                                                   later(g, c, g.menuMs,
                                                         [](CardGame& g) { g.menuOpen = true; });
                                               })),
                      "first card");
            if (g.menuOpen)
                s.OnClick({530, 237, 600, 255},
                          change(game, Step([](CardGame& g, Client& c) {
                                     g.menuOpen = false;
                                     later(g, c, g.panelDelayMs, [](CardGame& g) {
                                         push(g, g.level < g.maxLevel ? View::UpgradePanel
                                                                      : View::RerollPanel);
                                     });
                                 })),
                          "upgrade or reroll");
            break;
        case View::UpgradePanel:
            s.ShowPicture("resources/升级或洗点.bmp", 200, 80);
            s.ShowPicture("resources/卡牌升级.bmp", 450, 80);
            if (g.level >= g.maxLevel)
                s.ShowPicture("resources/卡牌满级.bmp", 740, 300);
            else
                s.ShowLookAlike("resources/卡牌满级.bmp", 740, 300);
            s.ShowOcr({430, 375, 471, 394},
                      g.materialsText ? *g.materialsText : std::to_string(g.materials),
                      "洗点字库.txt", CountColor);
            s.ShowOcr({392, 375, 426, 394}, "数量", "洗点字库.txt", CountColor);
            // A faint figure under the count, read only at a lower threshold than the chore's.
            s.ShowOcr({440, 380, 460, 392}, "8", "洗点字库.txt", CountColor, 0.6);
            s.ShowPicture("resources/close.bmp", 644, 133);
            OnClickAt(s, {{644, 133}, {652, 141}}, change(game, pop), "close");
            s.OnClick(Around(500, 450), change(game, upgradeOnce), "upgrade");
            break;
        case View::RerollPanel:
            s.ShowPicture("resources/升级或洗点.bmp", 200, 80);
            s.ShowPicture("resources/卡牌洗点.bmp", 300, 80);
            s.ShowLookAlike("resources/卡牌升级.bmp", 450, 80);
            s.ShowLookAlike("resources/卡牌不足.bmp", 400, 230);
            pointColumn(s, {500, 195, 545, 348},
                        g.currentPointsText ? *g.currentPointsText : PointsText(g.points), "当前");
            pointColumn(s, {685, 195, 725, 348}, g.rolled ? PointsText(*g.rolled) : std::string(),
                        "新");
            s.ShowPicture("resources/close.bmp", 726, 118);
            OnClickAt(s, {{726, 118}, {734, 126}},
                      change(game, Step([](CardGame& g, Client& c) {
                                 g.rolled.reset();
                                 fadeOut(g, c);
                             })),
                      "close");
            s.OnClick(Around(370, 467), change(game, Step(roll)), "roll");
            s.OnClick(Around(632, 467), change(game, Step([](CardGame& g, Client& c) {
                                                   if (!g.rolled)
                                                       return c.Miss("nothing rolled to keep");
                                                   push(g, View::KeepConfirm);
                                               })),
                      "keep");
            break;
        case View::KeepConfirm:
            s.OnClick(Around(632, 467),
                      change(game,
                             [](CardGame& g) {
                                 g.points = *g.rolled;
                                 g.currentPointsText.reset();
                                 g.rolled.reset();
                                 ++g.keeps;
                                 g.views.back() = View::KeepDone;
                             }),
                      "confirm keep");
            break;
        case View::KeepDone:
            s.OnClick(Around(632, 467), change(game, Step([](CardGame& g, Client& c) {
                                                   pop(g);
                                                   busy(g, c, g.keepMs);
                                               })),
                      "ok");
            break;
        case View::Shortage:
            s.ShowPicture("resources/卡牌不足.bmp", 400, 230);
            s.OnClick(Around(694, 251), change(game, Step(fadeOut)), "ok");
            break;
        case View::MailEditor:
            s.ShowPicture("resources/close.bmp", 950, 30);
            s.OnClick(Around(950, 30),
                      change(game, [](CardGame& g) { push(g, View::MailCancel); }), "close");
            break;
        case View::MailCancel:
            s.ShowText("邮件编辑", 420, 260, "013465");
            s.OnClick(Around(435, 336),
                      change(game,
                             [](CardGame& g) {
                                 pop(g);  // the question
                                 pop(g);  // the editor
                             }),
                      "stop editing");
            break;
        case View::Mailbox:
            s.ShowPicture("resources/close.bmp", 830, 50);
            OnClickAt(s, {{830, 50}, {835, 56}},
                      change(game, Step([](CardGame& g, Client& c) {
                                 // The first close only brings the notice; once it was seen, it
                                 // closes.
                                 if (g.fullBagNoticeSeen)
                                     fadeOut(g, c);
                                 else
                                     push(g, View::FullBagNotice);
                             })),
                      "close");
            break;
        case View::FullBagNotice:
            s.ShowPicture("resources/无法删除.bmp", 400, 240);
            s.OnClick(Around(575, 340),
                      change(game,
                             [](CardGame& g) {
                                 g.fullBagNoticeSeen = true;
                                 pop(g);
                             }),
                      "ok");
            // The mailbox's button behind the notice stays reachable.
            s.OnClick(Around(835, 56), {}, "mailbox button");
            break;
        case View::StuckPanel:
            s.ShowPicture("resources/close.bmp", 500, 300);
            s.OnClick(Around(500, 300), change(game, [](CardGame& g) { ++g.stuckClicks; }),
                      "close that never works");
            break;
    }
    return s;
}

}  // namespace

int CardGame::Total() const {
    return std::accumulate(points.begin(), points.end(), 0);
}

std::string CardGame::TopName() const {
    return views.empty() ? std::string() : ViewName(views.back());
}

const char* ViewName(CardGame::View view) {
    switch (view) {
        case View::Main:
            return "main";
        case View::ClubMenu:
            return "club menu";
        case View::ClubLoading:
            return "club loading";
        case View::Club:
            return "club";
        case View::Bag:
            return "bag";
        case View::BoxDialog:
            return "box dialog";
        case View::BoxResult:
            return "box result";
        case View::CardPanel:
            return "card panel";
        case View::UpgradePanel:
            return "upgrade";
        case View::RerollPanel:
            return "reroll";
        case View::KeepConfirm:
            return "keep confirm";
        case View::KeepDone:
            return "keep done";
        case View::Shortage:
            return "shortage";
        case View::MailEditor:
            return "mail editor";
        case View::MailCancel:
            return "mail cancel";
        case View::Mailbox:
            return "mailbox";
        case View::FullBagNotice:
            return "full bag notice";
        case View::StuckPanel:
            return "stuck panel";
    }
    return "";
}

std::string PointsText(const std::vector<int>& points) {
    std::string text;
    // Formatted in place: "(" + std::to_string(p) trips g++ 12's false -Wrestrict.
    for (int p : points) fmt::format_to(std::back_inserter(text), "({})", p);
    return text;
}

void RenderCardGame(Client& client, const GamePtr& game) {
    while (client.Depth() > 0) client.Pop();
    for (std::size_t i = 0; i < game->views.size(); ++i)
        client.Push(build(game->views[i], game, i + 1 == game->views.size()));
}

std::shared_ptr<CardGame> InstallCardGame(Client& client, CardGame initial) {
    auto game = std::make_shared<CardGame>(std::move(initial));
    game->self = game;
    RenderCardGame(client, game);
    return game;
}

}  // namespace simgame
