// The plug-in's files read before loading: the machine of a Windows image and what a player
// is told when it is the other bitness; the system's texts with their inserts filled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"
#include "tool/dm/plugin_files.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The smallest head of an image the reader looks at: "MZ", the offset of "PE\0\0" at 0x3c,
// then the machine.
std::string Image(std::uint16_t machine, std::uint32_t at = 0x80) {
    std::string bytes(at + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3c + i] = static_cast<char>(at >> (8 * i) & 0xff);
    bytes.replace(at, 4, std::string("PE\0\0", 4));
    bytes[at + 4] = static_cast<char>(machine & 0xff);
    bytes[at + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(ReadPeMachine, ReadsTheMachineOfAnImageAndNothingElse) {
    korvane::testing::TempDir dir;
    const fs::path file = dir / "dm.dll";
    const struct {
        const char* fault;
        std::string bytes;
        std::optional<std::uint16_t> machine;
    } cases[] = {
        {"32-bit image misread", Image(0x14c), 0x14c},
        {"64-bit image misread", Image(0x8664), 0x8664},
        {"header far in the file not followed", Image(0x8664, 0x1000), 0x8664},
        {"arm64 image misread", Image(0xaa64), 0xaa64},
        {"no MZ taken for an image", "ZM" + Image(0x14c).substr(2), std::nullopt},
        {"no PE signature taken for an image", [] { auto b = Image(0x14c); b[0x81] = 'X'; return b; }(), std::nullopt},
        {"header past the end read", Image(0x14c).substr(0, 0x84), std::nullopt},
        {"short file read", "MZ", std::nullopt},
        {"text file taken for an image", "not a library at all, just some words of text here, long enough to pass", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(ReadPeMachine(file), c.machine) << c.fault;
    }
    fs::remove(file);
    EXPECT_EQ(ReadPeMachine(file), std::nullopt) << "a missing file";
}

TEST(WrongBitness, NamesTheFileAndTheProgramToUse) {
    const struct {
        std::uint16_t machine;
        bool program64;
        std::optional<std::string> text;
    } cases[] = {
        {0x14c, true, "dm.dll 是 32 位插件, 请使用 32 位的 korvane.exe"},
        {0x8664, false, "dm.dll 是 64 位插件, 请使用 64 位的 korvane.exe"},
        {0x14c, false, std::nullopt},
        {0x8664, true, std::nullopt},
        // Neither: the system's loader says what it says.
        {0xaa64, true, std::nullopt},
        {0xaa64, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrongBitness("dm.dll", c.machine, c.program64), c.text)
            << std::hex << c.machine << (c.program64 ? " in a 64-bit program" : " in a 32-bit program");
    EXPECT_EQ(WrongBitness("DmReg.dll", 0x14c, true), "DmReg.dll 是 32 位插件, 请使用 32 位的 korvane.exe");
}

TEST(FillInserts, TheSystemsTextReadsAsASentence) {
    const struct {
        const char* text;
        const char* first;
        const char* want;
    } cases[] = {
        {"%1 is not a valid Win32 application.", "C:\\游戏\\dm.dll", "C:\\游戏\\dm.dll is not a valid Win32 application."},
        {"%1 is not a valid Win32 application.", "", "is not a valid Win32 application."},
        {"The file %1 was not found.", "", "The file was not found."},
        {"Cannot open %1.", "", "Cannot open."},
        {"Cannot open %1!s!, %2 tried.", "a.dll", "Cannot open a.dll, tried."},
        {"%2 and %10 are dropped", "x", "and are dropped"},
        {"100%% done%n", "", "100% done"},
        {"No inserts here.", "x", "No inserts here."},
        {"a trailing %", "", "a trailing %"},
    };
    for (const auto& c : cases) EXPECT_EQ(FillInserts(c.text, c.first), c.want) << c.text;
}

}  // namespace
}  // namespace korvane
