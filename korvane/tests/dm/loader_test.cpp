// The shared-library loader: "dm.so" loaded for real, and the stops for a missing or
// wrong library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

std::string StopText(const std::function<void()>& f) {
    try {
        f();
    } catch (const AbnormalStop& e) {
        return e.what();
    }
    return "no stop";
}

TEST(SharedPluginLoader, LoadsDmSoAndDrivesItsDesktop) {
    auto dm = NewDmObj(LoadSharedPlugin(DM_SO_PATH));
    const auto games = FindAllKRTWindow(*dm);
    ASSERT_EQ(games.size(), 2u) << "the default scenario has a game of each kind";
    EXPECT_EQ(dm->FindWindowLevel(games[0]), 5);
    EXPECT_EQ(dm->FindWindowLevel(games[1]), 4);
    EXPECT_EQ(dm->BindWindow(games[0], "gdi", "windows", "windows", 0).value(), 1);
    EXPECT_EQ(dm->FindPicEx(0, 0, 1000, 600, "resources\\close.bmp", "101010", 0.9, 0).size(), 3u);
    EXPECT_EQ(dm->Ocr(0, 0, 1000, 600, "000000-000000", 0.9).value(), "") << "no dictionary in use";
    EXPECT_EQ(dm->UseDict(3).error().text, "UseDict error: {3 0}");
    dm->Release();
}

TEST(SharedPluginLoader, MissingDmSoIsAStopNamingThePathAndTheReason) {
    const fs::path dir = fs::temp_directory_path() / "dm_loader_missing";
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const std::string text = StopText([] { NewDmObj(); });
    fs::current_path(before);
    EXPECT_TRUE(text.starts_with("加载插件失败: " + (dir / "dm.so").string() + ": ")) << text;
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
}

TEST(SharedPluginLoader, LibraryWithoutTheInterfaceIsAStopNamingTheExport) {
    const fs::path bad = fs::temp_directory_path() / "dm_loader_bad.so";
    std::ofstream(bad) << "not a library";
    EXPECT_NE(StopText([&] { LoadSharedPlugin(bad.string()); }).find(bad.string()), std::string::npos);
    // A real shared library that lacks the exports.
    const std::string text = StopText([] { LoadSharedPlugin("libm.so.6"); });
    EXPECT_EQ(text, "加载插件失败: libm.so.6: missing export dmplug_abi_version");
}

TEST(PluginFactory, NewDmObjUsesTheInstalledFactory) {
    int made = 0;
    SetPluginFactory([&] {
        ++made;
        return LoadSharedPlugin(DM_SO_PATH);
    });
    auto a = NewDmObj();
    auto b = NewDmObj();
    SetPluginFactory(nullptr);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(FindAllTangoKRTWindow(*a), FindAllTangoKRTWindow(*b));
}

}  // namespace
}  // namespace korvane
