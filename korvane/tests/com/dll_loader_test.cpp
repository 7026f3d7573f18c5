// The shared-library loader on Windows: the plug-in interface from a DLL (LoadLibraryW),
// and the stops for a missing or wrong library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "com_support.h"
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

std::string Utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

TEST(DllLoader, LoadsThePlugInInterfaceFromADll) {
    // Under a folder whose name is not ASCII: the path reaches the system as a wide string.
    const fs::path dir = fs::temp_directory_path() / u8"插件目录";
    fs::create_directories(dir);
    comtest::CopyFresh(DM_SO_PATH, dir / "dm.so");
    auto dm = NewDmObj(LoadSharedPlugin(Utf8(dir / "dm.so")));
    const auto games = FindAllKRTWindow(*dm);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(dm->BindWindow(games[0], "gdi", "windows", "windows", 0).value(), 1);
    EXPECT_EQ(dm->UseDict(3).error().text, "UseDict error: {3 0}");
    dm->Release();
}

TEST(DllLoader, MissingOrWrongLibraryIsAStopNamingThePathAndTheReason) {
    const fs::path bad = fs::temp_directory_path() / "dm_loader_bad.dll";
    std::ofstream(bad) << "not a library";
    const struct {
        std::string path;
        std::string text;  // the start of the stop's text
    } cases[] = {
        {Utf8(fs::temp_directory_path() / "no_such_plugin.dll"),
         "加载插件失败: " + Utf8(fs::temp_directory_path() / "no_such_plugin.dll") + ": "},
        {Utf8(bad), "加载插件失败: " + Utf8(bad) + ": "},
        {"kernel32.dll", "加载插件失败: kernel32.dll: missing export dmplug_abi_version"},
    };
    for (const auto& c : cases) {
        const std::string text = StopText([&] { LoadSharedPlugin(c.path); });
        EXPECT_TRUE(text.starts_with(c.text)) << text;
        if (c.text.ends_with(": ")) {
            EXPECT_GT(text.size(), c.text.size()) << "a reason follows: " << text;
        }
        // The system's "%1 is not a valid Win32 application." reads as a sentence.
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace korvane
