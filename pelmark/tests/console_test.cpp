// Drives the real pelmark binary through its standard input in a fresh working directory and
// compares what it writes byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string dialogue(const std::string& name) {
    return readAll(fs::path(PELMARK_DIALOGUES) / name);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelmark-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs pelmark in the working directory with `input` on its standard input.
    Outcome run(const std::string& input, const std::optional<std::string>& ymJson) {
        if (ymJson) writeAll(dir_ / "ym.json", *ymJson);
        writeAll(dir_ / "stdin", input);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int in = open("stdin", O_RDONLY);
            const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0), dup2(out, 1), dup2(err, 2);
            execl(PELMARK_BINARY, PELMARK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        Outcome result;
        int raw = 0;
        if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
            result.status = WEXITSTATUS(raw);
        result.out = readAll(dir_ / "stdout");
        result.err = readAll(dir_ / "stderr");
        return result;
    }

    fs::path dir_;
};

struct DialogueCase {
    const char* name;  // files <name>.in, <name>.out and, when the fight reads one, <name>.json
    bool withFile;
    int status;
    const char* err;
};

// What each dialogue catches:
// typed_figures: typed figures taken in the wrong order; monster not first at d 0; status lines
//   rounded wrongly; later words of an answer used; "back" dropping the wrong side's entry, or
//   not making the player the last actor; cheetah factor not 1.3 or lost after a second
//   cheetah; "clear" printing one separator or not restarting; no line break at end of input.
// recommendation: echo of the record; angel healing; "B" not shielding two monster actions in a
//   row, or "B7" shielding; the cycle not restarting at the fifth action; both recommendation
//   cases, their rounding and their combinations; "remake" not restoring the fight.
// cheetah_rate_missing: a missing rate making the cheetah figures crash instead of printing;
//   nulls, unknown keys and a given "回合" list breaking the file; fractions in the figures.
// back_with_nothing_to_undo: equal d values not giving the player the turn; "back" before any
//   action not ending the program with an error.
// no_input: end of input at the figures prompt looping or failing.
// infinite_player_d: an agility of -1200 letting the monster act for ever.
const DialogueCase kDialogues[] = {
    {"typed_figures", false, 0, ""},
    {"recommendation", true, 0, ""},
    {"cheetah_rate_missing", true, 0, ""},
    {"back_with_nothing_to_undo", false, 1, "无法回退\n"},
    {"no_input", false, 0, ""},
    {"infinite_player_d", false, 1, "我方d值无穷大, 无法继续\n"},
};

TEST_F(Console, FollowsFightsByteForByte) {
    for (const DialogueCase& c : kDialogues) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        std::optional<std::string> ymJson;
        if (c.withFile) ymJson = dialogue(name + ".json");
        const Outcome result = run(dialogue(name + ".in"), ymJson);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, dialogue(name + ".out"));
        EXPECT_EQ(result.err, c.err);
        fs::remove(dir_ / "ym.json");
    }
}

// A very long answer led by bytes that are not UTF-8 counts as a plain attack; "1种" then
// costs 600 + 350.
TEST_F(Console, TakesLongAnswersThatAreNotUtf8) {
    const std::string input =
        "200 20000 1000\n\xff\xfe" + std::string(300000, 'a') + " tail\n1\xe7\xa7\x8d\n";
    const Outcome result = run(input, std::nullopt);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, dialogue("long_invalid_line.out"));
}

// A file the record cannot be read from is passed over without a word: the typed-figures prompt
// takes its place and the fight follows the typed figures exactly.
struct BadFile {
    const char* fault;
    std::string json;
};

TEST_F(Console, UnreadableFileFallsBackToTypedFigures) {
    const BadFile cases[] = {
        {"empty file taken as a record", ""},
        {"text that is not JSON taken as a record", "敏捷=1000"},
        {"top-level array taken as a record", "[1, 2, 3]"},
        {"top-level null taken as a record", "null"},
        {"second value after the object ignored", "{} {}"},
        {"text in a number field accepted", R"({"敏捷": "fast"})"},
        {"fraction in a whole-number field accepted", R"({"敏捷": 1000, "人物血量": 1.5})"},
        {"whole number beyond 64 bits accepted", R"({"年兽普攻": 99999999999999999999})"},
        {"number in the yes/no field accepted", R"({"是否需要推荐道具": 1})"},
        {"\"回合\" that is not a list accepted", R"({"回合": {"道具": "a"}})"},
        {"text that is not UTF-8 accepted", "{\"敏捷\": 1000, \"x\": \"\xff\xfe\"}"},
        {"deep nesting crashing the reader", std::string(100000, '[') + std::string(100000, ']')},
    };
    const std::string input = dialogue("typed_figures.in");
    const std::string expected = dialogue("typed_figures.out");
    for (const BadFile& c : cases) {
        const Outcome result = run(input, c.json);
        EXPECT_EQ(result.status, 0) << c.fault;
        EXPECT_EQ(result.out, expected) << c.fault;
        EXPECT_EQ(result.err, "") << c.fault;
    }
}

TEST_F(Console, ReadsNoFileThatIsAFolder) {
    fs::create_directory(dir_ / "ym.json");
    const Outcome result = run(dialogue("typed_figures.in"), std::nullopt);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, dialogue("typed_figures.out"));
}

}  // namespace
