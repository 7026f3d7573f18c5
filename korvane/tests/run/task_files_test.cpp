// The files each task reads, checked in a copy of the program's own working folder (the
// stand-in pictures and dictionaries, laid where the tests run) with one thing broken at a time.
#include "run/task_files.h"
#include "run/picture_searches.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "action/paths.h"
#include "simgame.h"
#include "temp_dir.h"

namespace {

using namespace korvane;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TaskFiles, EveryTaskFindsAllItsFilesInTheProgramsFolder) {
    for (const std::string& task : FileCheckedTasks()) {
        SCOPED_TRACE(task);
        EXPECT_GT(TaskFiles(task).size(), 4u);
        EXPECT_EQ(MissingTaskFiles(task, fs::current_path()), Names{});
    }
    EXPECT_TRUE(TaskFiles("软件说明").empty());
    EXPECT_TRUE(TaskFiles("通用配置").empty());
}

struct Breakage {
    const char* what;
    const char* task;
    const char* file;   // under the working folder
    enum Kind { Remove, Truncate, Text, Empty } kind;
    Names named;
};

void PrintTo(const Breakage& b, std::ostream* os) {
    *os << b.what;
}

class BrokenFolder : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenFolder, NamesWhatIsMissingOrBroken) {
    const Breakage& c = GetParam();
    korvane::testing::TempDir dir;
    const fs::path root = dir.path();
    for (const char* tree : {"resources", "op-0.4.2"})
        fs::copy(fs::current_path() / tree, root / tree, fs::copy_options::recursive);
    const fs::path target = root / FsPath(c.file);
    switch (c.kind) {
    case Breakage::Remove:
        fs::remove_all(target);
        break;
    case Breakage::Truncate:
        write(target, read(target).substr(0, 60));
        break;
    case Breakage::Text:
        write(target, "not a picture\n");
        break;
    case Breakage::Empty:
        write(target, "");
        break;
    }
    EXPECT_EQ(MissingTaskFiles(c.task, root), c.named);
}

INSTANTIATE_TEST_SUITE_P(
    OneThingAtATime, BrokenFolder,
    ::testing::Values(
        Breakage{"picture removed", "开卡洗点", "resources/卡牌洗点.bmp", Breakage::Remove,
                 {"resources/卡牌洗点.bmp"}},
        Breakage{"pixels cut off", "世界boss", "resources/邀请.bmp", Breakage::Truncate,
                 {"resources/邀请.bmp"}},
        Breakage{"text under a picture's name", "副本邮寄", "resources/mail/合4_2.bmp",
                 Breakage::Text, {"resources/mail/合4_2.bmp"}},
        Breakage{"another task's picture", "解锁二级", "resources/卡牌洗点.bmp", Breakage::Remove, {}},
        Breakage{"dictionary removed", "血量识别测试", "op-0.4.2/tess_model/面板血量字库.txt",
                 Breakage::Remove, {"op-0.4.2/tess_model/面板血量字库.txt"}},
        Breakage{"dictionary empty", "开卡洗点", "op-0.4.2/tess_model/洗点字库.txt", Breakage::Empty,
                 {"op-0.4.2/tess_model/洗点字库.txt"}},
        Breakage{"folder removed", "副本邮寄", "resources/mail/副本衣物", Breakage::Remove,
                 {"resources/mail/副本衣物/"}},
        Breakage{"a listed folder's picture", "首饰邮寄", "resources/mail/首饰/维纳斯3.bmp",
                 Breakage::Text, {"resources/mail/首饰/维纳斯3.bmp"}},
        Breakage{"a box picture", "开卡洗点", "resources/mail/随机卡盒.bmp", Breakage::Truncate,
                 {"resources/mail/随机卡盒.bmp"}},
        Breakage{"beside the boxes, not one", "开卡洗点", "resources/mail/钻头1.bmp", Breakage::Text,
                 {}}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(TaskFiles, ABitmapMustHoldWhatItsHeaderAnnounces) {
    korvane::testing::TempDir dir;
    const fs::path good = dir.path() / "good.bmp";
    ASSERT_TRUE(simgame::WriteTemplate(good, {5, 3}));
    const std::string bytes = read(good);
    auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> patch) {
        std::string b = bytes;
        for (std::uint8_t v : patch) b[at++] = static_cast<char>(v);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool readable;
    };
    const Case cases[] = {
        {"as written", bytes, true},
        {"top-down rows", with(22, {0xfd, 0xff, 0xff, 0xff}), true},
        {"last row short", bytes.substr(0, bytes.size() - 1), false},
        {"header only", bytes.substr(0, 54), false},
        {"no magic", with(0, {'P', 'K'}), false},
        {"no width", with(18, {0, 0, 0, 0}), false},
        {"no height", with(22, {0, 0, 0, 0}), false},
        {"odd depth", with(28, {7, 0}), false},
        {"old small header", with(14, {12, 0, 0, 0}), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "case.bmp";
        write(file, c.bytes);
        EXPECT_EQ(ReadableBitmap(file), c.readable) << c.what;
    }
    EXPECT_FALSE(ReadableBitmap(dir.path() / "absent.bmp"));
}

TEST(TaskFiles, AChoresNameIsListedWhateverItsSlashes) {
    struct Case {
        const char* task;
        const char* file;
        bool listed;
    };
    const Case cases[] = {
        {"开卡洗点", "resources\\开卡界面.bmp", true},
        {"开卡洗点", "resources/开卡界面.bmp", true},
        {"开卡洗点", "op-0.4.2\\tess_model\\洗点字库.txt", true},
        {"开卡洗点", "resources/mail/神秘卡盒.bmp", true},
        {"开卡洗点", "resources/mail/钻头1.bmp", false},  // in the folder, but no box
        {"首饰邮寄", "resources\\mail\\首饰\\维纳斯3.bmp", true},
        {"首饰邮寄", "resources/mail/首饰/old/维纳斯3.bmp", false},  // below the folder
        {"解锁二级", "resources/开卡界面.bmp", false},
        {"软件说明", "resources/close.bmp", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TaskListsFile(c.task, c.file), c.listed) << c.task << " " << c.file;
}

TEST(TaskFiles, TheMessageNamesTwentyAndCountsTheRest) {
    auto names = [](int n) {
        Names out;
        // Formatted in place: "f" + std::to_string(i) trips g++ 12's false -Wrestrict.
        for (int i = 1; i <= n; ++i) out.push_back(fmt::format("f{}", i));
        return out;
    };
    EXPECT_EQ(MissingFilesMessage(names(1)), "缺少以下文件, 无法开始: f1");
    std::string twenty = "缺少以下文件, 无法开始: f1";
    for (int i = 2; i <= 20; ++i) twenty += ", f" + std::to_string(i);
    EXPECT_EQ(MissingFilesMessage(names(20)), twenty);
    EXPECT_EQ(MissingFilesMessage(names(23)), twenty + " 等 23 个");
}

}  // namespace

namespace searches {

using namespace korvane;
namespace fs = std::filesystem;

// The sampling of a picture needs to know where it is looked for: every picture a task reads
// has a search, and every search is for a picture some task reads.
TEST(PictureSearches, EveryPictureATaskReadsIsLookedForSomewhereAndNoOtherIs) {
    for (const std::string& task : FileCheckedTasks())
        for (const FileState& file : TaskFileStates(task, fs::current_path())) {
            if (file.path.ends_with(".bmp")) {
                EXPECT_FALSE(SearchesOf(file.path).empty()) << task << " " << file.path;
            }
        }
    for (const PictureSearch& s : PictureSearches()) {
        if (s.picture.find('*') != std::string::npos) continue;
        bool listed = false;
        for (const std::string& task : FileCheckedTasks()) listed = listed || TaskListsFile(task, s.picture);
        EXPECT_TRUE(listed) << s.picture << " searched by " << s.chore;
    }
}

TEST(PictureSearches, APictureIsFoundWhateverItsSlashesAndAFolderStandsForItsOwnPicturesOnly) {
    struct Case {
        const char* picture;
        std::vector<std::string> chores;
    };
    const Case cases[] = {
        {"resources\\背包内.bmp", {"ClickBag"}},
        {"resources/无法删除.bmp", {"BackToMainPage", "收邮件"}},
        {"resources\\mail\\首饰\\蓝海4.bmp", {"MailJewelry", "MailJewelry"}},
        {"resources/mail/首饰/旧/蓝海4.bmp", {}},
        {"resources/mail/随机卡盒.bmp", {"AutoCard", "sendZhuangbei", "背包整理"}},
        {"resources/mail/新卡盒2.bmp", {"AutoCard", "sendZhuangbei"}},
        {"resources/mail/卡牌任务1.bmp", {"背包整理"}},
        {"resources/背包内.bmp.bak.bmp", {}},
        {"resources/没有这张.bmp", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> chores;
        for (const PictureSearch& s : SearchesOf(c.picture)) chores.push_back(s.chore);
        EXPECT_EQ(chores, c.chores) << c.picture;
    }
    EXPECT_TRUE(SearchListed("resources/mail/首饰/蓝海4.bmp", 60, 60, 534, 534, "101010", 0.9));
    EXPECT_FALSE(SearchListed("resources/mail/首饰/蓝海4.bmp", 60, 60, 534, 534, "101010", 0.8));
    EXPECT_FALSE(SearchListed("resources/mail/首饰/蓝海4.bmp", 60, 60, 534, 534, "202020", 0.9));
    EXPECT_FALSE(SearchListed("resources/mail/首饰/蓝海4.bmp", 60, 60, 534, 535, "101010", 0.9));
}

}  // namespace searches
