#pragma once

// The jewelry screens over the mail screens (screens/mail_game.h) and the window's bag: the
// guild safe box behind the main page's button (live once the club has been entered), the
// personal and VIP warehouses behind the bag panel's button, each a grid of jewelry pieces
// that a double-click moves into the bag's first tab, one piece per slot; and the melting
// panel behind the bag's melt button, with four slots, a list of the bag's jewelry that
// scrolls a row per click and shows only after its jewelry tab is chosen, and the melt button
// that takes four placed pieces of one level out of the bag and empties the slots.
//
//   auto mail = InstallMailGame(client, MailGame{.character = "小号", .post = post});
//   auto jewelry = InstallJewelryGame(client, mail, JewelryGame{});
//   jewelry->personal[0] = JewelryPicture("维纳斯", 3);
//   BagOf(client).Set(Bag::EquipTab, 0, BagItem{JewelryPicture("永恒", 0)});
//
// Jewelry of one kind looks alike from level to level: every piece is drawn with look-alikes
// of its kind's other levels, found just below the chores' similarity, and with its other
// levels in a near colour, found only by a wider colour deviation than the chores'. A piece
// in a melting slot is drawn as a framed icon that only resembles its picture. The storage
// panels show the pieces they hold again in a strip just outside their grid, where nothing
// takes a click. A piece takes a double-click only within 3 px of where a search finds it.
// Panels come up a moment after their click, the warehouse and melting buttons only once the
// bag has loaded, and every move of a piece takes its moment, during which the panel shows
// no pieces and takes no input; a click on the melt button while it melts, or with no piece
// placed, changes nothing; with some slots still empty it is a miss. The melting panel opens
// only from the bag's first tab.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screens/bag.h"
#include "screens/mail_game.h"
#include "simgame.h"

namespace simgame {

// "resources/mail/首饰/维纳斯3.bmp"; the kind "永恒" has one picture, of level 0.
std::string JewelryPicture(const std::string& kind, int level);

struct JewelryGame {
    enum class Panel {
        SafeBox,    // the guild safe box, over the main page
        Warehouse,  // the personal warehouse (or its VIP tab), over the bag panel
        Melt,       // the melting panel, over the bag panel
    };
    static constexpr int StorageColumns = 10, StorageRows = 10;
    static constexpr int StorageSlots = StorageColumns * StorageRows;
    static constexpr Pos StorageOrigin{70, 70};
    static constexpr int StorageStep = 45;
    // The melting list: columns by visible rows, scrolled a row per click; more rows show
    // than the chore scrolls at once, so it skips none.
    static constexpr int ListColumns = 3, ListRows = 6;
    static constexpr Pos ListOrigin{710, 172};
    static constexpr int ListStep = 40;
    // Low in the panel: a search that stops short of the bottom misses them.
    static constexpr std::array<Pos, 4> MeltSlots{{{80, 436}, {140, 436}, {200, 436}, {260, 436}}};

    std::vector<Panel> panels;  // over the mail views, bottom to top

    // The storages, by slot: a jewelry picture or nothing.
    using Storage = std::array<std::optional<std::string>, StorageSlots>;
    Storage safeBox, personal, vip;
    bool vipTab = false;

    // Each just under the wait the chore takes after its input.
    int panelDelayMs = 1900;   // the VIP tab
    int storageLoadMs = 1900;  // a storage panel
    int bagLoadMs = 1900;      // the bag's buttons after the bag panel shows
    int meltLoadMs = 1900;     // the melting panel
    int moveMs = 290;          // a piece from a storage into the bag
    int tabMs = 290;           // the melting list's jewelry tab
    int placeMs = 90;          // a piece into a melting slot
    int closeMs = 490;         // the melting panel closing
    int meltMs = 600;
    std::int64_t busyUntil = 0;
    std::optional<std::int64_t> bagShownAt;  // since the bag panel is open

    // Melting panel.
    bool jewelryTab = false;
    int scroll = 0;                           // first list row shown
    std::array<std::optional<int>, 4> slots;  // bag slots of the placed pieces
    std::int64_t meltingUntil = 0;

    // What happened.
    std::vector<std::vector<std::string>> melted;  // the pictures of every melt
    std::vector<std::string> taken;                // pieces moved into the bag, in order
    int scrollClicks = 0;

    std::shared_ptr<MailGame> mail;
    std::weak_ptr<JewelryGame> self;

    // The bag's jewelry in list order, as (bag slot, picture).
    std::vector<std::pair<int, std::string>> List(Client& client) const;
    std::string TopName() const;
};

// Grid corner of a storage slot.
Pos StorageSlotPos(int slot);

std::shared_ptr<JewelryGame> InstallJewelryGame(Client& client, std::shared_ptr<MailGame> mail,
                                                JewelryGame initial);

}  // namespace simgame
