#include "run/picture_searches.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace korvane {

namespace {

// One search made with the same rectangle, deviation and similarity for several pictures.
struct Group {
    const char* chore;
    std::int32_t x1, y1, x2, y2;
    const char* deviation;
    double similarity;
    std::initializer_list<const char*> pictures;  // under "resources/"
};

constexpr std::int32_t W = 1000, H = 600;

// Kept in step with the chores by a test that runs them all on the simulated game.
const Group kGroups[] = {
    // Navigation, which every task does.
    {"BackToMainPage", 0, 0, W, H, "101010", 0.9, {"close.bmp", "close1.bmp"}},
    {"BackToMainPage", 358, 235, 642, 264, "202020", 0.8, {"无法删除.bmp"}},
    {"goToClub", 0, 0, W, H, "202020", 0.9, {"公会俱乐部内.bmp"}},
    {"ClickBag", 0, 0, W, H, "202020", 0.9, {"背包内.bmp"}},

    // Cards.
    {"AutoCard", 533, 151, 634, 203, "101010", 0.75, {"mail/*卡盒*"}},
    {"AutoCard", 0, 0, W, H, "202020", 0.9,
     {"开卡界面.bmp", "连续开启未打钩.bmp", "套卡.bmp", "升级或洗点.bmp", "卡牌洗点.bmp",
      "卡牌满级.bmp", "卡牌不足.bmp"}},
    {"cardOperate", 0, 0, W, H, "101010", 0.9, {"卡牌升级.bmp"}},

    // Mail composing and collection.
    {"addAttachAndSend", 70, 106, 231, 127, "202020", 0.9, {"mail/主题为空.bmp"}},
    {"GetSendNum", 60, 415, 145, 503, "202020", 0.8, {"mail/没有附件.bmp"}},
    {"收邮件", 358, 235, 642, 264, "202020", 0.8, {"无法删除.bmp"}},
    {"收邮件", 0, 0, W, H, "202020", 0.9, {"没有邮件.bmp"}},

    // Jewelry: the bag and the melting pot over the whole screen, the warehouse's grid.
    {"MailJewelry", 0, 0, W, H, "101010", 0.9, {"mail/首饰/*", "熔炼空位.bmp"}},
    {"MailJewelry", 60, 60, 534, 534, "101010", 0.9, {"mail/首饰/*"}},

    // Dungeon loot: the equipment tab, then the props tab by each rule's finder.
    {"sendZhuangbei", 0, 0, W, H, "101010", 0.75, {"mail/*卡盒*"}},
    {"sendZhuangbei", 0, 0, W, 800, "101010", 0.85, {"mail/副本衣物/*"}},
    {"sendProp", 0, 0, W, H, "101010", 0.9,
     {"mail/合5_4.bmp",    "mail/合4_1.bmp",     "mail/合4_2.bmp",     "mail/合4_3.bmp",
      "mail/合4_4.bmp",    "mail/合5_1.bmp",     "mail/合5_2.bmp",     "mail/合5_3.bmp",
      "mail/巴盾初碎.bmp", "mail/真天使高碎.bmp", "mail/牙签高碎.bmp",   "mail/小鸡初碎.bmp",
      "mail/回力标高碎.bmp", "mail/阿瑞斯高碎.bmp", "mail/阿瑞斯初碎.bmp", "mail/牛头怪初碎.bmp",
      "mail/真天使初碎.bmp", "mail/牙签初碎.bmp",   "mail/回力标初碎.bmp", "mail/伯爵高碎.bmp",
      "mail/伯爵初碎.bmp", "mail/玛雅初碎.bmp",   "mail/垃圾4圆.bmp",   "mail/垃圾4三角.bmp",
      "mail/垃圾4方.bmp",  "mail/s4圆.bmp",      "mail/s4三角.bmp",    "mail/s4方.bmp",
      "mail/BZ3_6.bmp",    "mail/BZ3_2.bmp",     "mail/BZ3_4.bmp",     "mail/BZ3_5.bmp",
      "mail/BZ3_1.bmp",    "mail/BZ3_3.bmp",     "mail/1级经验.bmp",   "mail/2级经验.bmp",
      "mail/3级经验.bmp",  "mail/5级经验.bmp",   "mail/4级经验.bmp"}},
    {"sendProp", 0, 0, W, H, "101010", 0.8, {"mail/钻头1.bmp", "mail/钻头2.bmp", "mail/小雪碧.bmp"}},
    {"sendProp", 0, 0, W, H, "202020", 0.9, {"mail/s3伤害.bmp"}},

    // Bag upkeep: what is sold, then what goes into storage, in the bag's half of the screen.
    {"背包整理", 540, 0, W, H, "101010", 0.9,
     {"mail/BZ2_1.bmp", "mail/BZ2_2.bmp", "mail/BZ2_3.bmp", "mail/BZ2_4.bmp", "mail/BZ2_5.bmp",
      "mail/BZ2_6.bmp", "mail/BZ1_1.bmp", "mail/BZ1_2.bmp", "mail/BZ1_3.bmp", "mail/BZ1_4.bmp",
      "mail/BZ1_5.bmp", "mail/BZ1_6.bmp", "mail/合1_1.bmp", "mail/合1_2.bmp", "mail/合1_3.bmp",
      "mail/合1_4.bmp", "mail/合2_1.bmp", "mail/合2_2.bmp", "mail/合2_3.bmp", "mail/合2_4.bmp",
      "mail/合3_1.bmp", "mail/合3_2.bmp", "mail/合3_3.bmp", "mail/合3_4.bmp", "mail/BZ3_6.bmp",
      "mail/BZ3_2.bmp", "mail/BZ3_4.bmp", "mail/BZ3_5.bmp", "mail/BZ3_1.bmp", "mail/BZ3_3.bmp"}},
    {"背包整理", 540, 0, W, H, "151515", 0.8,
     {"mail/JY_1.bmp",     "mail/JY_2.bmp",       "mail/JY_3.bmp",     "mail/vip币.bmp",
      "mail/乔尼币.bmp",   "mail/功勋卡.bmp",     "mail/卡牌任务1.bmp", "mail/卡牌任务2.bmp",
      "mail/小喇叭.bmp",   "mail/强化石1.bmp",    "mail/强化石2.bmp",  "mail/强化石3.bmp",
      "mail/强化石4.bmp",  "mail/强化石5.bmp",    "mail/改名卡.bmp",   "mail/火红晶石.bmp",
      "mail/灿烂彩晶石.bmp", "mail/神恩符.bmp",    "mail/神秘卡盒.bmp", "mail/神秘晶石.bmp",
      "mail/称号卡.bmp",   "mail/符石.bmp",       "mail/经验卡.bmp",   "mail/随机卡盒.bmp",
      "mail/随机武器碎片.bmp", "mail/钻头1.bmp",   "mail/钻头2.bmp",    "mail/4级经验.bmp",
      "mail/5级经验.bmp",  "mail/合1_1.bmp",      "mail/合1_2.bmp",    "mail/合1_3.bmp",
      "mail/合1_4.bmp",    "mail/合2_1.bmp",      "mail/合2_2.bmp",    "mail/合2_3.bmp",
      "mail/合2_4.bmp",    "mail/合3_1.bmp",      "mail/合3_2.bmp",    "mail/合3_3.bmp",
      "mail/合3_4.bmp",    "mail/合4_1.bmp",      "mail/合4_2.bmp",    "mail/合4_3.bmp",
      "mail/合4_4.bmp",    "mail/合5_1.bmp",      "mail/合5_2.bmp",    "mail/合5_3.bmp",
      "mail/合5_4.bmp",    "mail/巴盾初碎.bmp",   "mail/真天使高碎.bmp", "mail/牙签高碎.bmp",
      "mail/小鸡初碎.bmp", "mail/回力标高碎.bmp", "mail/阿瑞斯高碎.bmp", "mail/阿瑞斯初碎.bmp",
      "mail/牛头怪初碎.bmp", "mail/真天使初碎.bmp", "mail/牙签初碎.bmp", "mail/回力标初碎.bmp",
      "mail/伯爵高碎.bmp", "mail/伯爵初碎.bmp",   "mail/玛雅初碎.bmp"}},
    {"Unlock2LevelPassword", 9, 9, W, H, "202020", 0.8, {"解锁二级.bmp"}},

    // Refining s2 beads.
    {"精炼S2", 0, 0, W, H, "202020", 0.9, {"个人资料界面.bmp", "精炼界面.bmp"}},
    {"精炼S2", 0, 0, W, H, "101010", 0.7,
     {"s2yuan.bmp", "s2sanjiao.bmp", "s2fang.bmp", "s3yuan.bmp", "s3sanjiao.bmp", "s3fang.bmp",
      "lv2yuan.bmp", "lv2sanjiao.bmp", "lv2fang.bmp", "lv3yuan.bmp", "lv3sanjiao.bmp",
      "lv3fang.bmp"}},
    {"精炼S2", 0, 0, W, H, "202020", 0.8, {"shengshi1.bmp"}},
    {"进行精炼", 0, 0, W, H, "202020", 0.7, {"金币不足.bmp"}},
    {"整理s2圆形", 0, 0, W, H, "202020", 0.7, {"s2伤害.bmp"}},

    // Battle and the world boss.
    {"FindSelfActivePos", 750, 20, W, 155, "101010", 0.9, {"三角.bmp", "三角2.bmp"}},
    {"MyRound", 0, 0, W, H, "202020", 0.6, {"pass.bmp"}},
    {"MyRound", 0, 0, W, H, "202020", 0.8, {"prop6.bmp"}},
    {"HpTest", 0, 0, W, H, "202020", 0.7, {"游戏内.bmp"}},
    {"WorldBossInitV3", 0, 0, W, H, "202020", 0.8, {"游戏大厅.bmp", "邀请.bmp", "公会俱乐部.bmp"}},
    {"WorldBossInitV3", 771, 75, 985, 176, "202020", 0.8,
     {"房间z道具空.bmp", "房间x道具空.bmp", "房间c道具空.bmp"}},
    {"WorldBossV3", 0, 0, W, H, "101010", 0.7, {"世界boss图标.bmp"}},
    {"WorldBossV3", 0, 0, W, H, "202020", 0.8, {"世界boss界面.bmp", "立即充值.bmp"}},
    {"WorldBossV3", 0, 0, W, H, "202020", 0.7, {"世界boss结束.bmp"}},
};

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "*" matches any run of characters but "/".
bool matches(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0;; ++skip) {
            if (matches(pattern.substr(1), name.substr(skip))) return true;
            if (skip == name.size() || name[skip] == '/') return false;
        }
    }
    return !name.empty() && pattern.front() == name.front() &&
           matches(pattern.substr(1), name.substr(1));
}

}  // namespace

const std::vector<PictureSearch>& PictureSearches() {
    static const std::vector<PictureSearch> all = [] {
        std::vector<PictureSearch> out;
        for (const Group& g : kGroups)
            for (const char* picture : g.pictures)
                out.push_back({std::string("resources/") + picture, g.x1, g.y1, g.x2, g.y2,
                               g.deviation, g.similarity, g.chore});
        return out;
    }();
    return all;
}

std::vector<PictureSearch> SearchesOf(const std::string& picture) {
    const std::string name = slashed(picture);
    std::vector<PictureSearch> out;
    for (const PictureSearch& s : PictureSearches())
        if (matches(s.picture, name)) out.push_back(s);
    return out;
}

bool SearchListed(const std::string& picture, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2, const std::string& deviation, double similarity) {
    return std::ranges::any_of(SearchesOf(picture), [&](const PictureSearch& s) {
        return s.x1 == x1 && s.y1 == y1 && s.x2 == x2 && s.y2 == y2 && s.deviation == deviation &&
               std::abs(s.similarity - similarity) < 1e-9;
    });
}

}  // namespace korvane
