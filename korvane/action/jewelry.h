#pragma once

// The jewelry chore: jewelry gathered into the bag from received mail, the guild safe box and
// the personal and VIP warehouses, optionally melted in groups of four, and mailed level by
// level to the characters named per jewelry kind. Every window of a run shares one
// JewelryMailConf; only its Cnt changes, atomically.
//
//   JewelryMailConf conf;
//   conf.SendLevel[3] = true;
//   conf.Props = {{false, true, "大号", "维纳斯3", 0}};
//   auto mailed = MailJewelry(dm, conf);      // {"维纳斯3": 7, ...}, every jewelry name

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "action/mail_conf.h"
#include "tool/tool.h"

namespace korvane {

struct JewelryMailConf {
    // Where jewelry comes from: the bits below; the bit of value 1 is not used.
    static constexpr std::int32_t CollectMail = 2, GuildSafeBox = 4, PersonalWarehouse = 8,
                                  VipWarehouse = 16;

    std::int32_t Flag = 0;
    bool IsSmeltingActivity = false;  // the enhancement event: whole groups of four only
    std::array<bool, 5> SendLevel{};  // mail jewelry of level +i
    std::array<bool, 4> MeltLevel{};  // melt jewelry of level +i
    std::vector<Prop> Props;          // one rule per jewelry name
    std::int64_t Goal = 0;            // groups of four to mail during the event
    // Pieces mailed by every window of the run.
    std::shared_ptr<std::atomic<std::int32_t>> Cnt = std::make_shared<std::atomic<std::int32_t>>(0);
};

// One kind found for melting: its place in the melting order, the groups of four found and
// its picture.
struct cntMelt {
    std::int64_t Id = 0;
    std::int64_t Cnt = 0;
    std::string Path;
};

// The level of a jewelry name: its last digit, 0 to 4; "永恒" is level 0. Stops the task
// with "首饰name为空" or "name最后一位不是数字".
int jewelryLevel(const std::string& name);

// The melting order of a jewelry name, by the first kind word it holds (0 without one).
std::int64_t meltOrder(const std::string& name);

using JewelryCounts = std::map<std::string, std::int64_t>;

// The whole chore on one window; returns the pieces this window mailed by name, every jewelry
// name included. Ends on the main page, or with the compose view open when the run's shared
// count reached 4 x Goal after one of this window's mails.
JewelryCounts MailJewelry(Tool& tool, const JewelryMailConf& conf);

// Melts, level by level, every kind of which the bag holds four or more pieces, four at a
// time; "永恒" is never melted.
void melt(Tool& tool, const JewelryMailConf& conf);

}  // namespace korvane
