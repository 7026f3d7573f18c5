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
// Every click changes the state only where the game would; a click anywhere else changes
// nothing. After every change the client's screen stack is rebuilt from `views`.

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
        Club,           // inside the guild club
        Bag,            // the bag panel
        BoxDialog,      // opening a card box
        CardPanel,      // the card panel, card-set tab
        UpgradePanel,   // upgrade-or-reroll panel in upgrade mode
        RerollPanel,    // upgrade-or-reroll panel in reroll mode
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

    // The bag's first two slots; emptied slots move up.
    std::vector<Box> boxes;
    int selectedBox = -1;
    bool continuousTicked = false;
    int boxesOpened = 0;
    int materialsPerBox = 0;  // material cards each opened box adds

    // The first card of the card panel.
    int level = 0;
    int maxLevel = 0;       // level == maxLevel: no upgrade offered, the panel rerolls
    int exp = 0;
    int expPerLevel = 5;    // upgrade clicks per level
    int materials = 0;      // material cards; one per upgrade click or reroll
    std::vector<int> points{10, 10, 10};
    std::optional<std::vector<int>> rolled;   // the new points of the last roll, not kept yet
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

// Puts the game's screens into the client; the handlers share the returned state. Read or
// change it while holding the desktop's lock, and call RenderCardGame after a change.
std::shared_ptr<CardGame> InstallCardGame(Client& client, CardGame initial);
void RenderCardGame(Client& client, const std::shared_ptr<CardGame>& game);

// "(12)(8)(15)".
std::string PointsText(const std::vector<int>& points);

}  // namespace simgame
