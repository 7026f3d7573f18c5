#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "tool/clock.h"
#include "tool/local_time.h"
#include "temp_dir.h"

namespace korvane::config {
namespace {

using korvane::testing::readFile;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

struct LocateCase {
    const char* fault;
    std::optional<std::string> local, xdg, home;
    std::optional<std::string> dir;  // relative to the temporary folder; nullopt = refused
};
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.fault; }

class LocateConfigDirTest : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateConfigDirTest, FolderFollowsTheEnvironment) {
    TempDir tmp;
    auto under = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
        if (!v) return std::nullopt;
        return v->empty() || v->front() != '/' ? *v : tmp.path().string() + *v;
    };
    const LocateCase& c = GetParam();
    ScopedEnv local("LOCALAPPDATA", under(c.local)), xdg("XDG_DATA_HOME", under(c.xdg)),
        home("HOME", under(c.home));
    auto dir = locateConfigDir();
    if (!c.dir) {
        ASSERT_FALSE(dir) << c.fault;
        EXPECT_EQ(dir.error().text, "未找到环境变量LOCALAPPDATA");
    } else {
        ASSERT_TRUE(dir) << c.fault;
        EXPECT_EQ(*dir, tmp.path().string() + *c.dir) << c.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocateConfigDirTest,
    ::testing::Values(
        LocateCase{"LOCALAPPDATA ignored", "/local", "/xdg", "/home", "/local/QVR/conf"},
        LocateCase{"empty LOCALAPPDATA used", "", "/xdg", "/home", "/xdg/QVR/conf"},
        LocateCase{"XDG_DATA_HOME ignored", std::nullopt, "/xdg", "/home", "/xdg/QVR/conf"},
        LocateCase{"relative XDG_DATA_HOME used", std::nullopt, "relative", "/home",
                   "/home/.local/share/QVR/conf"},
        LocateCase{"HOME fallback missing", std::nullopt, std::nullopt, "/home",
                   "/home/.local/share/QVR/conf"},
        LocateCase{"started with no folder to use", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        LocateCase{"started with empty folders", "", "", "", std::nullopt}),
    [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

class InitTest : public ::testing::Test {
protected:
    std::filesystem::path confDir() const { return local / "QVR" / "conf"; }

    TempDir local;
    ScopedEnv env{"LOCALAPPDATA", local.path().string()};
};

TEST_F(InitTest, CreatesFolderAndEmptyFileAndDefaultFireClimb) {
    Init();
    EXPECT_EQ(configDir(), confDir().string());
    EXPECT_EQ(settingsFilePath(), (confDir() / "config.yaml").string());
    EXPECT_EQ(lockPath(), confDir().string() + "/lock");
    ASSERT_TRUE(std::filesystem::is_regular_file(confDir() / "config.yaml"));
    EXPECT_EQ(std::filesystem::file_size(confDir() / "config.yaml"), 0u);
    struct stat st{};
    ASSERT_EQ(::stat(confDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0755, 0u);
    EXPECT_EQ(settingsStore().FilePath(), confDir() / "config.yaml");
    EXPECT_EQ(settingsStore().GetString("爬火时长"), "2111");
}

TEST_F(InitTest, ExistingFolderAndFileAreNotModified) {
    std::filesystem::create_directories(confDir());
    writeFile(confDir() / "config.yaml", "窗口类型: \"36\"\n");
    const auto stamp = std::filesystem::last_write_time(confDir() / "config.yaml");
    Init();
    EXPECT_EQ(readFile(confDir() / "config.yaml"), "窗口类型: \"36\"\n");
    EXPECT_EQ(std::filesystem::last_write_time(confDir() / "config.yaml"), stamp);
    EXPECT_EQ(settingsStore().GetString("窗口类型"), "36");
}

TEST_F(InitTest, MalformedFileIsIgnoredAndLeftAlone) {
    std::filesystem::create_directories(confDir());
    writeFile(confDir() / "config.yaml", "窗口类型: [\n");
    Init();
    EXPECT_FALSE(settingsStore().IsSet("窗口类型"));
    EXPECT_EQ(settingsStore().GetString("爬火时长"), "2111");
    EXPECT_EQ(readFile(confDir() / "config.yaml"), "窗口类型: [\n");
}

TEST_F(InitTest, UnusableFileIsCopiedAsideAtEachStartNeverOverAnEarlierCopy) {
    VirtualClock clock;  // the pinned second stays put
    ScopedClock use{clock};
    PinLocalTime(LocalTime{2026, 12, 18, 1, 50, 7});
    std::filesystem::create_directories(confDir());
    writeFile(confDir() / "config.yaml", "窗口类型: [\n");
    const std::string copy = (confDir() / "config.yaml.bad-2026-12-18 01-50-07").string();
    Init();
    EXPECT_EQ(readFile(copy), "窗口类型: [\n");
    auto notice = TakeSettingsFileNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->starts_with("配置文件无法读取, 已使用默认配置, 原文件已另存为 " + copy + ": " +
                                    (confDir() / "config.yaml").string() + ": yaml-cpp: error at line 2"))
        << *notice;
    EXPECT_FALSE(TakeSettingsFileNotice().has_value()) << "said once";

    writeFile(confDir() / "config.yaml", "窗口类型: {\n");
    Init();
    EXPECT_EQ(readFile(copy), "窗口类型: [\n") << "the earlier copy is kept";
    EXPECT_EQ(readFile(copy + "-2"), "窗口类型: {\n");
    EXPECT_NE(TakeSettingsFileNotice().value_or("").find(copy + "-2"), std::string::npos);

    // A file that reads is not copied; an empty one neither.
    for (const char* text : {"窗口类型: \"36\"\n", ""}) {
        writeFile(confDir() / "config.yaml", text);
        Init();
        EXPECT_FALSE(TakeSettingsFileNotice().has_value()) << text;
        EXPECT_FALSE(std::filesystem::exists(copy + "-3")) << text;
    }
    PinLocalTime(std::nullopt);
}

TEST_F(InitTest, RunningAgainForgetsTheEarlierFolder) {
    Init();
    settingsStore().Set("k", YAML::Node(1));
    TempDir other;
    ScopedEnv moved("LOCALAPPDATA", other.path().string());
    Init();
    EXPECT_EQ(configDir(), (other / "QVR/conf").string());
    EXPECT_FALSE(settingsStore().IsSet("k"));
}

std::string stopMessage(void (*step)()) {
    try {
        step();
    } catch (const AbnormalStop& stop) {
        return stop.what();
    }
    return "(no stop)";
}

TEST(InitFailureTest, NoFolderToUseStopsWithoutCreatingAnything) {
    ScopedEnv local("LOCALAPPDATA", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
    EXPECT_EQ(stopMessage(Init), "未找到环境变量LOCALAPPDATA");
}

TEST_F(InitTest, FolderThatCannotBeCreatedStopsWithItsCause) {
    writeFile(local / "QVR", "a file where the folder belongs");
    const std::string message = stopMessage(Init);
    EXPECT_EQ(message, "创建配置文件目录失败, err: mkdir " + (local / "QVR").string() + ": Not a directory");
}

TEST_F(InitTest, FileThatCannotBeCreatedStopsWithItsCause) {
    std::filesystem::create_directories(confDir());
    // A link into a folder that does not exist: the file is missing and cannot be made.
    std::filesystem::create_symlink(local / "nowhere" / "config.yaml", confDir() / "config.yaml");
    const std::string message = stopMessage(Init);
    EXPECT_EQ(message, "创建配置文件失败, err: open " + (confDir() / "config.yaml").string() +
                           ": No such file or directory");
}

}  // namespace
}  // namespace korvane::config
