// The loot-mail task through its runner and its dispatch row: two simulated windows at once,
// the day's income record accumulating over runs and surviving a write that dies before its
// rename, mail collection looping while the bag is full.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "action/navigation.h"
#include "config/config.h"
#include "mail_window.h"
#include "run/dispatcher.h"
#include "run/mail_runner.h"
#include "support/temp_dir.h"
#include "task/dialogs.h"
#include "task/settings.h"
#include "tool/local_time.h"
#include "upkeep/upkeep_desk.h"

namespace korvane {
namespace {

using simgame::Bag;
using simgame::BagItem;
using simgame::MailGame;
using testing::Matching;
using testing::SimDesk;
using Lines = std::vector<std::string>;

std::string mail(const std::string& name) {
    return "resources/mail/" + name + ".bmp";
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The record's lines after the header, sorted: the loot record has no fixed order.
Lines recordLines(const std::string& bytes) {
    Lines lines;
    std::istringstream in(bytes);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "物品,数量");
    while (std::getline(in, line)) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(DecodeCsv, CountsByNameWithBlanksAndLineEndsTrimmed) {
    struct {
        const char* name;
        std::string bytes;
        IncomeTotals totals;
    } cases[] = {
        {"lines_of_one_name_add_up_and_a_line_without_comma_is_skipped",
         "物品,数量\na,1\na,2\nb\nc,x\n",
         {{"a", 3}, {"c", 0}}},
        {"windows_line_ends_keep_their_counts",
         "物品,数量\r\n合4_2,3\r\ns4宝珠,12\r\n",
         {{"合4_2", 3}, {"s4宝珠", 12}}},
        {"blanks_around_the_count", "物品,数量\nx, 5 \ny,\t7\n", {{"x", 5}, {"y", 7}}},
        {"header_is_skipped_whatever_it_holds", "z,9\nz,1", {{"z", 1}}},
        {"rest_after_the_first_comma_is_the_count", "h\nc,x,1\n", {{"c", 0}}},
        {"empty_record", "", {}},
        {"a_signed_count_parses_as_a_decimal_integer", "h\np,+5\nm,-2\n", {{"p", 5}, {"m", -2}}},
        {"an_empty_or_blank_count_is_zero", "h\ne,\nf, \r\n", {{"e", 0}, {"f", 0}}},
        // only space, tab and carriage return are blanks: other control characters spoil it
        {"a_control_character_is_no_blank", "h\nv,\v4\nu,\x01" "5\n", {{"v", 0}, {"u", 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeCSV(c.bytes), c.totals) << c.name;
}

// A temporary that cannot be opened (a folder holds its name) or written (a full disk) is named
// and the record stays as it was; a hook that lets the write go on still sees it renamed.
TEST(IncomeRecordWrite, EachFailureIsNamedAndAPassingHookStillRenames) {
    testing::TempDir dir;
    const auto file = dir / "副本.csv";
    const auto temporary = dir / "副本.csv.tmp";
    std::ofstream(file, std::ios::binary) << "物品,数量\na,1\n";
    const IncomeTotals totals{{"b", 2}};
    struct {
        const char* name;
        std::function<void()> spoil;
        const char* error;
    } cases[] = {
        {"a_folder_of_the_temporary's_name", [&] { std::filesystem::create_directory(temporary); },
         "open "},
        {"a_full_disk", [&] { std::filesystem::create_symlink("/dev/full", temporary); }, "write "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        const auto written = WriteIncomeRecord(file, totals);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text.rfind(c.error, 0), 0u) << written.error().text;
        EXPECT_EQ(readAll(file), "物品,数量\na,1\n");
        std::filesystem::remove(temporary);
    }
    std::vector<std::filesystem::path> seen;
    SetIncomeBeforeRenameHook([&seen](const std::filesystem::path& t) -> Status {
        seen.push_back(t);
        return {};
    });
    const auto written = WriteIncomeRecord(file, totals);
    SetIncomeBeforeRenameHook({});
    EXPECT_TRUE(written);
    EXPECT_EQ(seen, std::vector<std::filesystem::path>{temporary});
    EXPECT_EQ(readAll(file), "物品,数量\nb,2\n");
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

class LootTask : public ::testing::Test {
  protected:
    LootTask() : env_("LOCALAPPDATA", dir_.path().string()) {
        sim.clock.SetAutoAdvance(true);
        config::Init();
        PinLocalTime(LocalTime{2024, 5, 1, 10, 0, 0});
        record_ = std::filesystem::path("收益") / "副本2024-05-01.csv";
        std::lock_guard lock(sentTallyLock);
        sentTally.clear();
    }
    ~LootTask() override {
        PinLocalTime(std::nullopt);
        SetIncomeBeforeRenameHook({});
    }

    testing::MailWindow Open(const std::string& character,
                             std::vector<std::pair<int, BagItem>> props,
                             int capacity = Bag::Slots) {
        MailGame g;
        g.character = character;
        g.post = post;
        g.asksQuantity = {mail("3级经验")};
        auto w = testing::OpenMailWindow(sim, std::move(g));
        std::lock_guard lock(sim.desk.Mutex());
        auto& bag = simgame::BagOf(sim.desk.ClientOf(w.hwnd));
        bag.capacity[Bag::PropTab] = capacity;
        for (auto& [slot, item] : props) bag.Set(Bag::PropTab, slot, item);
        return w;
    }
    void Refill(const testing::MailWindow& w, std::vector<std::pair<int, BagItem>> props) {
        std::lock_guard lock(sim.desk.Mutex());
        auto& bag = simgame::BagOf(sim.desk.ClientOf(w.hwnd));
        for (auto& [slot, item] : props) bag.Set(Bag::PropTab, slot, item);
    }
    // A new run, as the dispatcher starts it.
    void Run(const std::vector<testing::MailWindow>& wins, const MailConf& conf) {
        {
            std::lock_guard lock(sentTallyLock);
            sentTally.clear();
        }
        DmList objects;
        for (const auto& w : wins) objects.push_back(w.dm);
        GameMail(objects, conf, dialogs);
    }
    std::map<std::string, int> Received(const std::string& who) {
        std::lock_guard lock(sim.desk.Mutex());
        return post->ReceivedBy(who);
    }

    testing::OwnWorkdir workdir_;
    testing::TempDir dir_;
    testing::ScopedEnv env_;
    SimDesk sim;
    std::shared_ptr<simgame::PostOffice> post = std::make_shared<simgame::PostOffice>();
    DialogRecorder dialogs;
    std::filesystem::path record_;
};

MailConf lootConf() {
    MailConf c;
    c.Props = {{false, true, "石头号", "合成石45", 0},
               {false, true, "", "s4宝珠", 0},
               {false, true, "药水号", "经验药水", 0}};
    c.Options.T通用收件人 = "通用号";
    return c;
}

TEST_F(LootTask, DayRecordAddsEachRunToTheTotalsOfTheDay) {
    auto a = Open("小号甲", {{0, {mail("合4_2"), 3}}, {1, {mail("s4圆"), 1}}});
    auto b = Open("小号乙", {{0, {mail("3级经验"), 2}}, {4, {mail("合4_2"), 1}}});
    Run({a, b}, lootConf());
    EXPECT_EQ(recordLines(readAll(record_)), (Lines{"3级经验,2", "s4宝珠,1", "合4_2,4"}));
    EXPECT_EQ(Received("通用号"), (std::map<std::string, int>{{mail("s4圆"), 1}}));

    Refill(a, {{0, {mail("合4_2"), 2}}, {2, {mail("s4方"), 5}}});
    Run({a, b}, lootConf());
    EXPECT_EQ(recordLines(readAll(record_)), (Lines{"3级经验,2", "s4宝珠,6", "合4_2,6"}));
    EXPECT_TRUE(dialogs.shown().empty());

    const auto lines = sim.Lines();
    EXPECT_EQ(Matching(lines, "-------------收益统计见文件-------------").size(), 2u);
    // The first run of the day finds no record and says why; the second shows what it read.
    EXPECT_EQ(Matching(lines, "open 收益/副本2024-05-01.csv").size(), 1u);
    EXPECT_EQ(Matching(lines, "已有收益: 3级经验:2 s4宝珠:1 合4_2:4").size(), 1u);
    EXPECT_EQ(Matching(lines, "已有收益:").size(), 1u) << "totals shown of a record not read";
}

// The worker selects the general dictionary before the chore's first step.
TEST_F(LootTask, WorkerSelectsTheGeneralDictionaryBeforeTheFirstStep) {
    auto a = Open("小号甲", {{0, {mail("合4_2"), 1}}});
    sim.desk.RecordCalls(true);
    Run({a}, lootConf());
    sim.desk.RecordCalls(false);
    const auto calls = sim.desk.Calls();
    const auto dict = std::find(calls.begin(), calls.end(), "UseDict(2)");
    const auto step = std::find_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.starts_with("Move"); });
    ASSERT_NE(dict, calls.end());
    ASSERT_NE(step, calls.end());
    EXPECT_LT(dict, step) << *step;
}

// Each box of the loot page ticked alone sets its own option and no other.
TEST_F(LootTask, EachBoxAloneSetsOnlyItsOwnOption) {
    const std::pair<const char*, bool Options::*> boxes[] = {
        {"出售1、2级宝珠", &Options::C出售垃圾珠子}, {"出售s3、lv3宝珠", &Options::C出售红豆},
        {"出售合成石123", &Options::C出售合成石123},  {"杂碎放仓库", &Options::Z杂碎放仓库},
        {"精炼s2伤害", &Options::J精炼s2},           {"收取邮件", &Options::S收邮件}};
    std::ofstream(config::configDir() + "/level2_password.txt", std::ios::binary) << "";
    for (const auto& [box, field] : boxes) {
        SCOPED_TRACE(box);
        {
            std::lock_guard lock(settingsLock());
            TaskSettings& s = taskSettings();
            s = TaskSettings{};
            for (auto& c : s.lootChecks) c.Check = c.Name == box;
        }
        const MailConf conf = genMailConf(dialogs);
        Options want;
        want.E二级密码 = conf.Options.E二级密码;
        want.T通用收件人 = conf.Options.T通用收件人;
        want.*field = true;
        EXPECT_TRUE(conf.Options == want);
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(LootTask, WriteKilledBeforeItsRenameKeepsTheDaysTotals) {
    auto a = Open("小号甲", {{0, {mail("合4_2"), 3}}});
    Run({a}, lootConf());
    const std::string before = readAll(record_);

    Refill(a, {{0, {mail("合4_2"), 4}}});
    SetIncomeBeforeRenameHook([](const std::filesystem::path& temporary) -> Status {
        // Half the new text is on disk when the process dies.
        std::filesystem::resize_file(temporary, 7);
        return Fail("killed");
    });
    Run({a}, lootConf());
    EXPECT_EQ(readAll(record_), before);
    EXPECT_EQ(Matching(sim.Lines(), "killed").size(), 1u);

    // The next run reads the day's totals whole and adds its own.
    SetIncomeBeforeRenameHook({});
    Refill(a, {{0, {mail("合4_2"), 1}}});
    Run({a}, lootConf());
    EXPECT_EQ(recordLines(readAll(record_)), Lines{"合4_2,4"});
}

TEST_F(LootTask, RecordSavedWithWindowsLineEndsKeepsItsCounts) {
    std::filesystem::create_directory("收益");
    std::ofstream(record_, std::ios::binary) << "物品,数量\r\n合4_2,5\r\n钻头1,2\r\n";
    auto a = Open("小号甲", {{0, {mail("合4_2"), 1}}});
    Run({a}, lootConf());
    EXPECT_EQ(recordLines(readAll(record_)), (Lines{"合4_2,6", "钻头1,2"}));
}

TEST_F(LootTask, CollectionLoopsWhileTheBagIsFullAndEndsOnAnEmptyMailbox) {
    // Eight stones in eight mails; the bag takes three kinds at a time.
    const char* stones[] = {"合4_1", "合4_2", "合4_3", "合4_4", "合5_1", "合5_2", "合5_3", "合5_4"};
    {
        std::lock_guard lock(sim.desk.Mutex());
        for (const char* s : stones)
            post->inbox["小号甲"].push_back({"大号", "小号甲", BagItem{mail(s), 1}, Bag::PropTab});
    }
    auto a = Open("小号甲", {}, 3);
    auto b = Open("小号乙", {{0, {mail("s4三角"), 2}}});
    MailConf conf = lootConf();
    conf.Options.S收邮件 = true;
    Run({a, b}, conf);

    std::map<std::string, int> all;
    for (const char* s : stones) all[mail(s)] = 1;
    EXPECT_EQ(Received("石头号"), all);
    EXPECT_EQ(Received("通用号"), (std::map<std::string, int>{{mail("s4三角"), 2}}));
    std::lock_guard lock(sim.desk.Mutex());
    EXPECT_TRUE(post->inbox["小号甲"].empty());
    EXPECT_EQ(a.game->fullNotices, 2);     // 5 selected, 3 fit; then 5 again, 3 fit
    EXPECT_EQ(a.game->passesSelected, 3);  // the last two fit and the mailbox is empty
    EXPECT_EQ(b.game->passesSelected, 1);
    EXPECT_EQ(a.game->TopName(), "main");
}

TEST_F(LootTask, StoppedWindowIsLoggedAndShownWhileTheOtherMailsAndTheRecordIsWritten) {
    auto stuck = Open("小号甲", {{0, {mail("合4_2"), 3}}});
    auto fine = Open("小号乙", {{0, {mail("合4_2"), 2}}});
    {
        std::lock_guard lock(sim.desk.Mutex());
        stuck.game->views = {MailGame::View::Main, MailGame::View::Stuck};
        simgame::RenderMailGame(sim.desk.ClientOf(stuck.hwnd), stuck.game);
    }
    sim.checkMisses = false;  // the stuck panel's close does nothing, as it should
    Run({stuck, fine}, lootConf());
    const auto lines = sim.Lines();  // ends the capture: failures below are shown
    std::string shown;
    for (const auto& d : dialogs.shown()) shown += d.message + "\n";
    ASSERT_EQ(dialogs.shown().size(), 1u) << shown;
    EXPECT_EQ(dialogs.shown()[0].message, "邮寄异常: 回到主界面失败");
    EXPECT_NE(readAll("error_log.txt").find("回到主界面失败"), std::string::npos);
    EXPECT_EQ(recordLines(readAll(record_)), Lines{"合4_2,2"});
    EXPECT_EQ(Received("石头号"), (std::map<std::string, int>{{mail("合4_2"), 2}}));
}

TEST_F(LootTask, DispatchRowRunsWithoutAPasswordFileAndPrintsNoPassword) {
    auto a = Open("小号甲", {{0, {mail("钻头1"), 2}}});
    {
        std::lock_guard lock(settingsLock());
        taskSettings().defaultRecipient = "通用号";
    }
    setCurrentTab("副本邮寄");
    onRun({a.dm}, dialogs);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].message.starts_with("打开二级密码文件失败: "));
    // An empty record: no rules, nothing mailed, the record written all the same.
    EXPECT_TRUE(Received("通用号").empty());
    EXPECT_EQ(recordLines(readAll(record_)), Lines{});
    EXPECT_EQ(Matching(sim.Lines(), "done").size(), 1u);
}

TEST_F(LootTask, SettingsBecomeTheRecordAndPasswordsStayUnprinted) {
    const std::string secret = "Sekr3t-密码";
    std::ofstream(config::configDir() + "/level2_password.txt", std::ios::binary)
        << secret << "\r\n\r\nsecond\n";
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        s = TaskSettings{};
        s.defaultRecipient = "通用号";
        for (auto& c : s.lootChecks) c.Check = c.Name == "收取邮件" || c.Name == "杂碎放仓库";
        for (auto& item : s.lootItems) {
            item.Check = item.Name == "钻头1";
            item.Content.Set(item.Name == "钻头1" ? "钻头号" : "");
        }
        ItemInput jewelry;
        jewelry.Check = true;
        jewelry.Name = "首饰";
        jewelry.Content.Set("x");
        s.lootItems.push_back(std::move(jewelry));
    }
    const MailConf conf = genMailConf(dialogs);
    EXPECT_TRUE(dialogs.shown().empty());
    // Compared without printing them: a failure must not show a password either.
    EXPECT_TRUE(conf.Options.E二级密码 == (Lines{secret, "", "second"})) << "passwords differ";
    EXPECT_TRUE(conf.Options.S收邮件);
    EXPECT_TRUE(conf.Options.Z杂碎放仓库);
    EXPECT_FALSE(conf.Options.J精炼s2);
    EXPECT_EQ(conf.Options.T通用收件人, "通用号");
    ASSERT_EQ(conf.Props.size(), TaskSettings{}.lootItems.size());  // "首饰" is no loot rule
    for (const Prop& p : conf.Props) {
        EXPECT_EQ(p.Send, p.Name == "钻头1") << p.Name;
        EXPECT_EQ(p.To, p.Name == "钻头1" ? "钻头号" : "") << p.Name;
        EXPECT_EQ(p.Price, 0) << p.Name;  // the page asks no price: nothing is paid mail
        EXPECT_FALSE(p.Sail) << p.Name;
    }
    Lines lines = sim.Lines();
    for (auto& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "a password was printed";
        line = testing::Masked(line, {secret, "second"});
    }
    EXPECT_EQ(lines, Lines{"未知的邮寄物品: 首饰"});
    {
        std::lock_guard lock(settingsLock());
        taskSettings() = TaskSettings{};
    }
}

}  // namespace
}  // namespace korvane
