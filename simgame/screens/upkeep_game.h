#pragma once

// The screens of bag upkeep and the level-2 unlock, over one shared state and the window's
// bag (screens/bag.h): the main page; the bag panel with its two tabs, the tidy button and
// its question (answered with enter), sell mode and the sell question; the warehouse; the
// bag's level-2 lock prompt and its password dialog, which takes one password; the refining
// panel, with a tray of holy stones, slots that label every level-3 bead still waiting for
// its stone with "品", and gold that runs out. The main page's mail button hands the window
// over to the mail screens (openMail), which share the bag.
//
//   UpkeepGame initial;
//   initial.password = "...";
//   auto game = InstallUpkeepGame(desk.ClientOf(flash), std::move(initial));
//   BagOf(desk.ClientOf(flash)).Put(Bag::PropTab, {"resources/mail/BZ2_1.bmp"});
//   ... run the chore ...
//   std::lock_guard lock(desk.Mutex());
//   EXPECT_TRUE(game->unlocked);
//
// Panels come up a moment after the click that opens them; the dialog answers a password a
// moment after its confirm button. A double-click on the password field selects what it
// holds, so the next text typed replaces it; without it the text is added to the end. In
// sell mode a click on an item asks whether to sell it; out of it the click is a miss. In
// the warehouse a double-click on an item of the bag moves the whole stack in. While the
// level-2 password is set and not entered, the bag refuses selling and storing. Tidying and
// the warehouse's loading animate: input meanwhile is a miss. The refining panel takes two
// fed level-3 beads or four blue beads; its button asks, a second press confirms, and two
// notices follow, each closed with the same button; the round s2 bead lands in the bag's
// second tab a moment after the confirm, and placing more meanwhile is a miss. A placed bead
// and a fed stone take a moment to settle, and a placing can fail: the bead's information
// opens instead (its lines carry "品" labels) and the next double-click only closes it.
//
// Every time here lies just under the wait the chores take before their next step, so a
// wait cut by a quarter is a miss. The bag's and the warehouse's grids also draw beads and
// stones in a near colour, and the panels copies of them just outside the bag's half of the
// screen, so a search widened in colour or area finds the wrong thing.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/bag.h"
#include "simgame.h"

namespace simgame {

struct UpkeepGame {
    enum class View {
        Main,            // no panel open
        Bag,             // the bag panel
        TidyAsk,         // "tidy this tab?" over the bag
        SellAsk,         // "sell this item?" over the bag in sell mode
        Warehouse,       // the warehouse, with the bag beside it
        LockPrompt,      // "the bag is locked" prompt over the bag
        PasswordDialog,  // the level-2 password dialog
        Unlocked,        // "unlocked" notice over the bag
        Stuck,           // a panel whose close button never closes it
        Refine,          // the refining panel, over the bag
        RefineConfirm,   // "refine these?" over the refining panel
        GoldShort,       // "not enough gold" over the refining panel
        RefineDone,      // "refined" notice over the refining panel
        RefineGain,      // "you got a round s2 bead" notice after it
    };

    std::vector<View> views{View::Main};  // bottom to top

    int panelDelayMs = 290;       // from a click to the panel it opens
    int answerDelayMs = 190;      // from the confirm button to the dialog's answer
    int askDelayMs = 190;         // from a click on an item in sell mode to the question
    int tidyAskMs = 140;          // from the tidy button to its question
    int tabSwitchMs = 140;        // from a tab's click to its items
    int tidyMs[2] = {1090, 5090};  // tidying a tab
    int warehouseLoadMs = 1900;
    int tabItemsMs = 290;         // from the bag's second tab's click to its items drawn
    int lockIconMs = 290;         // from the bag panel shown to its lock icon live
    int closeMs = 190;            // the bag redrawn after the password dialog closes
    std::int64_t busyUntil = 0;  // the top view animates until then
    std::int64_t tabItemsAt = 0;  // the bag panel draws its tab's items from then
    bool lockIconShown = true;

    int tab = Bag::EquipTab;  // the tab the bag panel (or the warehouse) shows
    bool sellMode = false;
    int asked = -1;  // slot of the sell question

    std::string password;  // the one the dialog takes
    bool unlocked = false;

    // Refining panel.
    struct Placed {
        BagItem item;
        bool red = false;  // a level-3 bead: waits for a holy stone
        bool feeding = false;  // a stone is on its way to it
        bool fed = false;
    };
    int stones = 0;  // holy stones in the tray
    int placeMs = 290;  // a placed bead settles in its slot
    int feedMs = 290;   // a stone settles on its bead; the label goes then
    int noticeMs = 45;  // the refine question and its answers come up
    int beadTabMs = 290;  // the refining panel's bead tab loads
    int failPlacing = -1;  // this placing (counted from 0) opens the bead's information instead
    int placings = 0;
    bool infoOpen = false;
    // Stones that arrive late: on this look at the stone tab (counted from 1) `restock` more.
    int restockAtLook = 0;
    int restock = 0;
    int stoneLooks = 0;
    int gold = 1000;
    int refineCost = 100;
    int refineMs = 1450;  // from the confirm to the new bead in the bag
    std::int64_t refiningUntil = 0;
    std::vector<Placed> placed;
    std::deque<bool> damages;               // whether each new round bead shows the damage line
    std::function<void(Client&)> openMail;  // installs the mail screens on the client
    bool handedOver = false;

    // What happened.
    int confirms = 0;  // passwords submitted
    int wrong = 0;     // of them refused
    int tidies[2] = {0, 0};
    int sellModeClicks = 0;
    std::vector<BagItem> sold;                      // in the order sold
    std::vector<BagItem> stored;                    // in the order moved into the warehouse
    std::vector<std::vector<std::string>> refined;  // the pictures of every refine
    int refusals = 0;                               // refine pressed with the wrong slots
    std::weak_ptr<UpkeepGame> self;

    std::string TopName() const;
    bool Locked() const { return !password.empty() && !unlocked; }
};

const char* ViewName(UpkeepGame::View view);

// The password dialog's field, as its events name it.
inline constexpr const char* PasswordField = "二级密码";
// The holy-stone tray of the refining panel: stone i's top left corner.
Pos StoneAt(int i);
inline constexpr int StoneTraySize = 8;
// The colour of the "品" labels of waiting beads.
inline constexpr const char* WaitingColor = "866c54";

std::shared_ptr<UpkeepGame> InstallUpkeepGame(Client& client, UpkeepGame initial);
void RenderUpkeepGame(Client& client, const std::shared_ptr<UpkeepGame>& game);

}  // namespace simgame
