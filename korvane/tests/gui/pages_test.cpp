// The full edition's pages, driven through their widgets: edits reach memory at once, Save
// writes the settings file, and a fresh load of that file gives the edited values back.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "action/console.h"
#include "action/paths.h"
#include "config/config.h"
#include "game/world_boss.h"
#include "gui/folder_button.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "gui/page/bindings.h"
#include "gui/page/password_edit.h"
#include "gui/page/plan_editor.h"
#include "gui/page/resource_check.h"
#include "gui/page/task_notes.h"
#include "run/dispatcher.h"
#include "run/failure_shot.h"
#include "run/income.h"
#include "run/task_files.h"
#include "simgame.h"
#include "task/passwords.h"
#include "task/settings.h"
#include "deny_reads.h"
#include "temp_dir.h"
#include "tool/clock.h"

namespace korvane {
namespace {

using korvane::testing::DenyReads;
using korvane::testing::readFile;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

const QStringList kTabs{"软件说明", "开卡洗点",     "首饰邮寄", "副本邮寄",
                        "解锁二级", "血量识别测试", "世界boss", "通用配置"};

template <class T>
const T& named(const std::vector<T>& list, const std::string& name) {
    for (const auto& record : list)
        if (record.Name == name) return record;
    throw std::out_of_range(name);
}

class PagesTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    ScopedClock useClock{clock};
    simgame::Desktop desk;
    std::int32_t tango = 0, thirtySix = 0;
    TempDir local;
    ScopedEnv env{"LOCALAPPDATA", local.path().string()};
    std::mutex usageMutex;
    std::size_t usages = 0;
    QPoint cursor{0, 0};
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        clock.SetAutoAdvance(true);
        desk.SetTimeSource([this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
        });
        tango = desk.AddGameBrowser(simgame::Browser::Tango, {0, 0});
        thirtySix = desk.AddGameBrowser(simgame::Browser::ThirtySix, {1100, 0});
        setCurrentTab("软件说明");
        start();
    }

    // Start-up on this case's settings folder: the file read, memory back to the built-in
    // records, then the file's values over them.
    void start(const std::optional<std::string>& file = std::nullopt) {
        if (file) {
            std::filesystem::create_directories(local / "QVR/conf");
            writeFile(local / "QVR/conf/config.yaml", *file);
        }
        config::Init();
        taskSettings() = TaskSettings();
        initState();
    }

    void build() {
        MainWindowParts parts;
        parts.finder = NewDmObj(desk.NewPlugin());
        parts.newObject = [this] { return NewDmObj(desk.NewPlugin()); };
        parts.usage = [this](const std::string&, std::int64_t) {
            std::lock_guard guard(usageMutex);
            ++usages;
        };
        parts.cursor = [this] { return cursor; };
        parts.full = true;
        window = std::make_unique<MainWindow>(std::move(parts));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        window.reset();
        for (auto* w : QApplication::topLevelWidgets()) delete w;
        QApplication::processEvents();
    }

    template <class T>
    T* find(const QString& name) {
        auto* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QTabWidget* tabs() { return find<QTabWidget>("tabs"); }
    void selectTab(const QString& name) {
        ASSERT_TRUE(window->SelectTab(name)) << name.toStdString();
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    void type(const QString& entryName, const QString& text) {
        auto* entry = find<QLineEdit>(entryName);
        ASSERT_NE(entry, nullptr);
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Backspace);
        typeInto(entry, text);
        ASSERT_EQ(entry->text(), text);
    }
    // Chinese arrives through the input method, as from a user's IME; the rest as keys, "\n"
    // as Return.
    static void typeInto(QWidget* w, const QString& text) {
        for (QChar c : text) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(w, Qt::Key_Return);
            } else if (c.unicode() < 128) {
                QTest::keyClick(w, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(w, &commit);
            }
        }
    }
    // On the box itself: a check box wider than its caption ignores clicks past the text.
    void tick(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, {box->height() / 2, box->height() / 2});
    }
    void save() { click(find<QPushButton>("saveButton")); }

    std::vector<QString> shown(const char* dialog) {
        QApplication::processEvents();
        std::vector<QString> out;
        for (auto* box : window->findChildren<QMessageBox*>(QString::fromLatin1(dialog)))
            if (box->isVisible()) out.push_back(box->text());
        return out;
    }
    std::filesystem::path file() const { return config::settingsFilePath(); }

    // The written file loaded the way the next start will load it, into fresh settings.
    TaskSettings reloaded() {
        config::SettingsStore store;
        store.Configure(config::configDir(), "config");
        EXPECT_TRUE(store.ReadInConfig().has_value());
        store.SetDefault("爬火时长", YAML::Node(2111));
        TaskSettings fresh;
        initState(fresh, store);
        return fresh;
    }
    bool runOver(std::size_t runs) {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard guard(usageMutex);
                return usages >= runs && window->Control().State() == RunState::Idle;
            },
            20000);
    }
};

TEST_F(PagesTest, FullEditionHasEveryTaskTabAndRoomForItsPages) {
    build();
    EXPECT_EQ(window->windowTitle(), "QVR完整版");
    EXPECT_GT(window->width(), 400);
    EXPECT_GT(window->height(), 200);
    ASSERT_EQ(tabs()->count(), kTabs.size());
    for (int i = 0; i < kTabs.size(); ++i) {
        EXPECT_EQ(tabs()->tabText(i), kTabs[i]);
        // Every page scrolls when the window is too small for it.
        EXPECT_NE(qobject_cast<QScrollArea*>(tabs()->widget(i)), nullptr) << i;
    }
    EXPECT_EQ(currentTab(), "软件说明");
    for (const auto& name : kTabs) {
        selectTab(name);
        EXPECT_EQ(currentTab(), name.toStdString());
    }
    EXPECT_TRUE(find<QPushButton>("saveButton")->isEnabled());
    // The window type and the pickers live on the shared page, visible there.
    auto* select = find<QComboBox>("windowTypeSelect");
    EXPECT_TRUE(select->isVisible());
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(window->Picker(i)->isVisible()) << i;
        EXPECT_EQ(window->Picker(i)->Text, QStringLiteral("选择窗口%1").arg(i));
    }
    // The jewelry grid holds every rule, the loot list every item.
    std::size_t jewelry = 0;
    for (const auto& row : taskSettings().jewelryItems)
        for (const auto& item : row) {
            jewelry +=
                find<QCheckBox>("jewelryItem:" + QString::fromStdString(item.Name)) != nullptr;
            find<QLineEdit>("jewelryTo:" + QString::fromStdString(item.Name));
        }
    EXPECT_EQ(jewelry, 56u);
    // Levels run left to right under their headers.
    selectTab("首饰邮寄");
    for (const char* series : {"沉稳", "幸福"}) {
        int left = -1;
        for (int level = 0; level < 5; ++level) {
            auto* box = find<QCheckBox>(QStringLiteral("jewelryItem:%1+%2").arg(series).arg(level));
            EXPECT_GT(box->mapTo(window.get(), QPoint()).x(), left) << series << level;
            left = box->mapTo(window.get(), QPoint()).x();
        }
    }
    for (const auto& check : taskSettings().jewelryChecks)
        find<QCheckBox>("jewelryCheck:" + QString::fromStdString(check.Name));
    for (const auto& item : taskSettings().lootItems) {
        find<QCheckBox>("lootItem:" + QString::fromStdString(item.Name));
        find<QLineEdit>("lootTo:" + QString::fromStdString(item.Name));
    }
    for (const auto& check : taskSettings().lootChecks)
        find<QCheckBox>("lootCheck:" + QString::fromStdString(check.Name));
}

TEST_F(PagesTest, WidgetsShowTheValuesLoadedAtStart) {
    start(R"(
窗口类型: 指定
默认收件人: 大号
首饰组数: 7
爬火时长: 1500
副本邮寄通用配置: [{check: false, name: 收取邮件}]
副本邮寄详细配置: [{check: true, name: 碎片, value: 小号}]
首饰邮寄通用配置: [{check: true, name: 熔炼+2首饰}]
首饰邮寄详细配置: [[{check: true, name: 永恒, value: 甲}], [], [], [], [{check: true, name: 蓝海+4, value: 乙}]]
)");
    build();
    EXPECT_EQ(find<QComboBox>("windowTypeSelect")->currentText(), "仅指定");
    EXPECT_EQ(find<QLineEdit>("defaultRecipientEntry")->text(), "大号");
    EXPECT_EQ(find<QLineEdit>("jewelryGroupEntry")->text(), "7");
    EXPECT_EQ(find<QLineEdit>("fireClimbEntry")->text(), "1500");
    EXPECT_FALSE(find<QCheckBox>("lootCheck:收取邮件")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("lootCheck:杂碎放仓库")->isChecked()) << "a default";
    EXPECT_TRUE(find<QCheckBox>("lootItem:碎片")->isChecked());
    EXPECT_EQ(find<QLineEdit>("lootTo:碎片")->text(), "小号");
    EXPECT_TRUE(find<QCheckBox>("jewelryCheck:熔炼+2首饰")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("jewelryItem:永恒")->isChecked());
    EXPECT_EQ(find<QLineEdit>("jewelryTo:永恒")->text(), "甲");
    EXPECT_TRUE(find<QCheckBox>("jewelryItem:蓝海+4")->isChecked());
    EXPECT_EQ(find<QLineEdit>("jewelryTo:蓝海+4")->text(), "乙");
    EXPECT_FALSE(find<QCheckBox>("jewelryItem:蓝海+3")->isChecked());
}

// One page's edits: check boxes clicked, entries typed, then what memory, the file and a
// fresh load must say.
struct PageEdit {
    const char* tab;
    std::vector<const char*> clicks;
    std::vector<std::pair<const char*, const char*>> typed;
    std::function<void(const TaskSettings& memory, const YAML::Node& file)> expect;
};

void PrintTo(const PageEdit& edit, std::ostream* out) {
    *out << edit.tab;
}

class PageEditTest : public PagesTest, public ::testing::WithParamInterface<PageEdit> {};

TEST_P(PageEditTest, EditsReachMemoryAtOnceAndSaveWritesThemForTheNextStart) {
    build();
    const PageEdit& edit = GetParam();
    selectTab(QString::fromUtf8(edit.tab));
    std::vector<bool> ticked;
    for (const char* name : edit.clicks) {
        auto* box = find<QCheckBox>(QString::fromUtf8(name));
        const bool before = box->isChecked();
        tick(box);
        ASSERT_NE(box->isChecked(), before) << name;
        ticked.push_back(box->isChecked());
    }
    for (const auto& [name, text] : edit.typed)
        type(QString::fromUtf8(name), QString::fromUtf8(text));
    {
        // Written through before any save.
        std::lock_guard guard(settingsLock());
        TaskSettings& memory = taskSettings();
        for (auto& item : memory.lootItems) item.Save();
        for (auto& row : memory.jewelryItems)
            for (auto& item : row) item.Save();
        edit.expect(memory, YAML::Node());
    }
    save();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog").size() == 1; }));
    EXPECT_TRUE(shown("errorDialog").empty());
    const YAML::Node written = YAML::LoadFile(file().string());
    TaskSettings fresh = reloaded();
    edit.expect(fresh, written);

    // The widgets of a window built on the fresh start show the same.
    window.reset();
    start();
    build();
    for (std::size_t i = 0; i < edit.clicks.size(); ++i)
        EXPECT_EQ(find<QCheckBox>(QString::fromUtf8(edit.clicks[i]))->isChecked(), ticked[i])
            << edit.clicks[i];
    for (const auto& [name, text] : edit.typed)
        EXPECT_EQ(find<QLineEdit>(QString::fromUtf8(name))->text(), QString::fromUtf8(text))
            << name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageEditTest,
    ::testing::Values(
        PageEdit{"首饰邮寄",
                 {"jewelryCheck:强化活动", "jewelryCheck:邮寄+4首饰", "jewelryItem:幸福+4",
                  "jewelryItem:永恒"},
                 {{"jewelryTo:幸福+4", "小号甲"},
                  {"jewelryTo:沉稳+0", "小号乙"},
                  {"jewelryGroupEntry", "12"}},
                 [](const TaskSettings& s, const YAML::Node& file) {
                     EXPECT_TRUE(named(s.jewelryChecks, "强化活动").Check);
                     EXPECT_TRUE(named(s.jewelryChecks, "邮寄+4首饰").Check);
                     EXPECT_FALSE(named(s.jewelryChecks, "熔炼+3首饰").Check);
                     const auto& happy = named(s.jewelryItems[4], "幸福+4");
                     EXPECT_TRUE(happy.Check);
                     EXPECT_EQ(happy.Value, "小号甲");
                     EXPECT_TRUE(named(s.jewelryItems[0], "永恒").Check);
                     const auto& steady = named(s.jewelryItems[0], "沉稳+0");
                     EXPECT_FALSE(steady.Check);
                     EXPECT_EQ(steady.Value, "小号乙");
                     EXPECT_EQ(s.jewelryGroupText, "12");
                     if (file.IsNull()) return;
                     EXPECT_EQ(file["首饰组数"].as<int>(), 12);
                     EXPECT_EQ(file["首饰邮寄详细配置"][4][10]["name"].as<std::string>(), "幸福+4");
                     EXPECT_EQ(file["首饰邮寄详细配置"][4][10]["value"].as<std::string>(),
                               "小号甲");
                 }},
        PageEdit{"副本邮寄",
                 {"lootCheck:收取邮件", "lootCheck:精炼s2伤害", "lootItem:小雪碧"},
                 {{"lootTo:小雪碧", "仓库号"}, {"defaultRecipientEntry", "大号"}},
                 [](const TaskSettings& s, const YAML::Node& file) {
                     EXPECT_FALSE(named(s.lootChecks, "收取邮件").Check) << "ticked by default";
                     EXPECT_TRUE(named(s.lootChecks, "精炼s2伤害").Check);
                     const auto& soda = named(s.lootItems, "小雪碧");
                     EXPECT_TRUE(soda.Check);
                     EXPECT_EQ(soda.Value, "仓库号");
                     EXPECT_EQ(s.defaultRecipient, "大号");
                     if (file.IsNull()) return;
                     EXPECT_EQ(file["默认收件人"].as<std::string>(), "大号");
                     EXPECT_EQ(file["副本邮寄详细配置"][13]["value"].as<std::string>(), "仓库号");
                 }},
        PageEdit{"通用配置",
                 {},
                 {{"fireClimbEntry", "-3000"}},
                 [](const TaskSettings& s, const YAML::Node& file) {
                     EXPECT_EQ(s.fireClimbText, "-3000");
                     if (file.IsNull()) return;
                     EXPECT_EQ(file["爬火时长"].as<int>(), -3000);
                     EXPECT_EQ(file["首饰组数"].as<int>(), 0) << "a blank group count saves as 0";
                 }}),
    [](const auto& info) { return "page" + std::to_string(info.index); });

// A number field's text, whether Save takes it, and the reason shown at the field when not.
struct NumberCase {
    const char* tab;
    const char* entry;
    const char* text;
    const char* refusal;  // nullptr: saved
    int saved = 0;        // what the file then holds
};

void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << c.entry << " \"" << c.text << '"';
}

class NumberFieldTest : public PagesTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberFieldTest, RefusedTextIsShownAtItsFieldAndNothingIsWritten) {
    const NumberCase& c = GetParam();
    build();
    // A saved file to compare with.
    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog").size() == 1; }));
    for (auto* box : window->findChildren<QMessageBox*>()) box->close();
    const std::string before = readFile(file());

    const QString entryName = QString::fromUtf8(c.entry);
    const QString field = QString(entryName).replace("Entry", "Field");
    const QString message = QString(entryName).replace("Entry", "Message");
    const int tab = kTabs.indexOf(QString::fromUtf8(c.tab));
    const char* key = QString::fromUtf8(c.tab) == "首饰邮寄" ? "首饰组数" : "爬火时长";
    const QColor plain = tabs()->tabBar()->tabTextColor(tab);
    selectTab(QString::fromUtf8(c.tab));
    type(entryName, QString::fromUtf8(c.text));
    selectTab("软件说明");  // the Save button works from any page
    save();
    QTest::qWait(20);
    EXPECT_TRUE(shown("errorDialog").empty()) << "the reason is shown at the field";
    auto* label = find<QLabel>(message);
    auto* entry = find<QLineEdit>(entryName);
    if (!c.refusal) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog").size() == 1; }));
        EXPECT_TRUE(label->isHidden());
        EXPECT_FALSE(entry->property("invalid").toBool());
        EXPECT_EQ(YAML::LoadFile(file().string())[key].as<int>(), c.saved);
        return;
    }
    EXPECT_TRUE(shown("informationDialog").empty()) << "no success after a refused value";
    EXPECT_EQ(readFile(file()), before) << "nothing is written";
    EXPECT_FALSE(label->isHidden());
    EXPECT_TRUE(label->text().startsWith(QString::fromUtf8(c.refusal)))
        << label->text().toStdString();
    EXPECT_TRUE(entry->property("invalid").toBool());
    EXPECT_EQ(tabs()->tabBar()->tabTextColor(tab), QColor(200, 0, 0))
        << "its tab shows where to look";
    EXPECT_TRUE(find<CheckedField>(field)->Marked());

    // Mended, the mark goes at once and Save writes.
    selectTab(QString::fromUtf8(c.tab));
    type(entryName, "42");
    EXPECT_TRUE(label->isHidden());
    EXPECT_FALSE(entry->property("invalid").toBool());
    EXPECT_EQ(tabs()->tabBar()->tabTextColor(tab), plain);
    save();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog").size() == 1; }));
    const YAML::Node written = YAML::LoadFile(file().string());
    EXPECT_EQ(written[key].as<int>(), 42);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NumberFieldTest,
    ::testing::Values(
        NumberCase{"首饰邮寄", "jewelryGroupEntry", "abc", "首饰数量格式错误: "},
        NumberCase{"首饰邮寄", "jewelryGroupEntry", " 5", "首饰数量格式错误: "},
        NumberCase{"首饰邮寄", "jewelryGroupEntry", "2147483648", "首饰数量格式错误: "},
        NumberCase{"首饰邮寄", "jewelryGroupEntry", "   ", nullptr, 0},
        NumberCase{"首饰邮寄", "jewelryGroupEntry", "-2147483648", nullptr, -2147483647 - 1},
        NumberCase{"通用配置", "fireClimbEntry", "", "爬火时长格式错误: "},
        NumberCase{"通用配置", "fireClimbEntry", "1.5", "爬火时长格式错误: "},
        NumberCase{"通用配置", "fireClimbEntry", "+20", nullptr, 20}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PagesTest, BothRefusedFieldsAreMarkedAtOnce) {
    build();
    const std::string before = readFile(file());
    selectTab("首饰邮寄");
    type("jewelryGroupEntry", "x");
    selectTab("通用配置");
    type("fireClimbEntry", "y");
    save();
    EXPECT_TRUE(find<CheckedField>("jewelryGroupField")->Marked());
    EXPECT_TRUE(find<CheckedField>("fireClimbField")->Marked());
    QTest::qWait(20);
    EXPECT_TRUE(shown("informationDialog").empty());
    EXPECT_EQ(readFile(file()), before);
}

TEST_F(PagesTest, WindowTypeSelectOffersAllFourAndWritesMemory) {
    start("窗口类型: 全部\n");
    build();
    selectTab("通用配置");
    auto* select = find<QComboBox>("windowTypeSelect");
    const QStringList options{"糖果", "36", "全部", "仅指定"};
    ASSERT_EQ(select->count(), options.size());
    EXPECT_EQ(select->currentText(), "全部");
    for (int i = 0; i < options.size(); ++i) {
        EXPECT_EQ(select->itemText(i), options[i]);
        // Chosen from the list with the keyboard, as a user would.
        select->setFocus();
        while (select->currentIndex() != i)
            QTest::keyClick(select, i > select->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        std::lock_guard guard(settingsLock());
        EXPECT_EQ(taskSettings().windowType, options[i].toStdString());
    }
    save();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog").size() == 1; }));
    EXPECT_EQ(reloaded().windowType, "仅指定");
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST_F(PagesTest, PickersOnTheSharedPageChooseWindowsThatJoinTheNextRun) {
    start("窗口类型: \"36\"\n");
    build();
    selectTab("通用配置");
    auto* picker = window->Picker(3);
    ASSERT_TRUE(picker->isVisible());
    EXPECT_GE(picker->width(), 100);
    auto dm = NewDmObj(desk.NewPlugin());

    // A drag over the tango window's game area, from the picker as placed on the page.
    sendMouse(picker, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    cursor = {500, 300};
    sendMouse(picker, QEvent::MouseMove, {50, 5}, Qt::LeftButton);
    sendMouse(picker, QEvent::MouseButtonRelease, {50, 5}, Qt::NoButton);
    const std::int32_t picked = dm->GetPointWindow(500, 300);
    ASSERT_NE(picked, 0);
    EXPECT_EQ(picker->Hwnd.load(), picked);
    EXPECT_EQ(picker->Text, QString::number(picked));

    // Discovery finds the 36 window; the picked one joins it.
    selectTab("软件说明");
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(runOver(1));
    EXPECT_EQ(window->Control().FoundWindows(), (std::vector<std::int32_t>{thirtySix, picked}));

    // A tap clears it: the next run has the discovered window only.
    sendMouse(picker, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    sendMouse(picker, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(picker->Hwnd.load(), 0);
    EXPECT_EQ(picker->Text, "0");
    QTest::mouseClick(find<QPushButton>("runButton"), Qt::LeftButton);
    ASSERT_TRUE(runOver(2));
    EXPECT_EQ(window->Control().FoundWindows(), std::vector<std::int32_t>{thirtySix});
}

TEST_F(PagesTest, UnlockPageNamesThePasswordFileAndSeesItAppear) {
    build();
    selectTab("解锁二级");
    auto* path = find<QLabel>("passwordFilePath");
    auto* state = find<QLabel>("passwordFileState");
    EXPECT_TRUE(
        path->text().endsWith(QDir::toNativeSeparators(QString::fromStdString(passwordFilePath()))))
        << path->text().toStdString();
    EXPECT_TRUE(path->text().contains(QString::fromStdString(local.path().string())));
    EXPECT_EQ(state->text(), "未找到密码文件, 请先创建它");

    writeFile(config::pathFromUtf8(passwordFilePath()), "123456\n");
    selectTab("软件说明");
    selectTab("解锁二级");
    EXPECT_EQ(state->text(), "已找到密码文件");
}

TEST_F(PagesTest, WorldBossPageListsThePlanFilesPresent) {
    build();
    selectTab("世界boss");
    auto* files = find<QLabel>("planFiles");
    EXPECT_EQ(files->text(), "还没有计划文件");
    EXPECT_TRUE(
        find<QLabel>("planFolder")
            ->text()
            .contains(QDir::toNativeSeparators(QString::fromStdString(config::configDir()))));

    const std::filesystem::path dir = config::pathFromUtf8(config::configDir());
    for (const char* name : {"世界boss_20000.txt", "世界boss_5000.txt", "世界boss_.txt", "说明.txt",
                             "世界boss_9000.bak"})
        writeFile(dir / config::pathFromUtf8(name), "");
    selectTab("软件说明");
    selectTab("世界boss");
    EXPECT_EQ(files->text(), "已有的计划文件: 世界boss_5000.txt, 世界boss_20000.txt");
}

// Every line the program logs or prints, and every Qt message, while it lives.
class Transcript {
  public:
    Transcript() : sink_(AddLineSink([this](const LogRecord& r) { add(r.text); })) {
        self() = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (self()) self()->add(m.toStdString());
        });
    }
    ~Transcript() {
        qInstallMessageHandler(previous_);
        self() = nullptr;
        RemoveLineSink(sink_);
    }
    // Whether any line holds `text`.
    bool Holds(const std::string& text) {
        std::lock_guard guard(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    static Transcript*& self() {
        static Transcript* current = nullptr;
        return current;
    }
    void add(std::string line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    SinkId sink_;
    QtMessageHandler previous_ = nullptr;
};

std::vector<std::string> readPasswords() {
    auto file = PasswordFile::Open(passwordFilePath());
    EXPECT_TRUE(file) << file.error().text;
    return file ? file->Lines() : std::vector<std::string>{};
}

// The names in a folder, sorted.
std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::u8string name = e.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class PasswordEditorTest : public PagesTest {
  protected:
    std::filesystem::path conf() const { return config::pathFromUtf8(config::configDir()); }
    std::filesystem::path passwordFile() const { return config::pathFromUtf8(passwordFilePath()); }
    PasswordEdit* edit() { return find<PasswordEdit>("passwordEdit"); }
    QLabel* message() { return find<QLabel>("passwordMessage"); }
    void reveal(bool on) {
        auto* box = find<QCheckBox>("showPasswords");
        if (box->isChecked() != on) tick(box);
        ASSERT_EQ(edit()->Revealed(), on);
    }
    // The field shows a dot for every character, the line ends as they are.
    static QString dots(const std::vector<std::string>& lines) {
        QStringList out;
        for (const auto& line : lines)
            out << QString(QString::fromStdString(line).size(), PasswordEdit::kDot);
        return out.join('\n');
    }
};

TEST_F(PasswordEditorTest, LoadsTheFileAsARunReadsItAndSavesBackTheSameLines) {
    const std::string bytes = "first\r\n\r\nsecond pw\r\n\r\n密码三";
    const std::vector<std::string> lines{"first", "", "second pw", "", "密码三"};
    writeFile(passwordFile(), bytes);
    // A reader that has the old file open keeps reading the old file.
    const auto held = local / "held.txt";
    std::filesystem::create_hard_link(passwordFile(), held);
    Transcript transcript;
    build();
    selectTab("解锁二级");

    EXPECT_EQ(edit()->toPlainText(), dots(lines)) << "hidden by default";
    EXPECT_EQ(find<QLabel>("passwordCount")->text(), "5 个密码");
    reveal(true);
    EXPECT_EQ(edit()->toPlainText(), QString::fromStdString("first\n\nsecond pw\n\n密码三"));
    reveal(false);
    EXPECT_EQ(edit()->toPlainText(), dots(lines));

    click(find<QPushButton>("savePasswords"));
    EXPECT_EQ(message()->text(),
              "已保存 5 个密码到 " +
                  QDir::toNativeSeparators(QString::fromStdString(passwordFilePath())));
    EXPECT_TRUE(readPasswords() == lines) << "the lines a run reads";
    EXPECT_EQ(readFile(passwordFile()), "first\r\n\r\nsecond pw\r\n\r\n密码三\r\n");
    EXPECT_EQ(readFile(held), bytes) << "written beside and renamed over, not in place";
    EXPECT_EQ(entries(conf()), (std::vector<std::string>{"config.yaml", "level2_password.txt"}))
        << "no temporary file left";
    for (const auto& line : lines) {
        if (line.empty()) continue;
        EXPECT_FALSE(transcript.Holds(line)) << "a password in the log";
    }
    EXPECT_TRUE(shown("errorDialog").empty());
    EXPECT_TRUE(shown("informationDialog").empty());
}

TEST_F(PasswordEditorTest, TypingWhileHiddenKeepsThePasswordsAndShowsOnlyDots) {
    build();
    selectTab("解锁二级");
    EXPECT_EQ(find<QLabel>("passwordFileState")->text(), "未找到密码文件, 请先创建它");
    EXPECT_EQ(find<QLabel>("passwordCount")->text(), "0 个密码");
    PasswordEdit* field = edit();
    field->setFocus();
    typeInto(field, "pw1\nsecret");
    QTest::keyClick(field, Qt::Key_Backspace);
    typeInto(field, "\n\nx");
    // A selection typed over, across a line end.
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    typeInto(field, "yz");
    const std::vector<std::string> lines{"pw1", "secre", "yzx"};
    EXPECT_EQ(field->toPlainText(), dots(lines));
    EXPECT_EQ(find<QLabel>("passwordCount")->text(), "3 个密码");

    // Copying hidden passwords gives nothing away; pasting adds to them.
    QApplication::clipboard()->setText("before");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "");
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QApplication::clipboard()->setText("\npasted");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    const std::vector<std::string> pasted{"pw1", "secre", "yzx", "pasted"};
    EXPECT_EQ(field->toPlainText(), dots(pasted));

    // Edits not saved yet survive a look at another page.
    selectTab("软件说明");
    selectTab("解锁二级");
    reveal(true);
    EXPECT_EQ(field->toPlainText(), "pw1\nsecre\nyzx\npasted");
    click(find<QPushButton>("savePasswords"));
    EXPECT_TRUE(readPasswords() == pasted);
    EXPECT_EQ(find<QLabel>("passwordFileState")->text(), "已找到密码文件");

    // Shown, the field edits as any other; hidden again, it keeps what was typed.
    QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
    typeInto(field, "0");
    reveal(false);
    QTest::keyClick(field, Qt::Key_End);
    typeInto(field, "9");
    reveal(true);
    EXPECT_EQ(field->toPlainText(), "0pw19\nsecre\nyzx\npasted");
}

TEST_F(PasswordEditorTest, RefusedSavesNameTheFileAndKeepItsContent) {
    build();
    selectTab("解锁二级");
    Transcript transcript;
    reveal(true);

    // Longer than a run reads: refused, the file untouched.
    writeFile(passwordFile(), "old\n");
    edit()->setFocus();
    typeInto(edit(), "ok\n");
    edit()->insertPlainText(QString(static_cast<qsizetype>(kMaxPasswordLine) + 1, 'x'));
    click(find<QPushButton>("savePasswords"));
    EXPECT_EQ(message()->text(), "第2行超过65536字节, 未保存");
    EXPECT_EQ(readFile(passwordFile()), "old\n");

    // A file that cannot be replaced: the error names it, never a password.
    std::filesystem::remove(passwordFile());
    std::filesystem::create_directory(passwordFile());
    edit()->selectAll();
    typeInto(edit(), "hunter22");
    click(find<QPushButton>("savePasswords"));
    const QString path = QDir::toNativeSeparators(QString::fromStdString(passwordFilePath()));
    EXPECT_TRUE(message()->text().startsWith("保存失败: " + path + ": ")) << message()->text().toStdString();
    EXPECT_FALSE(message()->text().contains("hunter22"));
    EXPECT_TRUE(std::filesystem::is_directory(passwordFile()));
    EXPECT_EQ(entries(conf()), (std::vector<std::string>{"config.yaml", "level2_password.txt"}));
    EXPECT_FALSE(transcript.Holds("hunter22"));
    EXPECT_TRUE(shown("errorDialog").empty());

    // Read back on the next look: the folder is named, not read.
    window.reset();
    build();
    selectTab("解锁二级");
    EXPECT_EQ(message()->text(), "读取失败: open " + QString::fromStdString(passwordFilePath()) +
                                     ": is a directory");
}

class PlanPageTest : public PagesTest {
  protected:
    std::filesystem::path plan(const char* name) const {
        return config::pathFromUtf8(config::configDir()) / config::pathFromUtf8(name);
    }
    WorldBossPlans* plans() { return find<WorldBossPlans>("worldBossPlans"); }
    QTableWidget* table() { return find<QTableWidget>("planTable"); }
    // The page as the user comes back to it: the folder read again.
    void look() {
        selectTab("软件说明");
        selectTab("世界boss");
    }
    QStringList rows() {
        QStringList out;
        for (int row = 0; row < table()->rowCount(); ++row)
            out << table()->item(row, 0)->text() + " " + table()->item(row, 1)->text();
        return out;
    }
    PlanEditor* editorOn(const QString& name) {
        for (auto* e : window->findChildren<PlanEditor*>())
            if (e->isVisible() && e->Path().endsWith('/' + name)) return e;
        return nullptr;
    }
    PlanEditor* editRow(const QString& name) {
        const int row = rows().indexOf(QRegularExpression(".* " + QRegularExpression::escape(name)));
        EXPECT_GE(row, 0) << name.toStdString();
        if (row < 0) return nullptr;
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                          table()->visualItemRect(table()->item(row, 1)).center());
        click(find<QPushButton>("planEdit"));
        return editorOn(name);
    }
};

TEST_F(PlanPageTest, ListsThePlansByThresholdAndTellsWhichOneAPanelHpChooses) {
    for (const char* name : {"世界boss_12000.txt", "世界boss_0.txt", "世界boss_8000.txt", "世界boss.txt"})
        writeFile(plan(name), "");
    build();
    selectTab("世界boss");
    EXPECT_EQ(rows(), (QStringList{"0 世界boss_0.txt", "8000 世界boss_8000.txt",
                                   "12000 世界boss_12000.txt"}));
    EXPECT_FALSE(find<QPushButton>("planEdit")->isEnabled()) << "nothing selected";

    struct Case {
        const char* hp;
        const char* choice;
    };
    const Case cases[] = {
        {"9500", "选用 世界boss_8000.txt"},
        {"12000", "选用 世界boss_12000.txt"},
        {"7999", "选用 世界boss_0.txt"},  // the last of the two 0s in name order
        {"", "输入面板血量, 看运行时选用哪个计划文件"},
    };
    for (const auto& c : cases) {
        type("planHpEntry", QString::fromUtf8(c.hp));
        EXPECT_EQ(find<QLabel>("planHpChoice")->text(), QString::fromUtf8(c.choice)) << c.hp;
    }
    type("planHpEntry", "9500");
    for (const char* name : {"世界boss_0.txt", "世界boss_8000.txt", "世界boss.txt"})
        std::filesystem::remove(plan(name));
    look();
    EXPECT_EQ(find<QLabel>("planHpChoice")->text(), "没有门槛不高于该血量的计划文件, 将按空计划运行");
    EXPECT_EQ(rows(), QStringList{"12000 世界boss_12000.txt"});
}

TEST_F(PlanPageTest, NewPlanAsksItsThresholdAndSavesAFileARunChooses) {
    build();
    selectTab("世界boss");
    // The page's own question, answered as a user would.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            ask->setIntValue(3000);
            ask->accept();
        }
    });
    answer.start(10);
    click(find<QPushButton>("planNew"));
    ASSERT_NE(editorOn("世界boss_3000.txt"), nullptr);
    click(find<QPushButton>("planClose"));

    plans()->askThreshold = [] { return std::nullopt; };
    click(find<QPushButton>("planNew"));
    QApplication::processEvents();
    for (auto* e : window->findChildren<PlanEditor*>()) EXPECT_FALSE(e->isVisible()) << "cancelled";

    plans()->askThreshold = [] { return 8000; };
    click(find<QPushButton>("planNew"));
    PlanEditor* editor = editorOn("世界boss_8000.txt");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->windowTitle().startsWith("世界boss_8000.txt"));
    EXPECT_EQ(editor->Text()->toPlainText(), PlanEditor::kNewPlan);
    EXPECT_FALSE(std::filesystem::exists(plan("世界boss_8000.txt"))) << "made by the first save";
    QPlainTextEdit* text = editor->Text();
    text->setFocus();
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    typeInto(text, "777\nhp>0,B");
    click(find<QPushButton>("planSave"));
    EXPECT_EQ(readFile(plan("世界boss_8000.txt")), "购买:否\n道具:[激怒 激怒 血包]\n777\nhp>0,B");
    EXPECT_EQ(editor->Message()->text(),
              "已保存 " + QDir::toNativeSeparators(editor->Path()));
    EXPECT_EQ(rows(), QStringList{"8000 世界boss_8000.txt"}) << "listed at once";
    EXPECT_EQ(ChoosePlanFile(config::configDir(), 9000), "世界boss_8000.txt");
    const PlanConfig read = ParseConfig(config::configDir() + "/世界boss_8000.txt");
    EXPECT_EQ(read.turnLines, (std::vector<std::string>{"777", "hp>0,B"}));

    // The same threshold again opens that file, not a blank one.
    click(find<QPushButton>("planClose"));
    click(find<QPushButton>("planNew"));
    ASSERT_NE(editorOn("世界boss_8000.txt"), nullptr);
    EXPECT_EQ(editorOn("世界boss_8000.txt")->Text()->toPlainText(),
              "购买:否\n道具:[激怒 激怒 血包]\n777\nhp>0,B");
}

TEST_F(PlanPageTest, CheckMarksTheFirstLineARunStopsAtWithTheRunsMessage) {
    struct Case {
        const char* text;
        int line;             // 0: a run takes it
        const char* message;  // shown after "第N行: "
    };
    const Case cases[] = {
        {"购买:否\r\n道具:[冰 火 冰]\r\n1\r\n", 2, "未知的房间道具: 火"},
        {"购买:是 // 先买", 1, "配置文件缺少道具行"},
        {"购买:否\n道具:冰 冰\n1", 2, "配置文件的房间道具不足三个: 只有2个"},
        {"12\n道具:[冰 火 冰]", 0, "检查通过: 2 个回合"},  // no option line: both are turns
        {"购买:否\n道具:[冰 冰 冰]\n1\nhp>0,B", 0, "检查通过: 2 个回合"},
    };
    build();
    selectTab("世界boss");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(plan("世界boss_5000.txt"), c.text);
        look();
        PlanEditor* editor = editRow("世界boss_5000.txt");
        ASSERT_NE(editor, nullptr);
        click(editor->findChild<QPushButton*>("planCheck"));
        const auto marks = editor->Text()->extraSelections();
        EXPECT_EQ(editor->MarkedLine(), c.line);
        if (c.line == 0) {
            EXPECT_TRUE(marks.empty());
            EXPECT_EQ(editor->Message()->text(), QString::fromUtf8(c.message));
        } else {
            ASSERT_EQ(marks.size(), 1);
            EXPECT_EQ(marks[0].cursor.blockNumber(), c.line - 1);
            EXPECT_EQ(editor->Text()->textCursor().blockNumber(), c.line - 1) << "the cursor is taken there";
            EXPECT_EQ(editor->Message()->text(),
                      QStringLiteral("第%1行: ").arg(c.line) + QString::fromUtf8(c.message));
        }
        click(editor->findChild<QPushButton*>("planClose"));
    }
}

TEST_F(PlanPageTest, MendedPlanIsSavedWholeWithItsLineEnds) {
    const std::string faulty = "购买:否\r\n道具:[冰 火 冰]\r\n1\r\n";
    writeFile(plan("世界boss_5000.txt"), faulty);
    const auto held = local / "held.txt";
    std::filesystem::create_hard_link(plan("世界boss_5000.txt"), held);
    build();
    selectTab("世界boss");
    PlanEditor* editor = editRow("世界boss_5000.txt");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Text()->toPlainText(), "购买:否\n道具:[冰 火 冰]\n1\n");
    click(editor->findChild<QPushButton*>("planCheck"));
    ASSERT_EQ(editor->MarkedLine(), 2);

    // The user mends the marked line: the mark goes with the first key.
    QPlainTextEdit* text = editor->Text();
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClick(text, Qt::Key_Left);
    EXPECT_EQ(editor->MarkedLine(), 2) << "moving is no edit";
    QTest::keyClick(text, Qt::Key_Left);
    QTest::keyClick(text, Qt::Key_Left);
    QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    typeInto(text, "冰");
    EXPECT_EQ(editor->MarkedLine(), 0);
    EXPECT_TRUE(text->extraSelections().empty());
    EXPECT_TRUE(editor->isWindowModified());

    click(editor->findChild<QPushButton*>("planSave"));
    EXPECT_FALSE(editor->isWindowModified());
    EXPECT_EQ(readFile(plan("世界boss_5000.txt")), "购买:否\r\n道具:[冰 冰 冰]\r\n1\r\n");
    EXPECT_EQ(readFile(held), faulty) << "written beside and renamed over, not in place";
    EXPECT_EQ(entries(plan("")), (std::vector<std::string>{"config.yaml", "世界boss_5000.txt"}));

    // Saved while faulty: written all the same, and the fault told.
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_Down);
    QTest::keyClick(text, Qt::Key_End, Qt::ShiftModifier);
    typeInto(text, "道具:冰");
    click(editor->findChild<QPushButton*>("planSave"));
    EXPECT_EQ(readFile(plan("世界boss_5000.txt")), "购买:否\r\n道具:冰\r\n1\r\n");
    EXPECT_EQ(editor->Message()->text(), "已保存, 但第2行: 配置文件的房间道具不足三个: 只有1个");
    EXPECT_EQ(editor->MarkedLine(), 2);
}

struct ScopedWorkdir {
    std::filesystem::path before = std::filesystem::current_path();
    explicit ScopedWorkdir(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~ScopedWorkdir() { std::filesystem::current_path(before); }
};

TEST_F(PagesTest, FolderButtonsOpenTheirFoldersMakingThemWhenMissing) {
    TempDir work;
    ScopedWorkdir inWork(work.path());
    std::vector<QUrl> opened;
    bool opens = true;
    struct ScopedOpener {
        FolderOpener before;
        ~ScopedOpener() { SetFolderOpener(std::move(before)); }
    } recording{SetFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    })};
    build();
    const QString workdir = QString::fromStdString(std::filesystem::current_path().string());
    const QString settings = QString::fromStdString(config::configDir());
    struct Case {
        const char* tab;   // or a pane's caption
        const char* button;
        QString caption;
        QString folder;
    };
    const Case cases[] = {
        {"解锁二级", "unlockSettingsFolder", kOpenSettingsFolder, settings},
        {"世界boss", "worldBossSettingsFolder", kOpenSettingsFolder, settings},
        {"收益", "incomeOpenFolder", kOpenIncomeFolder, workdir + "/" + kIncomeFolder},
        {"日志", "logOpenShotsFolder", kOpenShotsFolder, workdir + "/" + kFailureShotFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const QString where = QString::fromUtf8(c.tab);
        if (!window->SelectTab(where)) {
            const int pane = [&] {
                for (int i = 0; i < window->Panes()->count(); ++i)
                    if (window->Panes()->tabText(i) == where) return i;
                return -1;
            }();
            ASSERT_GE(pane, 0);
            window->Panes()->setCurrentIndex(pane);
        }
        auto* button = find<QPushButton>(QString::fromUtf8(c.button));
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->text(), c.caption);
        opened.clear();
        click(button);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QDir::cleanPath(c.folder)));
        EXPECT_TRUE(QDir(c.folder).exists());
    }

    // A folder that does not open is named in an error dialog.
    opens = false;
    click(find<QPushButton>("logOpenShotsFolder"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("errorDialog").size() == 1; }));
    EXPECT_EQ(shown("errorDialog"),
              std::vector<QString>{"打开文件夹失败: " +
                                   QDir::toNativeSeparators(workdir + "/" + kFailureShotFolder)});
}

TEST_F(PagesTest, CheckResourcesListsEveryTasksFilesAndMarksWhatIsMissing) {
    TempDir work;
    for (const char* tree : {"resources", "op-0.4.2"})
        std::filesystem::copy(std::filesystem::current_path() / tree, work.path() / tree,
                              std::filesystem::copy_options::recursive);
    std::filesystem::remove(work.path() / FsPath("resources/邀请.bmp"));
    writeFile(work.path() / FsPath("op-0.4.2/tess_model/洗点字库.txt"), "");
    ScopedWorkdir inWork(work.path());
    build();
    selectTab("通用配置");
    auto* report = find<QTreeWidget>("resourceReport");
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->isVisible()) << "nothing to show before the first check";
    click(find<QPushButton>("checkResourcesButton"));
    ASSERT_TRUE(report->isVisible());

    ASSERT_EQ(report->topLevelItemCount(), static_cast<int>(FileCheckedTasks().size()));
    auto missingOf = [](QTreeWidgetItem* task) {
        QStringList missing;
        for (int i = 0; i < task->childCount(); ++i)
            if (task->child(i)->text(1) != "有") missing << task->child(i)->text(0);
        return missing;
    };
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
        QTreeWidgetItem* task = report->topLevelItem(i);
        const std::string name = task->text(0).toStdString();
        SCOPED_TRACE(name);
        EXPECT_EQ(name, FileCheckedTasks()[static_cast<std::size_t>(i)]);
        const int files = task->childCount();
        EXPECT_EQ(files, static_cast<int>(TaskFileStates(name, work.path()).size()));
        QStringList expected;
        if (name == "开卡洗点") expected << "op-0.4.2/tess_model/洗点字库.txt";
        if (name == "世界boss") expected << "resources/邀请.bmp";
        EXPECT_EQ(missingOf(task), expected);
        EXPECT_EQ(task->text(1), expected.isEmpty()
                                     ? QStringLiteral("齐全 (%1 个)").arg(files)
                                     : QStringLiteral("缺少 1 个 (共 %1 个)").arg(files));
        EXPECT_EQ(task->isExpanded(), !expected.isEmpty());
    }

    // Put right, a second check says so.
    ASSERT_TRUE(simgame::WriteTemplate(work.path() / FsPath("resources/邀请.bmp"), {20, 20}));
    click(find<QPushButton>("checkResourcesButton"));
    EXPECT_EQ(missingOf(report->topLevelItem(5)), QStringList{});
}

// A settings file start-up cannot use: the program starts on the defaults, as ever, but keeps
// a copy of the file that the next Save cannot replace, and says where it is.
struct UnusableSettings {
    const char* fault;
    const char* text;
    bool unreadable;  // by its mode, not by its text
    const char* reason;  // in the dialog
};

void PrintTo(const UnusableSettings& c, std::ostream* out) {
    *out << c.fault;
}

class UnusableSettingsTest : public PagesTest, public ::testing::WithParamInterface<UnusableSettings> {};

TEST_P(UnusableSettingsTest, IsSetAsideAtStartAndSaveLeavesTheCopyWhole) {
    const UnusableSettings& c = GetParam();
    if (c.unreadable && !DenyReads::Available()) GTEST_SKIP() << "no file mode denies a read here";
    const std::filesystem::path conf = local / "QVR/conf";
    std::filesystem::create_directories(conf);
    writeFile(conf / "config.yaml", c.text);
    const auto copies = [&] {
        std::vector<std::filesystem::path> out;
        for (const auto& entry : std::filesystem::directory_iterator(conf))
            if (entry.path().filename().string().starts_with("config.yaml.bad-")) out.push_back(entry.path());
        return out;
    };
    {
        std::optional<DenyReads> deny;
        if (c.unreadable) deny.emplace(conf / "config.yaml");
        config::Init();
        taskSettings() = TaskSettings();
        initState();
    }
    ASSERT_EQ(copies().size(), 1u);
    const std::filesystem::path copy = copies().front();
    EXPECT_EQ(readFile(copy), c.text);
    EXPECT_EQ(taskSettings().defaultRecipient, "") << "the defaults";

    build();
    const std::string copyName = copy.filename().string();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("errorDialog").empty(); }));
    const auto dialogs = shown("errorDialog");
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string said = dialogs.front().toStdString();
    EXPECT_NE(said.find("配置文件无法读取"), std::string::npos) << said;
    EXPECT_NE(said.find(copyName), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    LogView* log = nullptr;
    for (int i = 0; i < window->Panes()->count(); ++i)
        if (auto* view = qobject_cast<LogView*>(window->Panes()->widget(i))) log = view;
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return log->Lines().filter(QString::fromStdString(copyName)).size() == 1;
    }));

    save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("informationDialog") == std::vector<QString>{"保存成功"}; }));
    EXPECT_EQ(readFile(copy), c.text) << "the copy keeps the user's bytes";
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(reloaded().defaultRecipient, "") << "the file now holds what the window saved";

    // The next start reads the saved file: nothing more is set aside, nothing is said.
    window.reset();
    config::Init();
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_FALSE(config::TakeSettingsFileNotice().has_value());
}

const UnusableSettings kUnusableSettings[] = {
    {"a bracket missing", "完整版: true\n默认收件人: [大号\n首饰组数: 3\n", false, "line 3"},
    {"unreadable by its mode", "默认收件人: 大号\n", true, "open "},
    {"not a mapping", "- 默认收件人\n", false, "not a mapping"},
};

INSTANTIATE_TEST_SUITE_P(Settings, UnusableSettingsTest, ::testing::ValuesIn(kUnusableSettings),
                         [](const auto& info) { return korvane::testing::caseName(info.param.fault); });

}  // namespace
}  // namespace korvane
