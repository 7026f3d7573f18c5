#include "screens/card_game.h"

#include <numeric>

namespace simgame {

namespace {

using View = CardGame::View;
using GamePtr = std::shared_ptr<CardGame>;

// A button around a point the game reacts to.
Rect around(int x, int y, int half = 8) { return {x - half, y - half, x + half, y + half}; }

// Runs a change of the state, then shows the new state.
Handler change(const GamePtr& game, std::function<void(CardGame&)> f) {
    return [game, f = std::move(f)](Client& c) {
        // Rendering replaces the screen that holds this handler: work on copies only.
        const GamePtr g = game;
        const auto step = f;
        step(*g);
        RenderCardGame(c, g);
    };
}

void push(CardGame& g, View v) { g.views.push_back(v); }
void pop(CardGame& g) {
    if (g.views.size() > 1) g.views.pop_back();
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
    if (g.selectedBox < 0 || g.selectedBox >= static_cast<int>(g.boxes.size())) return;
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

void roll(CardGame& g) {
    if (g.materials <= 0) {
        ++g.shortages;
        push(g, View::Shortage);
        return;
    }
    --g.materials;
    ++g.rolls;
    g.rolled = draw(g);
}

Screen build(View view, const GamePtr& game) {
    CardGame& g = *game;
    Screen s(ViewName(view));
    switch (view) {
    case View::Main:
        s.OnClick(around(914, 563), change(game, [](CardGame& g) { push(g, View::ClubMenu); }));
        s.OnClick(around(644, 567), change(game, [](CardGame& g) { push(g, View::Bag); }));
        break;
    case View::ClubMenu:
        s.OnClick(around(790, 420), change(game, [](CardGame& g) { g.views.back() = View::Club; }));
        break;
    case View::Club:
        s.ShowPicture("resources/公会俱乐部内.bmp", 20, 20);
        s.ShowPicture("resources/close.bmp", 960, 10);
        s.OnClick({960, 10, 980, 30}, change(game, pop));
        s.OnClick(around(644, 567), change(game, [](CardGame& g) { push(g, View::Bag); }));
        break;
    case View::Bag:
        s.ShowPicture("resources/背包内.bmp", 300, 100);
        s.ShowPicture("resources/close.bmp", 880, 40);
        s.OnClick({880, 40, 900, 60}, change(game, [](CardGame& g) {
                      g.selectedBox = -1;
                      pop(g);
                  }));
        for (std::size_t i = 0; i < g.boxes.size() && i < 2; ++i) {
            const Pos at = CardBoxSlots[i];
            s.ShowPicture(g.boxes[i].picture, at.x, at.y);
            s.OnClick({at.x, at.y, at.x + 30, at.y + 25},
                      change(game, [i](CardGame& g) { g.selectedBox = static_cast<int>(i); }));
        }
        // "Open" on the selected box's menu.
        s.OnClick(around(625, 190, 4), change(game, [](CardGame& g) {
                      if (g.selectedBox >= 0) push(g, View::BoxDialog);
                  }));
        s.OnClick(around(893, 487), change(game, [](CardGame& g) { push(g, View::CardPanel); }));
        break;
    case View::BoxDialog:
        s.ShowPicture("resources/开卡界面.bmp", 400, 150);
        if (!g.continuousTicked) s.ShowPicture("resources/连续开启未打钩.bmp", 632, 420);
        s.OnClick(around(641, 428), change(game, [](CardGame& g) { g.continuousTicked = !g.continuousTicked; }));
        s.OnClick(around(503, 415), change(game, openBoxes));
        s.OnClick(around(645, 60), change(game, [](CardGame& g) {
                      g.selectedBox = -1;
                      pop(g);
                  }));
        break;
    case View::CardPanel:
        s.ShowPicture("resources/套卡.bmp", 100, 100);
        s.ShowPicture("resources/close.bmp", 880, 214);
        s.OnClick({880, 214, 900, 234}, change(game, pop));
        s.OnClick(around(557, 244), change(game, [](CardGame& g) {
                      push(g, g.level < g.maxLevel ? View::UpgradePanel : View::RerollPanel);
                  }));
        break;
    case View::UpgradePanel:
        s.ShowPicture("resources/升级或洗点.bmp", 200, 80);
        s.ShowPicture("resources/卡牌升级.bmp", 450, 80);
        if (g.level >= g.maxLevel) s.ShowPicture("resources/卡牌满级.bmp", 480, 300);
        s.ShowOcr({430, 375, 471, 394}, g.materialsText ? *g.materialsText : std::to_string(g.materials), "洗点字库.txt");
        s.ShowPicture("resources/close.bmp", 644, 133);
        s.OnClick({644, 133, 664, 153}, change(game, pop));
        s.OnClick(around(500, 450), change(game, upgradeOnce));
        break;
    case View::RerollPanel:
        s.ShowPicture("resources/升级或洗点.bmp", 200, 80);
        s.ShowPicture("resources/卡牌洗点.bmp", 300, 80);
        s.ShowOcr({500, 195, 545, 348}, g.currentPointsText ? *g.currentPointsText : PointsText(g.points), "洗点字库.txt");
        s.ShowOcr({685, 195, 725, 348}, g.rolled ? PointsText(*g.rolled) : std::string(), "洗点字库.txt");
        s.ShowPicture("resources/close.bmp", 726, 118);
        s.OnClick({726, 118, 746, 138}, change(game, [](CardGame& g) {
                      g.rolled.reset();
                      pop(g);
                  }));
        s.OnClick(around(370, 467), change(game, roll));
        s.OnClick(around(632, 467), change(game, [](CardGame& g) {
                      if (!g.rolled) return;
                      g.points = *g.rolled;
                      g.currentPointsText.reset();
                      g.rolled.reset();
                      ++g.keeps;
                  }));
        break;
    case View::Shortage:
        s.ShowPicture("resources/卡牌不足.bmp", 400, 230);
        s.OnClick(around(694, 251), change(game, pop));
        break;
    case View::MailEditor:
        s.ShowPicture("resources/close.bmp", 950, 30);
        s.OnClick({950, 30, 970, 50}, change(game, [](CardGame& g) { push(g, View::MailCancel); }));
        break;
    case View::MailCancel:
        s.ShowText("邮件编辑", 420, 260, "013465");
        s.OnClick(around(435, 336), change(game, [](CardGame& g) {
                      pop(g);  // the question
                      pop(g);  // the editor
                  }));
        break;
    case View::Mailbox:
        s.ShowPicture("resources/close.bmp", 830, 50);
        s.OnClick({830, 50, 850, 70}, change(game, [](CardGame& g) {
                      // The first close only brings the notice; once it was seen, it closes.
                      if (g.fullBagNoticeSeen)
                          pop(g);
                      else
                          push(g, View::FullBagNotice);
                  }));
        break;
    case View::FullBagNotice:
        s.ShowPicture("resources/无法删除.bmp", 400, 240);
        s.OnClick(around(575, 340), change(game, [](CardGame& g) {
                      g.fullBagNoticeSeen = true;
                      pop(g);
                  }));
        break;
    case View::StuckPanel:
        s.ShowPicture("resources/close.bmp", 500, 300);
        s.OnClick({500, 300, 520, 320}, change(game, [](CardGame& g) { ++g.stuckClicks; }));
        break;
    }
    return s;
}

}  // namespace

int CardGame::Total() const { return std::accumulate(points.begin(), points.end(), 0); }

std::string CardGame::TopName() const { return views.empty() ? std::string() : ViewName(views.back()); }

const char* ViewName(CardGame::View view) {
    switch (view) {
    case View::Main: return "main";
    case View::ClubMenu: return "club menu";
    case View::Club: return "club";
    case View::Bag: return "bag";
    case View::BoxDialog: return "box dialog";
    case View::CardPanel: return "card panel";
    case View::UpgradePanel: return "upgrade";
    case View::RerollPanel: return "reroll";
    case View::Shortage: return "shortage";
    case View::MailEditor: return "mail editor";
    case View::MailCancel: return "mail cancel";
    case View::Mailbox: return "mailbox";
    case View::FullBagNotice: return "full bag notice";
    case View::StuckPanel: return "stuck panel";
    }
    return "";
}

std::string PointsText(const std::vector<int>& points) {
    std::string text;
    for (int p : points) text += "(" + std::to_string(p) + ")";
    return text;
}

void RenderCardGame(Client& client, const GamePtr& game) {
    while (client.Depth() > 0) client.Pop();
    for (View view : game->views) client.Push(build(view, game));
}

std::shared_ptr<CardGame> InstallCardGame(Client& client, CardGame initial) {
    auto game = std::make_shared<CardGame>(std::move(initial));
    RenderCardGame(client, game);
    return game;
}

}  // namespace simgame
