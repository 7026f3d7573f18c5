#include "action/mail_conf.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

MailConf sample() {
    MailConf c;
    c.Props = {{false, true, "", "合成石45", 0}, {true, false, "小号", "卡牌", 20}};
    Options& o = c.Options;
    o.C出售垃圾珠子 = o.C出售红豆 = o.C出售合成石123 = o.Z杂碎放仓库 = o.J精炼s2 = true;
    o.C出售垃圾宠物蛋 = o.C出售多余宠物粮 = o.C出售s2伤害 = o.S使用经验药水 = o.D打开灰色箱子 =
        true;
    o.S收邮件 = true;
    o.T通用收件人 = "true";  // a name that reads back as a boolean unless quoted
    o.E二级密码 = {"123456", ""};
    return c;
}

TEST(MailConf, YamlFormKeepsEveryFieldAndUsesTheSettingsKeys) {
    const MailConf c = sample();
    const std::string yaml = ToYaml(c);
    for (const char* key : {"props",
                            "options",
                            "出售",
                            "邮寄",
                            "寄给",
                            "名称",
                            "付费邮寄价格",
                            "出售垃圾珠子",
                            "出售红豆",
                            "出售合成石123",
                            "出售1~3星宠物蛋",
                            "出售多余宠物粮",
                            "杂碎放仓库",
                            "出售s2伤害",
                            "使用经验药水",
                            "打开灰色箱子",
                            "精炼s2",
                            "通用收件人",
                            "二级密码",
                            "收邮件"})
        EXPECT_NE(yaml.find(std::string(key) + ":"), std::string::npos) << key;
    auto back = MailConfFromYaml(yaml);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, c);
}

TEST(MailConf, MissingKeysKeepDefaultsAndWrongShapesNameTheirKey) {
    auto partial = MailConfFromYaml("options:\n  收邮件: true\n");
    ASSERT_TRUE(partial);
    EXPECT_TRUE(partial->Props.empty());
    EXPECT_TRUE(partial->Options.S收邮件);
    EXPECT_FALSE(partial->Options.J精炼s2);

    auto bad = MailConfFromYaml("props:\n  - 付费邮寄价格: lots\n");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text.find("付费邮寄价格"), std::string::npos);
}

// The settings' keys of the boolean options, each with the field it sets.
struct OptionKey {
    const char* key;
    bool Options::*field;
};
const OptionKey kOptionKeys[] = {
    {"出售垃圾珠子", &Options::C出售垃圾珠子},   {"出售红豆", &Options::C出售红豆},
    {"出售合成石123", &Options::C出售合成石123}, {"出售1~3星宠物蛋", &Options::C出售垃圾宠物蛋},
    {"出售多余宠物粮", &Options::C出售多余宠物粮}, {"杂碎放仓库", &Options::Z杂碎放仓库},
    {"出售s2伤害", &Options::C出售s2伤害},       {"使用经验药水", &Options::S使用经验药水},
    {"打开灰色箱子", &Options::D打开灰色箱子},   {"精炼s2", &Options::J精炼s2},
    {"收邮件", &Options::S收邮件},
};

TEST(MailConf, EachBoxTickedAloneSetsOnlyItsOwnField) {
    for (const OptionKey& ticked : kOptionKeys) {
        SCOPED_TRACE(ticked.key);
        auto conf = MailConfFromYaml(std::string("options:\n  ") + ticked.key + ": true\n");
        ASSERT_TRUE(conf) << conf.error().text;
        for (const OptionKey& other : kOptionKeys)
            EXPECT_EQ(conf->Options.*other.field, other.field == ticked.field) << other.key;
        // and written back under the same key
        MailConf alone;
        alone.Options.*ticked.field = true;
        auto back = MailConfFromYaml(ToYaml(alone));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, alone);
        EXPECT_NE(ToYaml(alone).find(std::string(ticked.key) + ": true"), std::string::npos);
    }
}

TEST(MailConf, EachRuleFieldAndTextOptionIsReadFromItsOwnKey) {
    auto conf = MailConfFromYaml(
        "props:\n"
        "  - {出售: true, 邮寄: false, 寄给: 甲, 名称: 碎片, 付费邮寄价格: 7}\n"
        "  - {出售: false, 邮寄: true, 寄给: 乙, 名称: 钻头1, 付费邮寄价格: -3}\n"
        "options:\n  通用收件人: 丙\n  二级密码: [一, 二]\n");
    ASSERT_TRUE(conf) << conf.error().text;
    EXPECT_EQ(conf->Props, (std::vector<Prop>{{true, false, "甲", "碎片", 7},
                                             {false, true, "乙", "钻头1", -3}}));
    EXPECT_EQ(conf->Options.T通用收件人, "丙");
    EXPECT_EQ(conf->Options.E二级密码, (std::vector<std::string>{"一", "二"}));
}

TEST(MailConf, PrintedOptionsNeverShowPasswords) {
    const std::string line = FormatOptions(sample().Options);
    EXPECT_EQ(line.find("123456"), std::string::npos);
    EXPECT_NE(line.find("二级密码:2个"), std::string::npos);
}

}  // namespace
}  // namespace korvane
