#pragma once

// The loot chore on one window: into the guild club, the level-2 unlock when passwords are
// set, then passes of mail collection, loot mailing, bag upkeep and (if asked) s2 refining
// until the mailbox is empty (one pass without collection). Ends on the main page.

#include "action/mail_conf.h"
#include "tool/tool.h"

namespace korvane {

void U邮寄(Tool& tool, MailConf conf);

}  // namespace korvane
