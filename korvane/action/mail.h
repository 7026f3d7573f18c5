#pragma once

// Mail composing and collection, shared by the chores that move items between characters.
// Text searches and OCR use dictionary slot 2, which the mail runners load.

#include <cstdint>
#include <string>

#include "tool/point.h"
#include "tool/tool.h"

namespace korvane {

// With the compose view and a bag tab open: attaches the item at `item`, addresses the mail
// to `to` (or `fallback` when `to` is empty), asks `price` when above 0 and sends it. With
// `needMove` the quantity dialog's "move" is pressed. Returns the number of pieces sent, 0
// when the attachment did not take. The compose view stays open.
int addAttachAndSend(Tool& tool, Point item, const std::string& to, const std::string& fallback,
                     std::int32_t price, bool needMove);

// Pieces in the attachment slot: 0 when it is empty, 1 when its count cannot be read.
int GetSendNum(Tool& tool);

// From the main page: takes every mail's attachments and deletes the mails, pass after pass.
// Returns 1 when the bag is full, 2 when the mailbox is empty; the mailbox is closed again.
int 收邮件(Tool& tool);

// The game's mailbox is closed from 03:00:00 to 04:59:59 local time.
bool mailboxClosed();

}  // namespace korvane
