// The texts a run hands the plug-in, and the notice a run gives when the system's code page
// cannot hold some of them (the code page's answer injected here).
#include "run/handed_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "task/passwords.h"
#include "task/settings.h"
#include "temp_dir.h"

namespace {

using namespace korvane;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A page of the West: ASCII only. 936 holds everything here.
bool westOrChinese(unsigned codePage, std::string_view text) {
    return codePage == 936 || ascii(text);
}

TEST(CodePageNotice, NamesOnceWhatThePageCannotHoldAndTheSettingThatMendsIt) {
    const std::vector<HandedText> texts{
        {"resources/close.bmp", "resources/close.bmp"},
        {"resources/卡牌洗点.bmp", "resources/卡牌洗点.bmp"},
        {"move", "move"},
        {"邮件编辑", "邮件编辑"},
        {"邮件编辑", "邮件编辑"},
        {"秘密口令", "二级密码第2行"},
    };
    EXPECT_EQ(CodePageNotice(texts, 936, westOrChinese), "");
    EXPECT_EQ(CodePageNotice(texts, 1252, westOrChinese),
              "系统代码页 1252 无法表示以下文字, 插件会把它们读成 \"?\", 找不到也等不到: resources/卡牌洗点.bmp, "
              "邮件编辑, 二级密码第2行. 请在 Windows 设置中把 \"非 Unicode 程序的语言\" 设为中文 (简体, 中国), 重启后再运行");
    EXPECT_EQ(CodePageNotice({}, 1252, westOrChinese), "");
}

TEST(CodePageNotice, LongListShowsTenAndTheCount) {
    std::vector<HandedText> texts;
    for (int i = 0; i < 12; ++i) texts.push_back({"图" + std::to_string(i), "图" + std::to_string(i)});
    const std::string notice = CodePageNotice(texts, 1252, westOrChinese);
    EXPECT_NE(notice.find(": 图0, 图1, 图2, 图3, 图4, 图5, 图6, 图7, 图8, 图9 等 12 个. "), std::string::npos) << notice;
    EXPECT_EQ(notice.find("图10"), std::string::npos) << notice;
}

bool has(const std::vector<HandedText>& texts, const std::string& text, const std::string& shown) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const HandedText& t) { return t.text == text && t.shown == shown; });
}
bool hasText(const std::vector<HandedText>& texts, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const HandedText& t) { return t.text == text; });
}

class TaskTexts : public ::testing::Test {
  protected:
    TaskTexts() : env_("LOCALAPPDATA", dir_.path().string()) {
        config::Init();
        std::ofstream(passwordFilePath(), std::ios::binary) << "abc123\n口令甲\n";
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        savedLoot_ = std::move(s.lootItems);
        savedJewelry_ = std::move(s.jewelryItems);
        savedRecipient_ = s.defaultRecipient;
        s.lootItems.clear();
        s.lootItems.emplace_back();
        s.lootItems.back().Check = true;
        s.lootItems.back().Name = "合成石45";
        s.lootItems.back().Content.Set("石头号");
        s.lootItems.emplace_back();
        s.lootItems.back().Check = false;
        s.lootItems.back().Name = "经验药水";
        s.lootItems.back().Content.Set("不寄的号");
        s.defaultRecipient = "通用号";
        s.jewelryItems.clear();
        s.jewelryItems.emplace_back();
        s.jewelryItems[0].emplace_back();
        s.jewelryItems[0].back().Check = true;
        s.jewelryItems[0].back().Name = "维纳斯3";
        s.jewelryItems[0].back().Content.Set("首饰号");
    }
    ~TaskTexts() override {
        std::lock_guard lock(settingsLock());
        taskSettings().lootItems = std::move(savedLoot_);
        taskSettings().jewelryItems = std::move(savedJewelry_);
        taskSettings().defaultRecipient = savedRecipient_;
    }

  private:
    korvane::testing::TempDir dir_;
    korvane::testing::ScopedEnv env_;
    std::vector<ItemInput> savedLoot_;
    std::vector<std::vector<ItemInput>> savedJewelry_;
    std::string savedRecipient_;
};

TEST_F(TaskTexts, LootRunHandsItsFilesWordsRecipientsAndPasswords) {
    const auto texts = TaskHandedTexts("副本邮寄", fs::current_path());
    EXPECT_TRUE(has(texts, "resources/mail/主题为空.bmp", "resources/mail/主题为空.bmp"));
    EXPECT_TRUE(has(texts, "op-0.4.2/tess_model/通用字库.txt", "op-0.4.2/tess_model/通用字库.txt"));
    // A listed folder's pictures one by one, as the chores name them.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const HandedText& t) {
        return t.text.starts_with("resources/mail/副本衣物/") && t.text.ends_with(".bmp");
    }));
    for (const char* word : {"邮件编辑", "move", "品"}) EXPECT_TRUE(has(texts, word, word)) << word;
    EXPECT_TRUE(has(texts, "石头号", "石头号"));
    EXPECT_TRUE(has(texts, "通用号", "通用号"));
    EXPECT_FALSE(hasText(texts, "不寄的号")) << "an unticked rule mails nobody";
    EXPECT_FALSE(hasText(texts, "首饰号"));
    // Passwords are checked, and named by their line only.
    EXPECT_TRUE(has(texts, "abc123", "二级密码第1行"));
    EXPECT_TRUE(has(texts, "口令甲", "二级密码第2行"));
}

TEST_F(TaskTexts, EachTaskHandsOnlyWhatItsChoresUse) {
    const auto jewelry = TaskHandedTexts("首饰邮寄", fs::current_path());
    EXPECT_TRUE(has(jewelry, "首饰号", "首饰号"));
    EXPECT_FALSE(hasText(jewelry, "石头号"));
    EXPECT_FALSE(hasText(jewelry, "abc123"));

    const auto unlock = TaskHandedTexts("解锁二级", fs::current_path());
    EXPECT_TRUE(has(unlock, "口令甲", "二级密码第2行"));
    EXPECT_FALSE(hasText(unlock, "通用号"));

    const auto card = TaskHandedTexts("开卡洗点", fs::current_path());
    EXPECT_TRUE(has(card, "resources/卡牌洗点.bmp", "resources/卡牌洗点.bmp"));
    EXPECT_TRUE(has(card, "邮件编辑", "邮件编辑"));
    EXPECT_FALSE(hasText(card, "abc123"));
    EXPECT_FALSE(hasText(card, "首饰号"));

    EXPECT_TRUE(TaskHandedTexts("软件说明", fs::current_path()).empty());
}

}  // namespace
