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

TEST(MailConf, PrintedOptionsNeverShowPasswords) {
    const std::string line = FormatOptions(sample().Options);
    EXPECT_EQ(line.find("123456"), std::string::npos);
    EXPECT_NE(line.find("二级密码:2个"), std::string::npos);
}

}  // namespace
}  // namespace korvane
