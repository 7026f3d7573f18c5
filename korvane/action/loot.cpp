#include "action/loot.h"

#include <fmt/format.h>

#include "action/card.h"
#include "action/console.h"
#include "action/mail.h"
#include "action/navigation.h"
#include "action/paths.h"
#include "tool/clock.h"

namespace korvane {

namespace {

void click(Tool& tool, std::int32_t x, std::int32_t y) {
    (void)tool.MoveAndLeftClick(x, y);
}

std::vector<std::string> mailPictures(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* n : names) out.push_back(std::string("resources/mail/") + n + ".bmp");
    return out;
}

const findPicOption defaultOption{};
constexpr const char* kDamageLine = "resources/mail/s3伤害.bmp";
const findPicOption looseOption{0, 0, 1000, 600, "101010", 0.8, 1};

void addToTally(const std::string& name, int n) {
    std::lock_guard lock(sentTallyLock);
    sentTally[name] += n;
}

std::string formatEntry(const sendConf& c) {
    return fmt::format("{{{} [{}] {} {} {}}}", c.to, FormatPoints(c.pos), c.name, c.price,
                       c.needMove);
}

const Prop* firstRule(const MailConf& conf, const std::string& name) {
    for (const Prop& p : conf.Props)
        if (p.Name == name) return &p;
    return nullptr;
}

void mailFound(Tool& tool, const std::vector<cardProp>& found, const Prop& rule,
               const std::string& fallback, bool needMove) {
    for (const cardProp& item : found) {
        const int n = addAttachAndSend(tool, item.pos, rule.To, fallback, 0, needMove);
        PrintLine(fmt::format("{} {}", item.name, n));
        if (n > 0) addToTally(item.name, n);
    }
}

}  // namespace

normalFinder::normalFinder(std::string name, std::vector<std::string> picture, findPicOption option)
    : name(std::move(name)), picture(std::move(picture)), option(std::move(option)) {}

std::string normalFinder::entryName(const std::string&) const {
    return name;
}

std::string filenameFinder::entryName(const std::string& picturePath) const {
    return getPropName(picturePath);
}

std::vector<sendConf> normalFinder::Find(Tool& tool, const Prop& rule) const {
    std::vector<sendConf> out;
    if (!rule.Send) return out;
    for (const std::string& pic : picture) {
        auto hits = tool.FindPicEx(option.x1, option.y1, option.x2, option.y2, pic, option.delta,
                                   option.sim, option.dir);
        if (!hits.empty())
            out.push_back(
                {rule.To, std::move(hits), entryName(pic), rule.Price, name == "经验药水"});
        Sleep(100);
    }
    return out;
}

std::vector<sendConf> s3伤害Finder::Find(Tool& tool, const Prop& rule) const {
    std::vector<sendConf> out;
    if (!rule.Send) return out;
    const auto hits = tool.FindPicEx(0, 0, 1000, 600, bead(), "101010", 0.9, 1);
    if (hits.empty()) return out;
    click(tool, 819, 496);
    Sleep(100);
    for (const Point& hit : hits) {
        click(tool, hit.X, hit.Y);
        Sleep(100);
        if (tool.IsPicExist(0, 0, 1000, 600, kDamageLine, 0.9))
            out.push_back({rule.To, {hit}, entry(), rule.Price, false});
        click(tool, 581, 359);
        Sleep(100);
    }
    click(tool, 819, 496);
    return out;
}

std::vector<std::string> s3伤害Finder::Pictures() const {
    return {bead(), kDamageLine};
}

const std::vector<std::string>& s3AndLv3BeadPictures() {
    static const std::vector<std::string> pictures =
        mailPictures({"BZ3_6", "BZ3_2", "BZ3_4", "BZ3_5", "BZ3_1", "BZ3_3"});
    return pictures;
}

const std::map<std::string, std::unique_ptr<const Finder>>& finderTable() {
    static const auto table = [] {
        std::map<std::string, std::unique_ptr<const Finder>> t;
        auto normal = [&](const char* key, std::vector<std::string> pics, findPicOption o) {
            t[key] = std::make_unique<normalFinder>(key, std::move(pics), o);
        };
        auto byFile = [&](const char* key, std::vector<std::string> pics) {
            t[key] = std::make_unique<filenameFinder>(key, std::move(pics), defaultOption);
        };
        byFile("合成石45", mailPictures({"合5_4", "合4_1", "合4_2", "合4_3", "合4_4", "合5_1",
                                         "合5_2", "合5_3"}));
        byFile("碎片",
               mailPictures({"巴盾初碎", "真天使高碎", "牙签高碎", "小鸡初碎", "回力标高碎",
                             "阿瑞斯高碎", "阿瑞斯初碎", "牛头怪初碎", "真天使初碎", "牙签初碎",
                             "回力标初碎", "伯爵高碎", "伯爵初碎", "玛雅初碎"}));
        normal("lv4宝珠", mailPictures({"垃圾4圆", "垃圾4三角", "垃圾4方"}), defaultOption);
        normal("s4宝珠", mailPictures({"s4圆", "s4三角", "s4方"}), defaultOption);
        t["s3伤害"] = std::make_unique<s3伤害Finder>();
        t["伤害4"] = std::make_unique<伤害4Finder>();
        normal("s3和lv3宝珠", s3AndLv3BeadPictures(), defaultOption);
        byFile("经验药水", mailPictures({"1级经验", "2级经验", "3级经验", "5级经验", "4级经验"}));
        normal("钻头1", mailPictures({"钻头1"}), looseOption);
        normal("钻头2", mailPictures({"钻头2"}), looseOption);
        normal("小雪碧", mailPictures({"小雪碧"}), looseOption);
        return t;
    }();
    return table;
}

bool isLootRuleName(const std::string& name) {
    return finderTable().contains(name) || name == "卡牌" || name == "s2伤害" || name == "副本衣服";
}

std::vector<std::string> getGameClothFiles() {
    const std::string folder = "resources/mail/副本衣物";
    auto entries = ListFolder(folder);
    if (!entries) StopAbnormally(entries.error());
    std::vector<std::string> files;
    for (const DirEntry& entry : *entries)
        if (!entry.isDir) files.push_back(folder + "/" + entry.name);
    return files;
}

void sendZhuangbei(Tool& tool, const MailConf& conf) {
    click(tool, 887, 234);
    Sleep(200);
    const std::string& fallback = conf.Options.T通用收件人;

    if (const Prop* cards = firstRule(conf, "卡牌"); cards && cards->Send) {
        std::vector<cardProp> found;
        for (const std::string& box : getCardFiles()) {
            const auto hits = tool.FindPicEx(0, 0, 1000, 600, box, "101010", 0.75, 0);
            if (hits.empty()) {
                PrintLine("没找到 " + box);
                continue;
            }
            PrintLine("找到 " + box);
            for (const Point& hit : hits) found.push_back({getPropName(box), hit});
        }
        mailFound(tool, found, *cards, fallback, true);
    }

    const Prop* clothes = firstRule(conf, "副本衣服");
    PrintLine("副本衣服: " + (clothes ? FormatProp(*clothes) : std::string("无")));
    if (clothes && clothes->Send) {
        std::vector<cardProp> found;
        for (const std::string& cloth : getGameClothFiles()) {
            // The clothes search reaches below the game area.
            const auto hits = tool.FindPicEx(0, 0, 1000, 800, cloth, "101010", 0.85, 0);
            if (hits.empty()) continue;
            PrintLine("找到 " + cloth);
            for (const Point& hit : hits) found.push_back({getPropName(cloth), hit});
        }
        mailFound(tool, found, *clothes, fallback, false);
    }
}

void sendProp(Tool& tool, const MailConf& conf) {
    click(tool, 887, 362);
    Sleep(100);
    std::vector<sendConf> all;
    for (const Prop& rule : conf.Props) {
        const auto finder = finderTable().find(rule.Name);
        if (finder == finderTable().end()) {
            PrintLine(rule.Name + "邮寄功能未实现");
            continue;
        }
        const Prop copy = rule;
        auto found = finder->second->Find(tool, copy);
        all.insert(all.end(), found.begin(), found.end());
    }
    std::string line = "allPropPos:";
    for (const sendConf& c : all) {
        line += ' ';
        line += formatEntry(c);
    }
    PrintLine(line);
    // Every position is found before the first item goes, as the bag does not move meanwhile.
    for (const sendConf& c : all)
        for (const Point& p : c.pos) {
            const int n =
                addAttachAndSend(tool, p, c.to, conf.Options.T通用收件人, c.price, c.needMove);
            if (n > 0) addToTally(c.name, n);
        }
}

void send(Tool& tool, const MailConf& conf) {
    if (mailboxClosed()) {
        PrintLine("邮箱关闭, 不邮寄");
        return;
    }
    BackToMainPage(tool);
    click(tool, 704, 568);
    Sleep(300);
    click(tool, 170, 522);
    Sleep(300);
    sendZhuangbei(tool, conf);
    Sleep(300);
    sendProp(tool, conf);
    Sleep(300);
    click(tool, 453, 55);
    click(tool, 435, 350);
    BackToMainPage(tool);
}

}  // namespace korvane
