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
#include <QComboBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "config/config.h"
#include "gui/main_window.h"
#include "gui/page/bindings.h"
#include "run/dispatcher.h"
#include "simgame.h"
#include "task/passwords.h"
#include "task/settings.h"
#include "temp_dir.h"
#include "tool/clock.h"

namespace korvane {
namespace {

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
        // Chinese arrives through the input method, as from a user's IME; the rest as keys.
        for (QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(entry, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(entry, &commit);
            }
        }
        ASSERT_EQ(entry->text(), text);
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

}  // namespace
}  // namespace korvane
