#include "action/loot_chore.h"

#include "action/loot.h"
#include "action/mail.h"
#include "action/navigation.h"
#include "action/refine.h"
#include "action/upkeep.h"
#include "tool/clock.h"

namespace korvane {

void U邮寄(Tool& tool, MailConf conf) {
    (void)tool.MoveAndLeftClick(998, 128);
    BackToMainPage(tool);
    (void)tool.MoveAndLeftClick(914, 563);
    Sleep(150);
    (void)tool.MoveAndLeftClick(790, 420);
    Sleep(2000);

    if (!conf.Options.E二级密码.empty()) Unlock2LevelPassword(tool, conf.Options.E二级密码);

    // Collecting goes on while mail fills the bag and mailing empties it again, until a pass
    // finds the mailbox empty; at most 9999 passes.
    for (int passes = 10000; passes != 1;) {
        if (conf.Options.S收邮件) {
            const int outcome = 收邮件(tool);
            --passes;
            if (outcome == 2) passes = 1;
        } else {
            passes = 1;
        }
        Sleep(100);
        send(tool, conf);
        背包整理(tool, conf);
        Sleep(100);
        if (conf.Options.J精炼s2) {
            // Without a "s2伤害" rule the kept beads go where an empty recipient sends them.
            std::string recipient;
            for (const Prop& p : conf.Props)
                if (p.Name == "s2伤害") {
                    recipient = p.To;
                    break;
                }
            精炼S2(tool, recipient);
        }
        Sleep(100);
    }
    BackToMainPage(tool);
}

}  // namespace korvane
