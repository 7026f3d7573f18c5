// The demo's desktops. QVR_SIM_SCENARIO in the environment picks the state every game window
// of the default scenario starts in, so each task has something to do when run from the
// window:
//
//   demo, demo-card   the card game: two boxes, a card whose points climb past 80
//   demo-jewelry      the enhancement event: groups of four in the personal warehouses
//   demo-loot         a mailbox with loot, a bag with beads and stones, a locked bag
//   demo-unlock       a locked bag that takes the password "demo-1234"
//   demo-hp           one window in a fight (HP 15000), the other on its main page (9500)
//   demo-boss         the world-boss screen and a fight against the boss
//
// Without it (or with another value) the default scenario is unchanged. The files a task
// reads besides the game (settings, password file, world-boss plan) are laid out by the
// demo's start script.

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screens/bag.h"
#include "screens/battle_game.h"
#include "screens/card_game.h"
#include "screens/jewelry_game.h"
#include "screens/mail_game.h"
#include "screens/upkeep_game.h"
#include "simgame.h"

namespace simgame {
namespace {

constexpr const char* kDemoPassword = "demo-1234";

std::string mail(const std::string& name) { return "resources/mail/" + name + ".bmp"; }

// The games of the demo's windows live as long as the plug-in: the screens only refer to
// them.
void KeepAlive(std::shared_ptr<void> game) {
    static std::vector<std::shared_ptr<void>> games;
    games.push_back(std::move(game));
}

CardGame DemoCardGame() {
    CardGame g;
    g.boxes = {{"resources/mail/神秘卡盒.bmp", 1}, {"resources/mail/随机卡盒.bmp", 1}};
    g.materialsPerBox = 3;
    g.materials = 6;
    g.points = {10, 12, 9};
    // A few rolls that climb past the card page's default target of 80.
    g.scriptedRolls = {{14, 15, 13}, {22, 18, 20}, {12, 11, 10}, {25, 26, 24}, {28, 27, 27}};
    return g;
}

void Card(Client& client, int) { KeepAlive(InstallCardGame(client, DemoCardGame())); }

// One post office for the whole desktop, so the windows' mails reach each other.
std::shared_ptr<PostOffice> Post() {
    static auto post = std::make_shared<PostOffice>();
    return post;
}

std::string Character(int index) {
    static const char* const names[] = {"小号甲", "小号乙", "小号丙", "小号丁"};
    return names[index % 4];
}

void Jewelry(Client& client, int index) {
    MailGame m;
    m.character = Character(index);
    m.post = Post();
    auto mails = InstallMailGame(client, std::move(m));
    JewelryGame j;
    // Whole groups of four for the event, and odd pieces that it leaves alone.
    int slot = 0;
    for (const auto& [kind, level] : {std::pair{"沉稳", 0}, {"恶魔", 0}, {"蓝海", 1}})
        for (int i = 0; i < 4; ++i) j.personal[slot++] = JewelryPicture(kind, level);
    KeepAlive(InstallJewelryGame(client, mails, std::move(j)));
    KeepAlive(mails);
    Bag& bag = BagOf(client);
    slot = 0;
    for (const char* kind : {"维纳斯", "浪漫", "永恒"})
        bag.Set(Bag::EquipTab, slot++, BagItem{JewelryPicture(kind, kind == std::string_view("永恒") ? 0 : 1)});
    RenderMailGame(client, mails);
}

// The mail screens and the bag's screens on one client, handing the window to each other at
// the mail and bag buttons as the game does.
void Loot(Client& client, int index) {
    UpkeepGame u;
    u.password = kDemoPassword;
    u.stones = 2;
    u.damages = {true, false};
    auto upkeep = InstallUpkeepGame(client, std::move(u));
    MailGame m;
    m.character = Character(index);
    m.post = Post();
    m.asksQuantity = {mail("3级经验")};
    std::weak_ptr<UpkeepGame> weakUpkeep = upkeep;
    m.openBag = [weakUpkeep](Client& c) {
        auto g = weakUpkeep.lock();
        g->handedOver = false;
        g->views = {UpkeepGame::View::Main, UpkeepGame::View::Bag};
        g->tab = Bag::EquipTab;
        RenderUpkeepGame(c, g);
    };
    auto mails = InstallMailGame(client, std::move(m));
    KeepAlive(upkeep);
    KeepAlive(mails);
    std::weak_ptr<MailGame> weakMails = mails;
    upkeep->openMail = [weakMails](Client& c) {
        auto g = weakMails.lock();
        g->views = {MailGame::View::Main, MailGame::View::Mailbox};
        g->busyUntil = 0;
        RenderMailGame(c, g);
    };
    Post()->inbox[Character(index)] = {
        {"大号", Character(index), BagItem{mail("合4_2"), 1}, Bag::PropTab},
        {"大号", Character(index), BagItem{mail("3级经验"), 2}, Bag::PropTab},
    };
    Bag& bag = BagOf(client);
    bag.Set(Bag::PropTab, 0, BagItem{"resources/s3fang.bmp"});
    bag.Set(Bag::PropTab, 1, BagItem{"resources/s3yuan.bmp"});
    bag.Set(Bag::PropTab, 2, BagItem{mail("合5_1")});
    RenderMailGame(client, mails);
}

void Unlock(Client& client, int) {
    UpkeepGame u;
    u.password = kDemoPassword;
    KeepAlive(InstallUpkeepGame(client, std::move(u)));
}

void Hp(Client& client, int index) {
    BattleGame g;
    if (index == 0) {
        g.views = {BattleGame::View::Main, BattleGame::View::Fight};
        g.phase = BattleGame::Phase::Own;
    }
    KeepAlive(InstallBattleGame(client, std::move(g)));
}

void Boss(Client& client, int) { KeepAlive(InstallBattleGame(client, BattleGame{})); }

const std::map<std::string, std::function<void(Client&, int)>, std::less<>>& Demos() {
    static const std::map<std::string, std::function<void(Client&, int)>, std::less<>> demos{
        {"demo", Card},       {"demo-card", Card}, {"demo-jewelry", Jewelry}, {"demo-loot", Loot},
        {"demo-unlock", Unlock}, {"demo-hp", Hp},  {"demo-boss", Boss},
    };
    return demos;
}

void BuildDemo(Desktop& desktop) {
    const char* scenario = std::getenv("QVR_SIM_SCENARIO");
    if (!scenario) return;
    const auto demo = Demos().find(std::string_view(scenario));
    if (demo == Demos().end()) return;
    desktop.AddGameBrowser(Browser::Tango, {1100, 100});
    int index = 0;
    for (const auto& window : desktop.Windows())
        if (desktop.HasClient(window.hwnd)) demo->second(desktop.ClientOf(window.hwnd), index++);
}

const bool registered = [] {
    AddToDefaultScenario(BuildDemo);
    return true;
}();

}  // namespace
}  // namespace simgame
