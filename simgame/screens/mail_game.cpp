#include "screens/mail_game.h"

#include <algorithm>

#include <fmt/format.h>

#include "screens/frame.h"

namespace simgame {

namespace {

using View = MailGame::View;
using GamePtr = std::shared_ptr<MailGame>;
using Step = std::function<void(MailGame&, Client&)>;

Handler change(const GamePtr& game, Step f) {
    return StateChange(game, std::move(f), RenderMailGame);
}

void push(MailGame& g, View v) {
    g.views.push_back(v);
}
void pop(MailGame& g) {
    if (g.views.size() > 1) g.views.pop_back();
}

// The panel comes up a moment after the click; meanwhile the screen takes no input.
void openLater(MailGame& g, Client& c, View v, int ms) {
    g.busyUntil = c.Owner().Now() + ms;
    c.After(ms, change(g.self.lock(), [v](MailGame& g, Client&) {
                g.busyUntil = 0;
                push(g, v);
            }));
}

// The screen redraws after an action; until then it takes no input.
void busyFor(MailGame& g, Client& c, int ms) {
    g.busyUntil = std::max(g.busyUntil, c.Owner().Now() + ms);
}

// A change the screen shows a moment after the click; meanwhile it takes no input.
void changeLater(MailGame& g, Client& c, int ms, Step f) {
    busyFor(g, c, ms);
    c.After(ms, change(g.self.lock(), std::move(f)));
}

void switchTab(MailGame& g, Client& c, int tab) {
    if (g.tab == tab) return;
    changeLater(g, c, tab == Bag::EquipTab ? g.firstTabMs : g.secondTabMs,
                [tab](MailGame& g, Client&) { g.tab = tab; });
}

// When the last text typed into the price field came; nullopt when none was.
std::optional<std::int64_t> priceTypedAt(const Client& c) {
    const auto events = c.Events();
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == "string" && !it->miss && it->hit == std::string("field ") + PriceField)
            return it->time;
    return std::nullopt;
}

// Real copies of a picture just outside each side of the rectangle it is searched in.
void copiesAround(Screen& s, const std::string& file, Rect searched, Pos inside, int size = 16) {
    s.ShowPicture(file, searched.x1 - size / 2, inside.y);
    s.ShowPicture(file, inside.x, searched.y1 - size / 2);
    s.ShowPicture(file, searched.x2 - size / 2, inside.y);
    s.ShowPicture(file, inside.x, searched.y2 - size / 2);
}

// Beside the bag list, what resembles the tab's items: each drawn once as a look-alike and
// once in a near colour, where no click takes anything.
void resemblances(Screen& s, const Bag& bag, int tab) {
    for (const auto& [slot, item] : bag.Items(tab)) {
        const int x = 240 + (slot % Bag::Columns) * 36, y = 150 + (slot / Bag::Columns) * 36;
        s.ShowLookAlike(item.picture, x, y);
        ShowNearColour(s, item.picture, x, y, 0x38);
    }
}

// Puts the attachment back where it came from.
void returnAttachment(MailGame& g, Client& c) {
    if (g.attachment) BagOf(c).Put(g.attachmentTab, *g.attachment);
    g.attachment.reset();
}

void leaveCompose(MailGame& g, Client& c) {
    returnAttachment(g, c);
    g.inspecting = false;
    g.caretIn = false;
    c.SetFieldValue(PriceField, "");
}

void attach(MailGame& g, Client& c, int slot) {
    g.attachment = BagOf(c).Take(g.tab, slot);
    g.attachmentTab = g.tab;
}

void send(MailGame& g, Client& c) {
    const std::string to = c.FieldValue(RecipientField);
    if (g.bagLocked && g.bagLocked()) return c.Miss("the bag's level-2 lock is on");
    if (!g.attachment) return c.Miss("no attachment to send");
    if (to.empty()) return c.Miss("no recipient");
    int price = 0;
    const std::string priceText = c.FieldValue(PriceField);
    if (const auto typed = priceTypedAt(c);
        !priceText.empty() && typed && c.Owner().Now() - *typed < g.priceTypingMs)
        return c.Miss("the price is still being typed");
    if (!priceText.empty()) price = std::stoi(priceText);
    Mail m{g.character, to, g.attachment, g.attachmentTab, price, c.Owner().Now()};
    g.post->sent.push_back(m);
    g.post->inbox[to].push_back(std::move(m));
    g.attachment.reset();
    ++g.mailsSent;
    c.SetFieldValue(PriceField, "");
}

void takeAttachments(MailGame& g, Client& c) {
    auto& box = g.Inbox();
    for (std::size_t i = 0; i < box.size() && i < g.selected.size(); ++i) {
        if (!g.selected[i] || !box[i].item) continue;
        if (BagOf(c).Put(box[i].tab, *box[i].item)) box[i].item.reset();
    }
}

void deleteSelected(MailGame& g, Client& c) {
    auto& box = g.Inbox();
    bool refused = false;
    std::vector<Mail> kept;
    for (std::size_t i = 0; i < box.size(); ++i) {
        const bool sel = i < g.selected.size() && g.selected[i];
        if (sel && box[i].item) refused = true;
        if (!sel || box[i].item) kept.push_back(std::move(box[i]));
    }
    box = std::move(kept);
    g.selected.clear();
    // The list is drawn anew before it says it is empty or the notice comes up.
    g.listing = true;
    busyFor(g, c, g.listRedrawMs);
    c.After(g.listRedrawMs, change(g.self.lock(), [refused](MailGame& g, Client&) {
                g.listing = false;
                if (!refused) return;
                ++g.fullNotices;
                push(g, View::FullNotice);
            }));
}

void bagButton(Screen& s, const GamePtr& game) {
    if (game->openBag) {
        s.OnClick(
            Around(644, 567),
            [game](Client& c) {
                // The bag's screens take the window over from here.
                const auto open = game->openBag;
                open(c);
            },
            "bag button");
        return;
    }
    s.OnClick(Around(644, 567),
              change(game, [](MailGame& g,
                              Client& c) { openLater(g, c, View::BagPanel, g.panelDelayMs); }),
              "bag button");
}
void mailButton(Screen& s, const GamePtr& game) {
    s.OnClick(Around(704, 568),
              change(game,
                     [](MailGame& g, Client& c) {
                         if (!g.clubVisited) return c.Miss("the guild's screens are not loaded");
                         openLater(g, c, View::Mailbox, g.panelDelayMs);
                     }),
              "mail button");
}

Screen build(View view, const GamePtr& game, Client& c, bool top) {
    MailGame& g = *game;
    Screen s = GameScreen(ViewName(view));
    if (top) s.AnimatingUntil(g.busyUntil);
    switch (view) {
        case View::Main:
            // A settings button and a banner that resemble the close button and the notice.
            s.ShowLookAlike("resources/close.bmp", 968, 570);
            s.ShowLookAlike("resources/无法删除.bmp", 400, 240);
            s.OnClick(Around(914, 563),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 openLater(g, c, View::ClubMenu, g.clubMenuMs);
                             }),
                      "club button");
            bagButton(s, game);
            mailButton(s, game);
            break;
        case View::ClubMenu:
            s.OnClick(Around(790, 420),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 pop(g);
                                 g.clubVisited = true;
                                 openLater(g, c, View::Club, g.clubLoadMs);
                             }),
                      "enter the club");
            break;
        case View::Club:
            s.ShowPicture("resources/公会俱乐部内.bmp", 20, 20);
            s.ShowPicture("resources/close.bmp", 960, 10);
            s.OnClick(Around(960, 10), change(game, [](MailGame& g, Client&) { pop(g); }),
                      "close");
            bagButton(s, game);
            mailButton(s, game);
            break;
        case View::Mailbox: {
            const auto& box = g.Inbox();
            // The notice's words in the mailbox's help line and title, just left of and above
            // where the notice is looked for, and a banner inside that only resembles them.
            s.ShowPicture("resources/无法删除.bmp", 300, 240);
            s.ShowPicture("resources/无法删除.bmp", 400, 200);
            s.ShowLookAlike("resources/无法删除.bmp", 400, 240);
            if (box.empty() && !g.listing)
                s.ShowPicture("resources/没有邮件.bmp", 480, 250);
            else
                s.ShowLookAlike("resources/没有邮件.bmp", 480, 250);
            s.ShowPicture("resources/close.bmp", 826, 47);
            OnClickAt(s, {{826, 47}, {835, 56}},
                      change(game,
                             [](MailGame& g, Client& c) {
                                 g.selected.clear();
                                 pop(g);
                                 busyFor(g, c, g.closeMs);
                             }),
                      "close");
            // The bottom bar stays live behind the mailbox.
            s.OnClick(Around(704, 568), {}, "mail button");
            s.OnClick(Around(182, 474),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 ++g.passesSelected;
                                 const std::size_t n = std::min<std::size_t>(
                                     g.Inbox().size(), static_cast<std::size_t>(g.pageSize));
                                 g.selected.assign(n, true);
                                 busyFor(g, c, g.mailboxActionMs);
                             }),
                      "select all");
            s.OnClick(Around(344, 474),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 takeAttachments(g, c);
                                 busyFor(g, c, g.mailboxActionMs);
                             }),
                      "take attachments");
            s.OnClick(Around(264, 474), change(game, deleteSelected), "delete");
            s.OnClick(Around(170, 522),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 openLater(g, c, View::Compose, g.panelDelayMs);
                             }),
                      "write a mail");
            break;
        }
        case View::FullNotice:
            s.ShowPicture("resources/无法删除.bmp", 400, 240);
            s.OnClick(Around(575, 340),
                      change(game,
                             [](MailGame& g, Client& c) {
                                 pop(g);
                                 busyFor(g, c, g.mailboxActionMs);
                             }),
                      "ok");
            break;
        case View::Compose:
        case View::Quantity:
        case View::Info:
        case View::StopEdit:
            if (view == View::Compose) {
                if (g.attachment) {
                    s.ShowLookAlike("resources/mail/主题为空.bmp", SubjectEmptyAt.x,
                                    SubjectEmptyAt.y);
                    s.ShowLookAlike("resources/mail/没有附件.bmp", NoAttachmentAt.x,
                                    NoAttachmentAt.y);
                    s.ShowOcr(CountArea, g.countText.value_or(std::to_string(g.attachment->count)),
                              "通用字库.txt", "000000");
                } else {
                    s.ShowPicture("resources/mail/主题为空.bmp", SubjectEmptyAt.x,
                                  SubjectEmptyAt.y);
                    s.ShowPicture("resources/mail/没有附件.bmp", NoAttachmentAt.x,
                                  NoAttachmentAt.y);
                }
                copiesAround(s, "resources/mail/主题为空.bmp", SubjectArea, SubjectEmptyAt);
                copiesAround(s, "resources/mail/没有附件.bmp", SlotPictureArea, NoAttachmentAt);
                // The label beside the count, in the slot's frame colour: never read as digits.
                s.ShowOcr({CountArea.x1 - 30, CountArea.y1, CountArea.x1 - 4, CountArea.y2}, "x",
                          "通用字库.txt", "a0a0a0");
                s.ShowPicture("resources/close.bmp", 444, 46);
                OnClickAt(s, {{444, 46}, {453, 55}, {457, 57}},
                          change(game, [](MailGame& g, Client&) { push(g, View::StopEdit); }),
                          "close");
                s.AddField(RecipientField, Around(178, 94));
                s.OnDoubleClick(Around(178, 94),
                                change(game,
                                       [](MailGame& g, Client& c) {
                                           if (g.caretIn) c.SetFieldValue(RecipientField, "");
                                           g.caretIn = true;
                                       }),
                                "recipient");
                s.AddField(PriceField, Around(337, 442));
                s.OnClick(Around(112, 459), {}, "attachment slot");
                s.OnClick(Around(113, 529), change(game, send), "send");
                s.OnClick(Around(887, 234),
                          change(game, [](MailGame& g,
                                          Client& c) { switchTab(g, c, Bag::EquipTab); }),
                          "first bag tab");
                s.OnClick(Around(887, 362),
                          change(game, [](MailGame& g,
                                          Client& c) { switchTab(g, c, Bag::PropTab); }),
                          "second bag tab");
                s.OnClick(Around(819, 496),
                          change(game,
                                 [](MailGame& g, Client& c) {
                                     // Switching it off takes at once: the chores go on
                                     // right after.
                                     if (g.inspecting) return void(g.inspecting = false);
                                     changeLater(g, c, g.inspectMs, [](MailGame& g, Client&) {
                                         g.inspecting = true;
                                     });
                                 }),
                          "inspect");
                const Bag& bag = BagOf(c);
                bag.Show(s, g.tab);
                resemblances(s, bag, g.tab);
                for (int slot = 0; slot < Bag::Slots; ++slot) {
                    s.OnClick(Bag::SlotArea(slot),
                              change(game,
                                     [slot](MailGame& g, Client& c) {
                                         g.caretIn = false;
                                         const auto& item = BagOf(c).At(g.tab, slot);
                                         if (!item) return c.Miss("empty bag slot");
                                         if (g.inspecting) {
                                             g.inspected = slot;
                                             return openLater(g, c, View::Info, g.inspectMs);
                                         }
                                         if (g.attachment)
                                             return c.Miss("the slot holds an attachment");
                                         if (g.asksQuantity.contains(item->picture)) {
                                             g.asking = slot;
                                             return openLater(g, c, View::Quantity, g.quantityDelayMs);
                                         }
                                         attach(g, c, slot);
                                     }),
                              fmt::format("bag slot {}", slot));
                }
            } else if (view == View::Quantity) {
                // The dialog's title, above the button, only resembles its word.
                s.ShowText("move", MoveTextAt.x, MoveTextAt.y - 40, g.moveColor, 0.6);
                s.ShowText("move", MoveTextAt.x, MoveTextAt.y, g.moveColor);
                s.ShowText("数量", MoveTextAt.x - 60, MoveTextAt.y, "ffffff");
                // Anywhere else the dialog closes and nothing is attached.
                s.OnClick({0, 0, 1000, 600},
                          change(game,
                                 [](MailGame& g, Client&) {
                                     g.asking.reset();
                                     pop(g);
                                 }),
                          "outside the quantity dialog");
                // Added last, so it wins over the rest of the screen.
                // The button's point, right of and below the word: the word itself is no button.
                s.OnClick(Around(MoveTextAt.x + 45, MoveTextAt.y + 10),
                          change(game,
                                 [](MailGame& g, Client& c) {
                                     attach(g, c, *g.asking);
                                     g.asking.reset();
                                     pop(g);
                                 }),
                          "move");
            } else if (view == View::Info) {
                const auto& item = BagOf(c).At(g.tab, *g.inspected);
                const Pos line = DamageLineAt(*g.inspected);
                if (item && item->damage)
                    s.ShowPicture("resources/mail/s3伤害.bmp", line.x, line.y);
                else
                    s.ShowLookAlike("resources/mail/s3伤害.bmp", line.x, line.y);
                s.OnClick(Around(581, 359),
                          change(game,
                                 [](MailGame& g, Client& c) {
                                     g.inspected.reset();
                                     pop(g);
                                     busyFor(g, c, g.inspectMs);
                                 }),
                          "close information");
            } else {
                s.ShowText("邮件编辑", 420, 260, "013465");
                // The button's two points the chores press: returning to the main page
                // presses its upper part, the end of a compose its lower part.
                for (const int y : {336, 350})
                    s.OnClick(Around(435, y),
                              change(game,
                                     [](MailGame& g, Client& c) {
                                         leaveCompose(g, c);
                                         pop(g);  // the question
                                         pop(g);  // the compose view
                                     }),
                              "stop editing");
                // The mailbox's close behind the question leaves the mail and the mailbox.
                OnClickAt(s, {{826, 47}, {835, 56}},
                          change(game,
                                 [](MailGame& g, Client& c) {
                                     leaveCompose(g, c);
                                     g.selected.clear();
                                     pop(g);  // the question
                                     pop(g);  // the compose view
                                     pop(g);  // the mailbox
                                 }),
                          "mailbox close");
            }
            break;
        case View::BagPanel:
            s.ShowPicture("resources/背包内.bmp", 300, 100);
            s.ShowPicture("resources/close.bmp", 880, 40);
            s.OnClick(Around(880, 40),
                      change(game,
                             [](MailGame& g, Client&) {
                                 g.sellMode = false;
                                 pop(g);
                             }),
                      "close");
            BagOf(c).Show(s, g.tab);
            s.OnClick(Around(887, 234),
                      change(game, [](MailGame& g, Client&) { g.tab = Bag::EquipTab; }),
                      "first bag tab");
            s.OnClick(Around(887, 362),
                      change(game, [](MailGame& g, Client&) { g.tab = Bag::PropTab; }),
                      "second bag tab");
            s.OnClick(Around(589, 125),
                      change(game, [](MailGame& g, Client&) { push(g, View::TidyAsk); }), "tidy");
            s.OnClick(Around(829, 530),
                      change(game, [](MailGame& g, Client&) { g.sellMode = !g.sellMode; }),
                      "sell mode");
            break;
        case View::Stuck:
            s.ShowPicture("resources/close.bmp", 500, 300);
            s.OnClick(Around(500, 300), {}, "close that never works");
            break;
        case View::TidyAsk:
            s.OnKey("enter", change(game, [](MailGame& g, Client& c) {
                        BagOf(c).Tidy(g.tab);
                        ++g.tidies;
                        pop(g);
                    }));
            break;
    }
    if (g.extend) g.extend(view, s, c);
    return s;
}

}  // namespace

int PostOffice::Received(const std::string& to, const std::string& picture,
                         const std::string& from) const {
    int n = 0;
    for (const Mail& m : sent)
        if (m.to == to && m.item && m.item->picture == picture && (from.empty() || m.from == from))
            n += m.item->count;
    return n;
}

std::map<std::string, int> PostOffice::ReceivedBy(const std::string& to) const {
    std::map<std::string, int> out;
    for (const Mail& m : sent)
        if (m.to == to && m.item) out[m.item->picture] += m.item->count;
    return out;
}

Pos DamageLineAt(int slot) {
    const bool right = slot % Bag::Columns >= 3, low = slot / Bag::Columns >= 3;
    return {right ? 1000 - 16 : 0, low ? 600 - 16 : 0};
}

std::vector<Mail>& MailGame::Inbox() {
    return post->inbox[character];
}

std::string MailGame::TopName() const {
    return ViewName(views.back());
}

const char* ViewName(MailGame::View view) {
    switch (view) {
        case View::Main:
            return "main";
        case View::ClubMenu:
            return "club menu";
        case View::Club:
            return "club";
        case View::Mailbox:
            return "mailbox";
        case View::FullNotice:
            return "full bag notice";
        case View::Compose:
            return "compose";
        case View::Quantity:
            return "quantity";
        case View::Info:
            return "item information";
        case View::StopEdit:
            return "stop editing";
        case View::BagPanel:
            return "bag";
        case View::TidyAsk:
            return "tidy question";
        case View::Stuck:
            return "stuck panel";
    }
    return "";
}

std::shared_ptr<MailGame> InstallMailGame(Client& client, MailGame initial) {
    auto game = std::make_shared<MailGame>(std::move(initial));
    game->self = game;
    if (!game->post) game->post = std::make_shared<PostOffice>();
    RenderMailGame(client, game);
    return game;
}

void RenderMailGame(Client& client, const GamePtr& game) {
    while (client.Depth() > 0) client.Pop();
    for (std::size_t i = 0; i < game->views.size(); ++i)
        client.Push(build(game->views[i], game, client, i + 1 == game->views.size()));
    if (game->overlay) game->overlay(client);
}

}  // namespace simgame
