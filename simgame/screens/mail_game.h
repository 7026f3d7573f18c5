#pragma once

// The screens that move items between characters, over one state per window and a post
// office that the windows of a desktop share: the main page, the guild club, the mailbox
// (received mails with attachments, the notice that the bag is full, the picture shown when
// no mail is left), the compose view (recipient field, the bag's two tabs, the attachment
// slot with its count, the quantity dialog with "move", the price field, send) with its
// item information popup, and a bag panel with the tidy button, the enter key and the
// sell-mode switch. The bag is the window's one (screens/bag.h).
//
//   auto post = std::make_shared<PostOffice>();
//   auto game = InstallMailGame(desk.ClientOf(flash), MailGame{.character = "小号", .post = post});
//   BagOf(desk.ClientOf(flash)).Put(Bag::PropTab, {"resources/mail/合4_2.bmp", 3});
//   ... run the chore ...
//   std::lock_guard lock(desk.Mutex());
//   EXPECT_EQ(post->Received("大号", "resources/mail/合4_2.bmp"), 3);
//
// The recipient field takes a name only after two double-clicks: the first puts the caret
// in, the second selects the old name so that typing replaces it (one double-click adds to
// the old name). An item that asks its quantity shows a dialog whose "move" takes all pieces;
// any other click closes the dialog with nothing attached. Sending with no attachment or no
// recipient is a miss, and so is sending before a typed price has shown. Panels come up a
// moment after the click that opens them, the compose view's tabs and the information popup
// change a moment after theirs, and the mailbox takes a moment to close. The mail button
// answers only once the guild's screens have loaded with a visit of the club. Beside the
// bag list the compose view draws look-alikes of the tab's items (a lower similarity) and
// copies in a near colour (a wider deviation), and real copies of the slot's pictures lie
// just outside the rectangles the chores search them in.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "screens/bag.h"
#include "simgame.h"

namespace simgame {

struct Mail {
    std::string from, to;
    std::optional<BagItem> item;  // none once taken
    int tab = Bag::PropTab;       // the bag tab its item goes to
    int price = 0;
    std::int64_t time = 0;
};

// Every character's mailbox, by character name, and every mail sent.
struct PostOffice {
    std::map<std::string, std::vector<Mail>> inbox;
    std::vector<Mail> sent;
    // Pieces of a picture mailed to `to` (from anyone when `from` is empty).
    int Received(const std::string& to, const std::string& picture,
                 const std::string& from = {}) const;
    // Pieces mailed to `to` of every picture.
    std::map<std::string, int> ReceivedBy(const std::string& to) const;
};

struct MailGame {
    enum class View {
        Main,        // no panel open
        ClubMenu,    // the menu behind the club button
        Club,        // inside the guild club
        Mailbox,     // received mails
        FullNotice,  // "cannot delete": attachments did not fit into the bag
        Compose,     // a mail being written, over the mailbox
        Quantity,    // how many pieces to attach, over the compose view
        Info,        // an item's information, over the compose view
        StopEdit,    // "stop editing this mail?" over the compose view
        BagPanel,    // the bag
        TidyAsk,     // "tidy the bag?" over the bag, answered with enter
        Stuck,       // a panel whose close button never closes it
    };

    std::string character;  // this window's character
    std::shared_ptr<PostOffice> post;

    std::vector<View> views{View::Main};  // bottom to top
    int panelDelayMs = 290;
    int clubLoadMs = 1900;
    int mailboxActionMs = 290;   // select all, take the attachments, dismiss the notice
    int listRedrawMs = 590;      // the list after a delete
    int quantityDelayMs = 190;   // the quantity dialog after a click on its item
    int closeMs = 190;           // the mailbox closing
    int clubMenuMs = 140;        // the menu behind the club button
    int firstTabMs = 190;        // the compose view's bag tabs, when the tab changes
    int secondTabMs = 90;
    int inspectMs = 90;          // the information switch, the popup opening and closing
    int priceTypingMs = 350;     // the price field shows typed digits only after this
    int pageSize = 5;  // mails the mailbox shows and selects at once
    // Pictures whose attaching asks the quantity (card boxes, potions).
    std::set<std::string> asksQuantity;
    std::string moveColor = "ffffff";      // the dialog's "move"; the game also draws it in 5e351e or 9a7537
    std::optional<std::string> countText;  // replaces what OCR reads for the attached count

    // Compose view; it opens on the tab last shown (the bag panel shares it).
    int tab = Bag::PropTab;
    bool inspecting = false;  // a click on an item shows its information instead
    bool caretIn = false;     // the recipient field had its first double-click
    std::optional<BagItem> attachment;
    int attachmentTab = 0;
    std::optional<int> asking;  // slot of the item whose quantity is asked
    std::optional<int> inspected;
    // Bag panel.
    bool sellMode = false;

    // Mailbox.
    std::vector<bool> selected;
    bool listing = false;  // being drawn anew after a delete

    // What happened.
    int mailsSent = 0;
    int passesSelected = 0;  // select-all clicks in the mailbox
    int fullNotices = 0;
    int tidies = 0;
    std::int64_t busyUntil = 0;
    // When set, the bag button hands the window over to other screens (e.g. the bag upkeep
    // and refining screens) instead of opening this file's bag panel.
    std::function<void(Client&)> openBag;
    bool clubVisited = false;  // the guild's screens load on the first visit of the club
    // When set and true, the bag's level-2 lock is on: sending a mail is refused.
    std::function<bool()> bagLocked;
    std::weak_ptr<MailGame> self;

    // Other screen files add their live areas to these views (extend) and stack panels of
    // their own over them after every rendering (overlay).
    std::function<void(View, Screen&, Client&)> extend;
    std::function<void(Client&)> overlay;

    std::vector<Mail>& Inbox();
    std::string TopName() const;
};

const char* ViewName(MailGame::View view);

// Pictures and texts where the game draws them.
// In the far corner of the rectangles the chores search them in: a rectangle cut on the
// right or at the bottom loses them.
inline constexpr Pos SubjectEmptyAt{215, 111};  // "resources/mail/主题为空.bmp"
inline constexpr Pos NoAttachmentAt{128, 486};  // "resources/mail/没有附件.bmp"
inline constexpr Rect SubjectArea{70, 106, 231, 127};      // where the chores look for them
inline constexpr Rect SlotPictureArea{60, 415, 145, 503};
inline constexpr Rect CountArea{88, 464, 116, 475};
// Low in the game area: a search for the word that stops short of the bottom misses it.
inline constexpr Pos MoveTextAt{470, 500};
// Where the information popup of a bag slot shows "resources/mail/s3伤害.bmp": the popup
// opens in the corner of the game area nearest the item (the left or right half of the
// grid, its upper or lower rows), with the line at the very edge, so a search that stops
// short of any edge misses it for some item.
Pos DamageLineAt(int slot);
inline constexpr const char* RecipientField = "收件人";
inline constexpr const char* PriceField = "价格";

std::shared_ptr<MailGame> InstallMailGame(Client& client, MailGame initial);
void RenderMailGame(Client& client, const std::shared_ptr<MailGame>& game);

}  // namespace simgame
