// The real main window, driven through its widgets, over the simulated game in-process.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "run/dispatcher.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "gui/page/readme.h"
#include "gui/worker_table.h"
#include "run/worker_board.h"
#include "task/settings.h"
#include "screens/card_game.h"
#include "simgame.h"
#include "tool/clock.h"

namespace korvane {
namespace {

using simgame::CardGame;

const std::string kMystery = "resources/mail/神秘卡盒.bmp";

// A card game whose chore reaches a total of 45 after a few rolls and stops there.
CardGame ReachableGame() {
    CardGame g;
    g.boxes = {{kMystery, 1}};
    g.materials = 10;
    g.points = {10, 10, 10};
    g.scriptedRolls = {{9, 9, 9}, {12, 12, 12}, {12, 12, 12}, {15, 15, 20}};
    return g;
}

struct Usage {
    std::string feature;
    std::int64_t seconds;
};

class MainWindowTest : public ::testing::Test {
protected:
    // Clock and desktop first: they outlive the window and every thread it starts.
    VirtualClock clock;
    ScopedClock useClock{clock};
    simgame::Desktop desk;
    std::vector<std::int32_t> tango, thirtySix;
    std::vector<std::shared_ptr<CardGame>> games;

    std::mutex usageMutex;
    std::vector<Usage> usages;
    QPoint cursor{0, 0};
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        desk.SetTimeSource([this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
        });
        for (auto [kind, at] : {std::pair{simgame::Browser::Tango, simgame::Pos{0, 0}},
                                std::pair{simgame::Browser::Tango, simgame::Pos{0, 700}},
                                std::pair{simgame::Browser::ThirtySix, simgame::Pos{1100, 0}}}) {
            auto hwnd = desk.AddGameBrowser(kind, at);
            (kind == simgame::Browser::Tango ? tango : thirtySix).push_back(hwnd);
            games.push_back(simgame::InstallCardGame(desk.ClientOf(hwnd), ReachableGame()));
        }
        setCurrentTab("软件说明");
        taskSettings().cardTarget.Set("80");
        {
            std::lock_guard guard(settingsLock());
            taskSettings().windowType = "糖果";
        }
    }

    // The plug-in binds, but answers BindWindow with a text, as a failing binding does.
    bool bindingAnswersText = false;
    class TextBinding final : public Plugin {
      public:
        explicit TextBinding(std::unique_ptr<Plugin> inner) : inner_(std::move(inner)) {}
        Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
            auto answer = inner_->Call(method, args);
            if (method == "BindWindow" && answer) return Answer::Text("bind refused");
            return answer;
        }

      private:
        std::unique_ptr<Plugin> inner_;
    };

    void build() {
        MainWindowParts parts;
        parts.finder = NewDmObj(desk.NewPlugin());
        parts.newObject = [this] {
            std::unique_ptr<Plugin> plugin = desk.NewPlugin();
            if (bindingAnswersText) plugin = std::make_unique<TextBinding>(std::move(plugin));
            return NewDmObj(std::move(plugin));
        };
        parts.usage = [this](const std::string& feature, std::int64_t seconds) {
            std::lock_guard guard(usageMutex);
            usages.push_back({feature, seconds});
        };
        parts.cursor = [this] { return cursor; };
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
    T* find(const char* name) {
        auto* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* run() { return find<QPushButton>("runButton"); }
    QPushButton* abort() { return find<QPushButton>("abortButton"); }
    void selectTab(const QString& name) {
        auto* tabs = find<QTabWidget>("tabs");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == name) tabs->setCurrentIndex(i);
    }
    void setWindowType(const std::string& type) {
        std::lock_guard guard(settingsLock());
        taskSettings().windowType = type;
    }

    std::vector<QWidget*> thanksWindows() {
        std::vector<QWidget*> out;
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "thanksWindow" && w->isVisible()) out.push_back(w);
        return out;
    }
    std::vector<QString> errorTexts() {
        std::vector<QString> out;
        for (auto* box : window->findChildren<QMessageBox*>(QStringLiteral("errorDialog")))
            if (box->isVisible()) out.push_back(box->text());
        return out;
    }
    // What the window shows of a run that did not end: its dialogs and its button.
    std::string shownTexts() {
        std::string out = "button: " + run()->text().toStdString();
        for (const QString& text : errorTexts()) out += "; dialog: " + text.toStdString();
        return out;
    }
    std::size_t usageCount() {
        std::lock_guard guard(usageMutex);
        return usages.size();
    }
    // A run is over once its usage record has gone out and the button reads "运行" again.
    bool runOver(std::size_t runs = 1) {
        return QTest::qWaitFor([&] { return usageCount() >= runs && run()->text() == "运行"; }, 20000);
    }
    std::string topOf(std::size_t game) {
        std::lock_guard guard(desk.Mutex());
        return games[game]->TopName();
    }
};

TEST_F(MainWindowTest, TitleTabsAndCaptions) {
    build();
    EXPECT_EQ(window->windowTitle(), "QVR开卡洗点单开免费版");
    auto* tabs = find<QTabWidget>("tabs");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "软件说明");
    EXPECT_EQ(tabs->tabText(1), "开卡洗点");
    EXPECT_EQ(currentTab(), "软件说明");
    selectTab("开卡洗点");
    EXPECT_EQ(currentTab(), "开卡洗点");

    EXPECT_EQ(run()->text(), "运行");
    EXPECT_FALSE(run()->property("accent").toBool());
    EXPECT_EQ(abort()->text(), "中止");
    auto* save = find<QPushButton>("saveButton");
    EXPECT_EQ(save->text(), "保存");
    EXPECT_FALSE(save->isEnabled());

    auto* select = find<QComboBox>("windowTypeSelect");
    ASSERT_EQ(select->count(), 2);
    EXPECT_EQ(select->itemText(0), "糖果");
    EXPECT_EQ(select->itemText(1), "36");
    EXPECT_EQ(select->placeholderText(), "(Select one)");
    EXPECT_EQ(select->currentText(), "糖果");

    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(window->Picker(i)->Text, QStringLiteral("选择窗口%1").arg(i));
        EXPECT_FALSE(window->Picker(i)->isVisible()) << "pickers are not placed in this layout";
        EXPECT_EQ(window->Picker(i)->minimumSizeHint(), QSize(100, 30));
    }
    auto* readme = find<QLabel>("readmeText");
    EXPECT_TRUE(readme->wordWrap());
    EXPECT_EQ(readme->text().split('\n').size(), 6);
    EXPECT_TRUE(readme->text().endsWith("五.  以上内容，本人保留最终解释权。"));
    auto* first = find<QLabel>("cardLine1");
    EXPECT_EQ(first->text(), "使用说明: 该功能为半自动开卡升级洗点 可永久免费使用");
    EXPECT_EQ(find<QLabel>("cardLine2")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST_F(MainWindowTest, WindowTypeTheSelectDoesNotOfferShowsThePlaceholder) {
    setWindowType("仅指定");
    build();
    auto* select = find<QComboBox>("windowTypeSelect");
    EXPECT_EQ(select->currentIndex(), -1);
    // Choosing an option changes the setting in memory.
    select->setCurrentIndex(1);
    Q_EMIT select->activated(1);
    std::lock_guard guard(settingsLock());
    EXPECT_EQ(taskSettings().windowType, "36");
}

TEST_F(MainWindowTest, TypingIntoTheCardEntryWritesCardTargetAtOnce) {
    build();
    selectTab("开卡洗点");
    auto* entry = find<QLineEdit>("cardTargetEntry");
    EXPECT_EQ(entry->text(), "80");
    entry->selectAll();
    QTest::keyClicks(entry, "120");
    EXPECT_EQ(taskSettings().cardTarget.Get(), "120");
    QTest::keyClicks(entry, "ab");  // letters pass here; the dispatcher refuses them later
    EXPECT_EQ(taskSettings().cardTarget.Get(), "120ab");
    // A change made elsewhere shows in the entry.
    taskSettings().cardTarget.Set("7");
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry->text() == "7"; }));
}

TEST_F(MainWindowTest, RunGoesThroughAWholeCardRunToTheThanksWindowAndBack) {
    clock.SetAutoAdvance(true);
    build();
    selectTab("开卡洗点");
    taskSettings().cardTarget.Set("45");
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    EXPECT_EQ(topOf(0), "reroll") << "the first window's card reached the target";
    {
        std::lock_guard guard(desk.Mutex());
        EXPECT_EQ(games[0]->points, (std::vector<int>{15, 15, 20}));
        EXPECT_EQ(games[1]->boxesOpened, 0) << "the card task works on the first window only";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return thanksWindows().size() == 1; }));
    QWidget* thanks = thanksWindows()[0];
    EXPECT_EQ(thanks->windowTitle(), "感谢支持");
    auto* picture = thanks->findChild<QLabel*>("supportPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().size(), QSize(602, 445));
    EXPECT_TRUE(errorTexts().empty());
    std::lock_guard guard(usageMutex);
    ASSERT_EQ(usages.size(), 1u);
    EXPECT_EQ(usages[0].feature, "开卡洗点");
    EXPECT_FALSE(run()->property("accent").toBool());

    // Closing the thank-you window leaves the main window up.
    thanks->close();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, TwoQuickTapsStartOneRun) {
    build();  // the clock stands still: the run waits at its first sleep
    selectTab("开卡洗点");
    QTest::mouseClick(run(), Qt::LeftButton);
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run()->text() == "暂停" || run()->text() == "恢复"; }));
    QTest::mouseClick(abort(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    QTest::qWait(50);
    EXPECT_EQ(usageCount(), 1u);
    EXPECT_EQ(thanksWindows().size(), 1u);
}

TEST_F(MainWindowTest, PauseThenAbortShowsResumeUntilTheRunnerReturns) {
    build();
    selectTab("开卡洗点");
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run()->text() == "暂停"; }));
    EXPECT_TRUE(run()->property("accent").toBool());
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run()->text() == "恢复"; }));
    EXPECT_TRUE(run()->property("accent").toBool());
    QTest::mouseClick(abort(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    // The abort thread may still be handing out its values when the workers have ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return abort()->text() == "中止"; })) << abort()->text().toStdString();
    EXPECT_TRUE(errorTexts().empty()) << "an aborted worker is not reported";
}

TEST_F(MainWindowTest, LogPaneNamesAFailedBindingAndSaysARunWasAborted) {
    bindingAnswersText = true;
    build();
    LogView* log = nullptr;
    for (int i = 0; i < window->Panes()->count(); ++i)
        if (auto* view = qobject_cast<LogView*>(window->Panes()->widget(i))) log = view;
    ASSERT_NE(log, nullptr);
    const auto texts = [&] {
        QStringList out;
        for (const QString& line : log->Lines()) out << line.section(QLatin1Char(' '), 1);
        return out;
    };
    selectTab("开卡洗点");
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run()->text() == "暂停"; }));
    QTest::mouseClick(abort(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts().contains("运行结束: 开卡洗点"); }))
        << texts().join('\n').toStdString();
    const QStringList shown = texts();
    // Both 糖果 windows were bound; each one's failure is named, the objects used all the same.
    EXPECT_TRUE(shown.contains("窗口 0 绑定失败: not found")) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("窗口 1 绑定失败: not found")) << shown.join('\n').toStdString();
    const qsizetype end = shown.indexOf("运行结束: 开卡洗点");
    ASSERT_GT(end, 0);
    EXPECT_EQ(shown[end - 1], "已中止") << shown.join('\n').toStdString();

    // A run that ends by itself does not say so, nor does one whose bindings hold.
    bindingAnswersText = false;
    selectTab("软件说明");
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(runOver(2)) << shownTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts().contains("运行结束: 软件说明"); }));
    EXPECT_EQ(texts().count("已中止"), 1) << texts().join('\n').toStdString();
    EXPECT_EQ(texts().filter("绑定失败").size(), 2);
}

TEST_F(MainWindowTest, AbortWithNoRunDoesNothing) {
    build();
    QTest::mouseClick(abort(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(abort()->text(), "中止");
    EXPECT_EQ(run()->text(), "运行");
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(usageCount(), 0u);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST_F(MainWindowTest, PickerDragChoosesTheWindowUnderTheCursorAndATapClearsIt) {
    build();
    auto* picker = window->Picker(2);
    auto dm = NewDmObj(desk.NewPlugin());

    sendMouse(picker, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    cursor = {1100 + 500, 300};  // over the 36 window's game area
    sendMouse(picker, QEvent::MouseMove, {40, 5}, Qt::LeftButton);
    std::int32_t over36 = dm->GetPointWindow(cursor.x(), cursor.y());
    EXPECT_NE(over36, 0);
    EXPECT_EQ(picker->Hwnd.load(), over36);
    EXPECT_EQ(picker->Text, QString::number(over36));

    cursor = {500, 300 + 700};  // the choice follows the pointer
    sendMouse(picker, QEvent::MouseMove, {60, 5}, Qt::LeftButton);
    std::int32_t overTango = dm->GetPointWindow(cursor.x(), cursor.y());
    sendMouse(picker, QEvent::MouseButtonRelease, {60, 5}, Qt::NoButton);
    EXPECT_EQ(picker->Hwnd.load(), overTango);
    EXPECT_EQ(picker->Text, QString::number(overTango));

    // Dragging over bare desktop: whatever the lookup returns, 0 when it finds nothing.
    sendMouse(picker, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    cursor = {5000, 5000};
    sendMouse(picker, QEvent::MouseMove, {40, 5}, Qt::LeftButton);
    sendMouse(picker, QEvent::MouseButtonRelease, {40, 5}, Qt::NoButton);
    EXPECT_EQ(picker->Text, QString::number(dm->GetPointWindow(5000, 5000)));

    // A tap clears the choice.
    sendMouse(picker, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    sendMouse(picker, QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(picker->Hwnd.load(), 0);
    EXPECT_EQ(picker->Text, "0");
}

TEST_F(MainWindowTest, OnlyPickedWithNoPickerShowsNotFoundAndStillThanks) {
    setWindowType("仅指定");
    build();
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errorTexts().empty(); }));
    EXPECT_EQ(errorTexts(), std::vector<QString>{"未找到仅指定窗口"});
    EXPECT_EQ(usageCount(), 1u);
    // The thank-you window waits until the message has been read, so it never hides it.
    QApplication::processEvents();
    EXPECT_TRUE(thanksWindows().empty());
    for (auto* box : window->findChildren<QMessageBox*>(QStringLiteral("errorDialog"))) box->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thanksWindows().size() == 1; }));
}

TEST_F(MainWindowTest, PickedWindowIsUsedWithOnlyPicked) {
    clock.SetAutoAdvance(true);
    setWindowType("仅指定");
    build();
    selectTab("开卡洗点");
    taskSettings().cardTarget.Set("45");
    auto* picker = window->Picker(1);
    picker->Hwnd = thirtySix[0];
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    EXPECT_EQ(window->Control().FoundWindows(), std::vector<std::int32_t>{thirtySix[0]});
    EXPECT_EQ(topOf(2), "reroll");
    EXPECT_EQ(topOf(0), "main");
}

TEST_F(MainWindowTest, UnknownWindowTypeIsRefusedAndTheWindowStaysUsable) {
    setWindowType("手写的类型");
    build();
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errorTexts().empty(); }));
    EXPECT_TRUE(errorTexts()[0].contains("手写的类型"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Control().State() == RunState::Idle; }));
    EXPECT_EQ(run()->text(), "运行");
    EXPECT_TRUE(thanksWindows().empty());
    EXPECT_EQ(usageCount(), 0u);

    setWindowType("36");
    QTest::mouseClick(run(), Qt::LeftButton);
    EXPECT_TRUE(runOver());
}

TEST_F(MainWindowTest, DialogsFromOtherThreadsDoNotBlockAndStack) {
    build();
    std::thread([this] {
        window->MainDialogs().ShowError("一");
        window->MainDialogs().ShowError("二");
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorTexts().size() == 2; }));
}

TEST_F(MainWindowTest, WindowStatePaneFollowsTheCardWorkerThroughPauseAndAbortAndANewRunClearsIt) {
#ifdef _WIN32
    // Under Wine this case hangs, even with no other case beside it; until that is found it
    // runs on Linux only, where the board's own tests and this pane's run as well.
    GTEST_SKIP() << "hangs under Wine";
#endif
    build();  // the clock moves only when the test moves it
    selectTab("开卡洗点");
    // A failed assertion leaves early: the run is aborted on a moving clock, so the window
    // closes.
    struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
    } endRun{[this] {
        clock.SetAutoAdvance(true);
        window->Control().TapAbort();
    }};
    QTabWidget* panes = window->Panes();
    int pane = -1;
    for (int i = 0; i < panes->count(); ++i)
        if (panes->tabText(i) == "窗口状态") pane = i;
    ASSERT_GE(pane, 0) << "no window-state pane";
    window->SetPanesOpen(true);
    panes->setCurrentIndex(pane);
    auto* view = qobject_cast<WorkerTable*>(panes->widget(pane));
    ASSERT_NE(view, nullptr);
    QTableWidget* table = view->Table();
    EXPECT_EQ(table->objectName(), "workerTable");
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers.join(' '), "窗口 句柄 任务 状态 最后输出 运行时长");
    auto cell = [&](int column) {
        QTableWidgetItem* item = table->rowCount() == 1 ? table->item(0, column) : nullptr;
        return item ? item->text() : QStringLiteral("<none>");
    };
    auto shows = [&](int column, const QString& text) {
        return QTest::qWaitFor([&] { return cell(column) == text; });
    };

    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(shows(WorkerTable::State, "运行中")) << cell(WorkerTable::State).toStdString();
    EXPECT_EQ(cell(WorkerTable::Window), "窗口0");
    EXPECT_EQ(cell(WorkerTable::Handle), QString::number(tango[0]));
    EXPECT_EQ(cell(WorkerTable::Task), "开卡洗点");
    EXPECT_EQ(cell(WorkerTable::Running), "0:00:00");
    ASSERT_TRUE(QTest::qWaitFor([] { return LiveWorkerNames().size() == 1; }));
    clock.Advance(std::chrono::seconds(5));
    EXPECT_TRUE(shows(WorkerTable::Running, "0:00:05")) << cell(WorkerTable::Running).toStdString();
    const QString printed = QString::fromStdString(Board().Snapshot().at(0).lastLine);
    EXPECT_FALSE(printed.isEmpty());
    EXPECT_TRUE(shows(WorkerTable::LastLine, printed));

    QTest::mouseClick(run(), Qt::LeftButton);  // Pause
    ASSERT_TRUE(shows(WorkerTable::State, "暂停")) << cell(WorkerTable::State).toStdString();
    EXPECT_EQ(cell(WorkerTable::LastLine), printed) << "the control check prints no progress";
    clock.Advance(std::chrono::seconds(30));
    view->Refresh();
    EXPECT_EQ(cell(WorkerTable::Running), "0:00:05") << "the time ran on while paused";

    QTest::mouseClick(run(), Qt::LeftButton);  // Resume
    ASSERT_TRUE(shows(WorkerTable::State, "运行中"));
    QTest::mouseClick(abort(), Qt::LeftButton);
    ASSERT_TRUE(runOver()) << shownTexts();
    EXPECT_TRUE(shows(WorkerTable::State, "已中止")) << cell(WorkerTable::State).toStdString();
    EXPECT_EQ(cell(WorkerTable::LastLine), QString::fromStdString(Board().Snapshot().at(0).lastLine));
    clock.Advance(std::chrono::minutes(1));
    view->Refresh();
    EXPECT_EQ(cell(WorkerTable::Running), "0:00:05") << "the time ran on after the end";

    // A run that finds no window: the last run's row goes.
    setWindowType("仅指定");
    QTest::mouseClick(run(), Qt::LeftButton);
    ASSERT_TRUE(runOver(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 0; })) << cell(0).toStdString();
}

}  // namespace
}  // namespace korvane
