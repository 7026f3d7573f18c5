#pragma once

// The screens of a world-boss fight, over one shared state: the main page with its menu, the
// game hall, a game room with three item slots and the item picker, the bag with the
// character panel's HP, the guild club, the activities panel with the world-boss icon, the
// world-boss screen with its purchase and recharge dialogs, the fight and its end.
//
//   auto game = InstallBattleGame(desk.ClientOf(flash), BattleGame{.panelHp = 9500});
//   ... run the fight ...
//   std::lock_guard lock(desk.Mutex());
//   EXPECT_EQ(game->shots.size(), 3u);
//
// The fight alternates the player's turns with the boss's. An own turn shows the pass
// button, the item bar and the own marker on the small map; the angle read-out follows the
// up and down keys; the space bar charges a shot and its release fires it, after which the
// shell flies for a while and the boss takes its turn. Item keys pressed while the space bar
// is down go with the shot; "p" on an own turn passes it. Keys on the boss's turn are misses.
// Screens come up a moment after the click that opens them and take input only once they have
// loaded (each a little less than the chore waits for it); the screens before show look-alikes
// of the pictures that mark them, and every read-out and marker the chores search has copies
// just outside the searched area, look-alikes and near colours inside it. After a release
// or a pass the fight takes no input until the shell has landed. After every change the
// client's screen stack is rebuilt from `views`.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simgame.h"

namespace simgame {

struct BattleGame {
    enum class View {
        Main,        // no panel open
        HallMenu,    // the menu behind the hall button
        Hall,        // the game hall
        Room,        // a game room with its item slots and picker
        Bag,         // the bag with the character panel
        Club,        // the guild club, where leaving the hall ends up
        Activities,  // the activities panel with the world-boss icon
        BossScreen,  // the world-boss screen
        BuyConfirm,  // "buy before the fight?"
        Recharge,    // the recharge prompt when the coins do not reach
        Fight,       // the fight
        End,         // the fight is over
    };
    enum class Phase { Loading, Own, Flight, Boss };

    std::vector<View> views{View::Main};  // bottom to top

    // Timings of the game, in milliseconds.
    int panelDelayMs = 150;    // from a click to the screen it opens
    int fillDelayMs = 90;      // from a picker click to the slot showing the item
    // Each of these is a little less than the chore waits, from the moment it can know.
    int menuLoadMs = 280;      // the hall menu takes input this long after the click
    int screenLoadMs = 950;    // the hall and a room take input this long after they show
    int startReadyMs = 1150;   // the start button, once the world-boss screen shows
    int iconLoadMs = 800;      // the activities' icons, once the panel shows
    int buyLoadMs = 480;       // the purchase question takes input after this
    int rechargeDelayMs = 480; // from the confirmation to the recharge prompt
    int bagHpDelayMs = 480;    // the panel's HP figure, once the bag shows
    int landingMs = 2950;      // no input from a release or a pass until then
    int ownTurnLimitMs = 20000;  // an own turn not used by then goes to the boss
    int bossHitHp = 0;         // the boss's turn takes this much of the fight HP
    int fightLoadMs = 2500;    // from the start button to the first own turn
    int flightMs = 2000;       // the shell in the air after the release
    int bossTurnMs = 4000;     // the boss's turn
    bool ownTurnsCome = true;  // false: the character has fallen; it watches, and may leave
    int fallsAfterTurns = 0;   // the character falls once this many own turns are over (0: never)

    // The character.
    int panelHp = 9500;
    std::optional<std::string> panelHpText;  // replaces what OCR reads on the panel
    int fightHp = 15000;
    std::optional<std::string> fightHpText;  // replaces what OCR reads in the fight
    int angle = 20;
    std::optional<std::string> angleText;  // replaces what OCR reads on the angle read-out
    int droppedTaps = 0;                   // angle taps lost at the start of every own turn
    bool markerIsSecond = false;           // the own marker drawn as "三角2.bmp"
    Pos markerAt{800, 60};

    // The room's item slots z, x, c ("" when empty) and what the picker puts in them.
    std::array<std::string, 3> roomSlots{"冰", "", "群血"};
    int slotClears = 0;

    // The world-boss screen.
    bool iconShown = true;
    Pos iconAt{420, 0};  // in the top row of the activities
    bool coinsEnough = true;
    int purchases = 0;
    int rechargePrompts = 0;

    // The fight.
    int shotsToWin = 3;   // own shots until the boss falls
    int maxOwnTurns = 0;  // the fight ends once this many own turns are over (0: never)
    Phase phase = Phase::Loading;
    int fights = 0;
    int ownTurns = 0;
    int dropLeft = 0;
    std::size_t fightShotsFrom = 0;  // shots and own turns before the current fight
    int fightTurnsFrom = 0;
    bool charging = false;
    int facing = 0;  // -1 left, 1 right, 0 not turned yet
    struct Key {
        std::string key;
        std::int64_t at = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Shot {
        std::int64_t down = 0, up = -1;
        int angle = 0;  // at the release
        int facing = 0;
        std::vector<Key> items;  // pressed while the space bar was down
    };
    std::vector<Shot> shots;
    std::vector<Key> lateItems;  // item keys pressed outside a charge
    int passes = 0;              // own turns passed with "p"
    int turnsTimedOut = 0;       // own turns that ran out of time
    struct Walk {
        std::string key;
        std::int64_t ms = 0;
    };
    std::vector<Walk> walks;
    std::vector<Key> keysHeld;  // walking keys down, with the time
    std::map<View, std::int64_t> readyAt;  // a view takes input from then on
    std::int64_t startReadyAt = 0;         // the start button takes clicks from then on
    bool iconLoaded = false;
    bool bagHpShown = false;
    std::weak_ptr<BattleGame> self;

    std::string TopName() const;
};

const char* ViewName(BattleGame::View view);

// Where the item slots' empty pictures and the picker's buttons are.
inline constexpr Pos RoomSlotAt[3] = {{804, 133}, {876, 133}, {948, 133}};

// Puts the game's screens into the client; the handlers share the returned state. Read or
// change it while holding the desktop's lock, and call RenderBattleGame after a change.
std::shared_ptr<BattleGame> InstallBattleGame(Client& client, BattleGame initial);
void RenderBattleGame(Client& client, const std::shared_ptr<BattleGame>& game);

}  // namespace simgame
