// Drives the real pelmark binary through its standard input in a fresh working directory and
// compares what it writes byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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
#ifdef _WIN32
        dir_ = fs::temp_directory_path() / ("pelmark-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
#else
        std::string pattern = (fs::temp_directory_path() / "pelmark-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
#endif
    }
    void TearDown() override {
        fs::remove_all(dir_);
    }

    // Runs pelmark in the working directory with `input` on its standard input.
    Outcome run(const std::string& input, const std::optional<std::string>& ymJson) {
        if (ymJson) writeAll(dir_ / "ym.json", *ymJson);
        writeAll(dir_ / "stdin", input);
#ifdef _WIN32
        Outcome result;
        result.status = runWindows();
#else
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(127);
            const int in = open("stdin", O_RDONLY);
            const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            // A dialogue that runs away is killed by a signal instead of filling the disk.
            const rlimit fileSize{kOutputLimit, kOutputLimit}, cpu{10, 10};
            signal(SIGXFSZ, SIG_DFL), signal(SIGXCPU, SIG_DFL);
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0)
                _exit(127);
            dup2(in, 0), dup2(out, 1), dup2(err, 2);
            execl(PELMARK_BINARY, PELMARK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        Outcome result;
        int raw = 0;
        if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
            result.status = WEXITSTATUS(raw);
#endif
        result.out = readAll(dir_ / "stdout");
        result.err = readAll(dir_ / "stderr");
        // Comparing a flood of output line by line would take minutes; its size says enough.
        for (std::string* text : {&result.out, &result.err}) {
            if (text->size() > kComparedLimit) {
                // Built piece by piece: g++ 12 warns falsely (-Wrestrict) on "(" + a temporary.
                std::string note = "(";
                note += std::to_string(text->size());
                note += " bytes of output)";
                *text = std::move(note);
            }
        }
        return result;
    }

#ifdef _WIN32
    // The same on Windows: the three files as inherited handles, the exit status back.
    int runWindows() {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        auto open = [&](const char* name, DWORD access, DWORD disposition) {
            return CreateFileW((dir_ / name).wstring().c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        HANDLE in = open("stdin", GENERIC_READ, OPEN_EXISTING);
        HANDLE out = open("stdout", GENERIC_WRITE, CREATE_ALWAYS);
        HANDLE err = open("stderr", GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in, startup.hStdOutput = out, startup.hStdError = err;
        PROCESS_INFORMATION process{};
        std::wstring command = L"\"" + fs::path(PELMARK_BINARY).wstring() + L"\"";
        int status = -1;
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           dir_.wstring().c_str(), &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        for (HANDLE h : {in, out, err}) CloseHandle(h);
        return status;
    }
    static constexpr std::size_t kComparedLimit = 1 << 20;
#else
    static constexpr rlim_t kOutputLimit = 16 << 20;
    static constexpr std::size_t kComparedLimit = 1 << 20;
#endif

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
// runaway_weapon_d, runaway_attack, runaway_agility: a huge but finite d value (20-digit weapon
//   d value, attack 1e30 in the file, agility -1199.9999999) letting the monster act for ever.
// hp_above_the_top, hp_below_the_bottom: HP sums wrapping round past the ends of 64 bits, or
//   sums that just reach an end reported as clamped.
const DialogueCase kDialogues[] = {
    {"typed_figures", false, 0, ""},
    {"recommendation", true, 0, ""},
    {"cheetah_rate_missing", true, 0, ""},
    {"back_with_nothing_to_undo", false, 1, "无法回退\n"},
    {"no_input", false, 0, ""},
    {"infinite_player_d", false, 1, "我方d值无穷大, 无法继续\n"},
    {"runaway_weapon_d", false, 1, "我方d值过大, 无法继续\n"},
    {"runaway_attack", true, 1, "我方d值过大, 无法继续\n"},
    {"runaway_agility", false, 1, "我方d值过大, 无法继续\n"},
    {"hp_above_the_top", true, 0, ""},
    {"hp_below_the_bottom", true, 0, ""},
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

// Typed figures are read in the order weapon d value, attack, agility; the first word that is not
// a number (one beyond the range of a double included) leaves it and the fields after it at 0.
// The line shown is the status after one plain attack and the monster's answer.
TEST_F(Console, TypedFiguresStopAtTheFirstNonNumber) {
    const struct {
        const char* fault;
        const char* figures;
        const char* status;
    } cases[] = {
        {"a non-number skipped instead of stopping the fields after it", "200 abc 1000",
         "我方d值: 3600, 敌方d值: 4800"},
        {"fields after a leading non-number read", "abc 20000 1000",
         "我方d值: 3400, 敌方d值: 4800"},
        {"a figure beyond the range of a double taken", "200 20000 1e400",
         "我方d值: 5600, 敌方d值: 7200"},
        {"all three figures not read in order", "200 20000 1000", "我方d值: 4509, 敌方d值: 4800"},
        {"a large but reachable d value taken for a runaway", "100000 20000 1000",
         "我方d值: 104309, 敌方d值: 105600"},
    };
    for (const auto& c : cases) {
        const Outcome result = run(std::string(c.figures) + "\na\n", std::nullopt);
        EXPECT_EQ(result.status, 0) << c.fault;
        std::string line = "\n";  // piece by piece: see above
        line += c.status;
        line += '\n';
        EXPECT_NE(result.out.find(line), std::string::npos) << c.fault;
        EXPECT_EQ(result.err, "") << c.fault;
    }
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
        {"bytes after a NUL passed over", "{\"敏捷\": 1000}\0{{{garbage"s},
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
