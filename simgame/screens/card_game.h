#pragma once

// The screens the card chore walks through, over one shared state: the main page, the guild
// club, the bag with card boxes in its first two slots, the box-opening dialog, the card
// panel and its upgrade and reroll panels, the material-shortage dialog, plus panels that
// only navigation meets (the mail editor, the mailbox with its full-bag notice, a panel
// whose close button never works).
//
//   auto game = InstallCardGame(desk.ClientOf(flash), CardGame{...});
//   ... run the chore ...
//   std::lock_guard lock(desk.Mutex());
//   EXPECT_EQ(game->boxesOpened, 3);
//
// Every click changes the state only where the game would; a click anywhere else is a miss.
// Panels come up a moment after the click that opens them, and the screen they replace
// shows a look-alike of the picture that marks them, so a wait with too low a similarity
// goes on too early. Opening a box, a roll and keeping a roll animate for a fixed time;
// input meanwhile is a miss. The first card's menu shows only while the mouse hovers over
// the card. After every change the client's screen stack is rebuilt from `views`.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "simgame.h"

namespace simgame {

struct CardGame {
    enum class View {
        Main,           // no panel open
        ClubMenu,       // the menu behind the club button
        ClubLoading,    // the club is loading
        Club,           // inside the guild club
        Bag,            // the bag panel
        BoxDialog,      // opening a card box
        BoxResult,      // what the opened boxes held, over the box dialog
        CardPanel,      // the card panel, card-set tab
        UpgradePanel,   // upgrade-or-reroll panel in upgrade mode
        RerollPanel,    // upgrade-or-reroll panel in reroll mode
        KeepConfirm,    // "keep the new points?" over the reroll panel
        KeepDone,       // "the new points were kept" over the reroll panel
        Shortage,       // "material cards ran out" dialog over the reroll panel
        MailEditor,     // a mail being written
        MailCancel,     // "stop editing this mail?" over the editor
        Mailbox,        // the mailbox; closing it first shows the full-bag notice
        FullBagNotice,  // "cannot delete" notice over the mailbox
        StuckPanel,     // a panel whose close button never closes it
    };

    struct Box {
        std::string picture;  // e.g. "resources/mail/神秘卡盒.bmp"
        int count = 1;
    };

    std::vector<View> views{View::Main};  // bottom to top

    // Timings of the game, in milliseconds.
    int clubLoadMs = 600;        // from the club menu to the club
    int panelDelayMs = 150;      // from a click to the panel it opens
    int closeMs = 190;           // a closed panel fading out (the upgrade panel's closes at once)
    int boxOpeningMs = 29000;    // the box-opening animation
    int resultFadeMs = 790;      // the box dialog after its result is dismissed
    int menuMs = 90;             // a card's menu unfolding under the mouse
    int rollMs = 2500;           // a roll; the new points show at its end
    int keepMs = 2500;           // the panel after a kept roll
    std::int64_t busyUntil = 0;  // the top view animates until then
    bool menuOpen = false;       // the first card's menu (shown while hovering over the card)
    bool rolling = false;
    std::weak_ptr<CardGame> self;  // for the game's own timed changes

    // The bag's first two slots; emptied slots move up.
    std::vector<Box> boxes;
    int selectedBox = -1;
    bool continuousTicked = false;
    int boxesOpened = 0;
    int materialsPerBox = 0;  // material cards each opened box adds

    // The first card of the card panel.
    int level = 0;
    int maxLevel = 0;  // level == maxLevel: no upgrade offered, the panel rerolls
    int exp = 0;
    int expPerLevel = 5;  // upgrade clicks per level
    int materials = 0;    // material cards; one per upgrade click or reroll
    std::vector<int> points{10, 10, 10};
    std::optional<std::vector<int>> rolled;      // the new points of the last roll, not kept yet
    std::deque<std::vector<int>> scriptedRolls;  // drawn before the random source
    int pointMin = 1, pointMax = 30;
    std::mt19937 rng{7};
    std::optional<std::string> currentPointsText;  // replaces what OCR reads for the points
    std::optional<std::string> materialsText;      // replaces what OCR reads for the count
    bool fullBagNoticeSeen = false;

    // What happened.
    int upgradeClicks = 0;
    int rolls = 0;
    int keeps = 0;
    int shortages = 0;
    int stuckClicks = 0;

    int Total() const;
    // Name of the top view, e.g. "bag", "reroll".
    std::string TopName() const;
};

const char* ViewName(CardGame::View view);

// The top-left corners of the bag's two searched slots.
inline constexpr Pos CardBoxSlots[2] = {{545, 160}, {590, 160}};
// Boxes in further bag slots around them, shown but not for the chore: searching a wider
// rectangle than the two slots finds them.
inline constexpr Pos OtherBoxSlots[3] = {{500, 160}, {640, 160}, {545, 210}};
// Colours of the reroll panel's point columns and of the material count.
inline constexpr const char* PointsColor = "600812";
inline constexpr const char* CountColor = "0af00a";

// Puts the game's screens into the client; the handlers share the returned state. Read or
// change it while holding the desktop's lock, and call RenderCardGame after a change.
std::shared_ptr<CardGame> InstallCardGame(Client& client, CardGame initial);
void RenderCardGame(Client& client, const std::shared_ptr<CardGame>& game);

// "(12)(8)(15)".
std::string PointsText(const std::vector<int>& points);

}  // namespace simgame
