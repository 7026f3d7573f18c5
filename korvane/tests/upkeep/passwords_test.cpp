// The level-2 password file's line rules on real files.

#include "task/passwords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvane {
namespace {

using testing::TempDir;
using testing::writeFile;
using Lines = std::vector<std::string>;

struct LineCase {
    const char* fault;
    std::string bytes;
    Lines lines;
};

const std::string kLongest(kMaxPasswordLine, 'x');
const std::string kTooLong(kMaxPasswordLine + 1, 'x');

const LineCase kLineCases[] = {
    {"carriage return kept before the line feed", "ab\r\ncd\r\n", {"ab", "cd"}},
    {"empty line dropped", "ab\n\ncd\n", {"ab", "", "cd"}},
    {"last line without line feed lost", "ab\ncd", {"ab", "cd"}},
    {"line feed at the end adds an empty line", "ab\n", {"ab"}},
    {"empty file gives a line", "", {}},
    {"lone line feed not an empty line", "\n", {""}},
    {"carriage return inside a line dropped", "a\rb\n", {"a\rb"}},
    {"blanks trimmed", " ab \t\n", {" ab \t"}},
    {"longest line refused", "a\n" + kLongest + "\nb\n", {"a", kLongest, "b"}},
    {"longest line with its carriage return refused", kLongest + "\r\nb", {kLongest, "b"}},
    {"too long a line read", "a\n" + kTooLong + "\nb\n", {"a"}},
    {"too long a last line read", "a\n" + kTooLong, {"a"}},
};

TEST(PasswordFile, LineRules) {
    TempDir dir;
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.fault);
        writeFile(dir / "level2_password.txt", c.bytes);
        auto file = PasswordFile::Open((dir / "level2_password.txt").string());
        ASSERT_TRUE(file) << file.error().text;
        const Lines lines = file->Lines();
        // Sizes only: a failure must not print what could be a password.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].size(), c.lines[i].size()) << "line " << i;
            EXPECT_TRUE(lines[i] == c.lines[i]) << "line " << i;
        }
    }
}

TEST(PasswordFile, WrittenTextReadsBackAsTheSameLines) {
    const Lines cases[] = {
        {},
        {""},
        {"", ""},
        {"ab", "", "cd"},
        {"ab", ""},
        {"a\rb", "ends in a carriage return\r", "\r"},
        {" ab \t", "密码"},
        {kLongest, "b"},
        {"b", kLongest},
    };
    TempDir dir;
    for (const Lines& lines : cases) {
        SCOPED_TRACE(::testing::Message() << lines.size() << " lines");
        writeFile(dir / "level2_password.txt", PasswordFileText(lines));
        auto file = PasswordFile::Open((dir / "level2_password.txt").string());
        ASSERT_TRUE(file) << file.error().text;
        const Lines read = file->Lines();
        ASSERT_EQ(read.size(), lines.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i] == lines[i]) << "line " << i << ", " << read[i].size() << " bytes";
    }
    EXPECT_EQ(PasswordFileText({"ab", "", "cd"}), "ab\r\n\r\ncd\r\n") << "Windows line ends";
}

TEST(PasswordFile, OpenFailuresNameThePathAndTheReason) {
    TempDir dir;
    const std::string missing = (dir / "level2_password.txt").string();
    auto file = PasswordFile::Open(missing);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, "open " + missing + ": No such file or directory");

    auto folder = PasswordFile::Open(dir.path().string());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "open " + dir.path().string() + ": is a directory");
}

}  // namespace
}  // namespace korvane
