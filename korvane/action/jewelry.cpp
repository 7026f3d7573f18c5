#include "action/jewelry.h"

#include <fmt/format.h>

#include <algorithm>

#include "action/console.h"
#include "action/mail.h"
#include "action/navigation.h"
#include "tool/clock.h"
#include "tool/errors.h"

namespace korvane {

namespace {

constexpr const char* kEmptySlot = "resources\\熔炼空位.bmp";
constexpr int kTakeLimit = 47;

void click(Tool& tool, std::int32_t x, std::int32_t y) {
    (void)tool.MoveAndLeftClick(x, y);
}

std::vector<Point> findAll(Tool& tool, const std::string& picture) {
    return tool.FindPicEx(0, 0, 1000, 600, picture, "101010", 0.9, 0);
}

const Prop* firstRule(const JewelryMailConf& conf, const std::string& name) {
    for (const Prop& p : conf.Props)
        if (p.Name == name) return &p;
    return nullptr;
}

struct Sending {
    std::string to;
    std::vector<Point> positions;
    std::string name;
};

// Double-clicks every piece of the storage grid into the bag, up to the pass's limit.
// Returns whether any picture had hits.
bool take(Tool& tool, int& taken, bool sayFound) {
    bool found = false;
    for (const std::string& picture : jewelryPictures) {
        if (taken >= kTakeLimit) break;
        const auto hits = tool.FindPicEx(60, 60, 534, 534, picture, "101010", 0.9, 0);
        if (hits.empty()) continue;
        found = true;
        if (sayFound) PrintLine(fmt::format("找到{}", getPropName(picture)));
        for (const Point& p : hits) {
            tool.MoveAndLeftDoubleClick(p.X, p.Y);
            Sleep(300);
            if (++taken >= kTakeLimit) break;
        }
    }
    return found;
}

std::string formatCounts(const JewelryCounts& counts) {
    std::string line;
    for (const auto& [name, n] : counts)
        line += fmt::format("{}{}:{}", line.empty() ? "" : " ", name, n);
    return "map[" + line + "]";
}

}  // namespace

int jewelryLevel(const std::string& name) {
    if (name == "永恒") return 0;
    if (name.empty()) StopAbnormally("首饰name为空");
    const char last = name.back();
    if (last < '0' || last > '4') StopAbnormally("name最后一位不是数字");
    return last - '0';
}

std::int64_t meltOrder(const std::string& name) {
    static constexpr const char* kinds[] = {"维纳斯", "沉稳", "恶魔", "敏锐", "祝福", "幸福",
                                            "浪漫",   "浓缩", "蓝海", "四叶", "天羽"};
    for (std::int64_t id = 0; id < static_cast<std::int64_t>(std::size(kinds)); ++id)
        if (name.find(kinds[id]) != std::string::npos) return id;
    return 0;
}

JewelryCounts MailJewelry(Tool& tool, const JewelryMailConf& conf) {
    click(tool, 998, 128);
    BackToMainPage(tool);
    const std::int64_t goal = conf.IsSmeltingActivity ? conf.Goal : 10000000;
    click(tool, 914, 563);
    Sleep(150);
    click(tool, 790, 420);
    Sleep(2000);

    JewelryCounts mailed;
    for (const std::string& name : jewelryNames) mailed[name] = 0;

    const bool melting = std::ranges::any_of(conf.MeltLevel, [](bool b) { return b; });
    const bool sending = std::ranges::any_of(conf.SendLevel, [](bool b) { return b; });
    int outcome = 1;
    for (int pass = 1000000; pass > 1; --pass) {
        bool nothingNew = true;
        if (outcome != 2 && (conf.Flag & JewelryMailConf::CollectMail)) {
            PrintLine("收邮件");
            BackToMainPage(tool);
            outcome = 收邮件(tool);
            nothingNew = outcome == 2;
        }
        Sleep(500);
        int taken = 0;
        if (conf.Flag & JewelryMailConf::GuildSafeBox) {
            BackToMainPage(tool);
            click(tool, 831, 441);
            Sleep(2000);
            if (take(tool, taken, false)) nothingNew = false;
        }
        if ((conf.Flag & JewelryMailConf::PersonalWarehouse) && taken < kTakeLimit) {
            PrintLine("取个人保管箱");
            BackToMainPage(tool);
            ClickBag(tool);
            Sleep(2000);
            click(tool, 900, 128);
            Sleep(2000);
            if (take(tool, taken, true)) nothingNew = false;
        }
        if ((conf.Flag & JewelryMailConf::VipWarehouse) && taken < kTakeLimit) {
            PrintLine("取vip保管箱");
            BackToMainPage(tool);
            ClickBag(tool);
            Sleep(2000);
            click(tool, 900, 128);
            Sleep(2000);
            click(tool, 925, 73);
            Sleep(2000);
            if (take(tool, taken, false)) nothingNew = false;
        }
        if (melting) melt(tool, conf);
        if (!sending) break;

        BackToMainPage(tool);
        click(tool, 704, 568);
        Sleep(300);
        click(tool, 170, 522);
        Sleep(300);
        click(tool, 887, 234);
        Sleep(200);

        std::vector<Sending> list;
        for (const std::string& picture : jewelryPictures) {
            const std::string name = getPropName(picture);
            if (!conf.SendLevel[static_cast<std::size_t>(jewelryLevel(name))]) continue;
            const Prop* rule = firstRule(conf, name);
            if (!rule) StopAbnormally(fmt::format("找不到{}的邮寄配置", name));
            if (!rule->Send) continue;
            auto hits = findAll(tool, picture);
            if (hits.empty()) continue;
            PrintLine(fmt::format("找到{} * {}", name, hits.size()));
            list.push_back({rule->To, std::move(hits), name});
        }
        if (list.empty()) continue;

        for (const Sending& entry : list) {
            const std::size_t limit =
                conf.IsSmeltingActivity ? entry.positions.size() / 4 * 4 : 100;
            for (std::size_t i = 0; i < entry.positions.size(); ++i) {
                if (i == limit) {
                    PrintLine("剩余不足一组");
                    break;
                }
                const int n =
                    addAttachAndSend(tool, entry.positions[i], entry.to, entry.to, 0, false);
                mailed[entry.name] += n;
                const std::int32_t m = conf.Cnt->fetch_add(n) + n;
                PrintLine(fmt::format("{} {}", m, goal));
                if (m >= 4 * goal) {
                    PrintLine("return");
                    return mailed;
                }
            }
        }
        Sleep(1000);
        if (nothingNew) {
            BackToMainPage(tool);
            PrintLine(formatCounts(mailed));
            return mailed;
        }
        Sleep(100);
    }
    BackToMainPage(tool);
    return mailed;
}

void melt(Tool& tool, const JewelryMailConf& conf) {
    BackToMainPage(tool);
    ClickBag(tool);
    for (int level = 0; level < 4; ++level) {
        if (!conf.MeltLevel[static_cast<std::size_t>(level)]) continue;
        click(tool, 887, 234);
        click(tool, 589, 125);
        Sleep(150);
        (void)tool.KeyDownChar("enter");
        Sleep(110);
        (void)tool.KeyUpChar("enter");
        Sleep(2000);

        std::vector<cntMelt> candidates;
        for (const std::string& picture : jewelryPictures) {
            const std::string name = getPropName(picture);
            if (jewelryLevel(name) != level || name.find("永恒") != std::string::npos) continue;
            const auto hits = findAll(tool, picture);
            if (hits.size() >= 4)
                candidates.push_back(
                    {meltOrder(name), static_cast<std::int64_t>(hits.size() / 4), picture});
        }
        std::ranges::stable_sort(candidates, {}, &cntMelt::Id);
        for (const cntMelt& c : candidates)
            PrintLine(fmt::format("{}: {}组", getPropName(c.Path), c.Cnt));
        if (candidates.empty()) continue;

        click(tool, 475, 142);
        Sleep(2000);
        click(tool, 165, 466);
        Sleep(300);

        // The list scrolls down until it has gone 22 clicks one way, then turns back.
        const auto up = [&tool] { click(tool, 866, 162); };
        const auto down = [&tool] { click(tool, 866, 281); };
        bool goingDown = true;
        int clicks = 0;
        for (const cntMelt& c : candidates) {
            for (std::int64_t group = 0; group < c.Cnt; ++group) {
                for (;;) {
                    for (const Point& p : findAll(tool, c.Path)) {
                        tool.MoveAndLeftDoubleClick(p.X, p.Y);
                        Sleep(100);
                        if (findAll(tool, kEmptySlot).empty()) break;
                    }
                    if (findAll(tool, kEmptySlot).empty()) break;
                    if (clicks > 22) {
                        goingDown = !goingDown;
                        clicks = 0;
                    }
                    for (int i = 0; i < 5; ++i, ++clicks) goingDown ? down() : up();
                }
                for (;;) {
                    click(tool, 343, 479);
                    Sleep(100);
                    const auto empty = findAll(tool, kEmptySlot).size();
                    if (empty == 4) break;
                    PrintLine(fmt::format("空位数量不为4 {}", empty));
                    Sleep(20);
                }
                Sleep(166);
            }
        }
        click(tool, 904, 41);
        Sleep(500);
    }
}

}  // namespace korvane
