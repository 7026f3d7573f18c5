// The log view: lines from any thread, queued to the interface thread in batches, with their
// time and window; the last 10,000 kept; copy and save; the failure pictures it names; its
// place in the main window with the run's start, end and error dialogs.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBlock>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include "action/console.h"
#include "gui/gui_dialogs.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "run/dispatcher.h"
#include "run/failure_shot.h"
#include "run/runner.h"
#include "sim_window.h"
#include "task/settings.h"
#include "temp_dir.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

// Waits on the event loop until the view shows `count` lines.
bool Shows(LogView& view, int count) {
    return QTest::qWaitFor([&] { return view.Lines().size() == count; });
}

TEST(LogView, LinesOfThreeWorkersArriveInOrderWithTheirWindows) {
    LogView view;
    constexpr int kWorkers = 3, kLines = 300;
    ::testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w] {
            ScopedLineTag tag(w, 4000 + w);
            for (int i = 0; i < kLines; ++i) PrintLine("第" + std::to_string(i) + "行");
        });
    for (auto& t : workers) t.join();
    LogNote("运行结束: 开卡洗点");
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(Shows(view, kWorkers * kLines + 1));

    const QRegularExpression tagged(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d \[窗口(\d+) (\d+)\] 第(\d+)行$)"));
    std::vector<int> next(kWorkers, 0);
    const QStringList lines = view.Lines();
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const auto m = tagged.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        const int window = m.captured(1).toInt();
        ASSERT_LT(window, kWorkers);
        EXPECT_EQ(m.captured(2).toInt(), 4000 + window);
        EXPECT_EQ(m.captured(3).toInt(), next[window]++) << "window " << window;
    }
    EXPECT_EQ(next, std::vector<int>(kWorkers, kLines));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d 运行结束: 开卡洗点$)"))
                    .match(lines.back())
                    .hasMatch())
        << "a line outside a worker has no window: " << lines.back().toStdString();
}

TEST(LogView, StaysResponsiveWhileAWorkerPrintsThousandsAndKeepsTheLast10000) {
    LogView view;
    constexpr int kLines = 15000;
    std::atomic<bool> answered{false}, done{false};
    ::testing::internal::CaptureStdout();
    // Halfway the worker asks the interface thread for a queued call and waits for it: the
    // interface thread must get to it while lines keep coming.
    std::thread worker([&] {
        ScopedLineTag tag(0, 77);
        for (int i = 0; i < kLines; ++i) {
            PrintLine(std::to_string(i));
            if (i == kLines / 2) {
                QMetaObject::invokeMethod(
                    qApp, [&] { answered = true; }, Qt::QueuedConnection);
                while (!answered) std::this_thread::yield();
            }
        }
        done = true;
    });
    const bool reached = QTest::qWaitFor([&] { return done.load(); }, 60000);
    if (!reached) answered = true;  // let the worker finish before failing
    worker.join();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reached);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return view.Lines().size() == LogView::kMaxLines && view.Lines().back().endsWith(" 14999");
    }));

    const QStringList lines = view.Lines();
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("[窗口0 77] 5000")))
        << "the oldest lines go: " << lines.front().toStdString();
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("[窗口0 77] 14999")));
}

class LogViewFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_unique<LogView>();
        for (const char* text : {"开始运行: 开卡洗点", "目标: 80", "运行结束: 开卡洗点"})
            LogNote(text);
        ASSERT_TRUE(Shows(*view, 3));
        lines = view->Lines();
    }
    std::unique_ptr<LogView> view;
    QStringList lines;
    testing::TempDir dir;
};

TEST_F(LogViewFiles, CopyTakesTheSelectionOrEverything) {
    auto* copy = view->findChild<QPushButton*>(QStringLiteral("logCopyButton"));
    ASSERT_NE(copy, nullptr);
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));

    // The second line and the third, selected.
    QTextCursor cursor(view->Text()->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    view->Text()->setTextCursor(cursor);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), lines[1] + QLatin1Char('\n') + lines[2]);
}

TEST_F(LogViewFiles, SaveWritesEveryLineAsUtf8OrSaysWhyNot) {
    auto* save = view->findChild<QPushButton*>(QStringLiteral("logSaveButton"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), QStringLiteral("保存..."));
    const auto file = dir / "日志.txt";
    view->askSavePath = [&] { return QString::fromStdU16String(file.u16string()); };
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(QString::fromUtf8(testing::readFile(file)), lines.join(QLatin1Char('\n')) + "\n");

    // A folder that does not exist: a dialog says so, nothing is written.
    const auto nowhere = dir / "missing" / "log.txt";
    view->askSavePath = [&] { return QString::fromStdString(nowhere.string()); };
    QTest::mouseClick(save, Qt::LeftButton);
    const auto boxes = view->findChildren<QMessageBox*>(QStringLiteral("errorDialog"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front()->text().startsWith(QStringLiteral("保存日志失败")));
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // Cancelled: nothing happens.
    view->askSavePath = [] { return QString(); };
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(view->findChildren<QMessageBox*>(QStringLiteral("errorDialog")).size(), 1);
}

TEST(LogView, NamesTheFailurePictureAndTheErrorOfAStoppedWindow) {
    testing::OwnWorkdir workdir;
    testing::SimDesk sim;
    sim.clock.SetAutoAdvance(true);
    PinLocalTime(LocalTime{2026, 12, 16, 10, 11, 12});
    LogView view;
    GuiDialogs dialogs(&view);
    auto dm = sim.Bind(sim.desk.AddGameBrowser(simgame::Browser::Tango, {0, 0}));
    WorkerPlan plan;
    plan.task = "Probe";
    plan.body = [](Dmsoft&, std::size_t) { StopAbnormally("回到主界面失败"); };
    RunWorkers({dm}, dialogs, plan);
    PinLocalTime(std::nullopt);

    const QString tag = QStringLiteral("[窗口0 %1] ").arg(dm->GetHwnd());
    const QString file = QStringLiteral("error_shots/2026-12-16 10-11-12 窗口0.bmp");
    ASSERT_TRUE(Shows(view, 2));
    EXPECT_TRUE(view.Lines()[0].endsWith(tag + QStringLiteral("失败截图: ") + file))
        << view.Lines()[0].toStdString();
    EXPECT_TRUE(view.Lines()[1].endsWith(tag + QStringLiteral("错误: 回到主界面失败")))
        << view.Lines()[1].toStdString();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(file.toStdU16String())));
}

TEST(LogView, MainWindowShowsItsRunsStartEndAndErrorsInTheLogPane) {
    setCurrentTab("软件说明");
    {
        std::lock_guard guard(settingsLock());
        taskSettings().windowType = "仅指定";
    }
    MainWindowParts parts;
    parts.usage = [](const std::string&, std::int64_t) {};
    ::testing::internal::CaptureStdout();
    auto window = std::make_unique<MainWindow>(std::move(parts));
    LogView* view = nullptr;
    for (int i = 0; i < window->Panes()->count(); ++i)
        if (window->Panes()->tabText(i) == QStringLiteral("日志"))
            view = qobject_cast<LogView*>(window->Panes()->widget(i));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(window->PanesOpen()) << "collapsed in the free window";

    window->Control().TapRun();
    const bool logged = QTest::qWaitFor([&] {
        const QStringList lines = view->Lines();
        return !lines.isEmpty() && lines.back().contains(QStringLiteral("运行结束"));
    });
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(logged) << view->Lines().join('\n').toStdString();
    QStringList texts;
    for (const QString& line : view->Lines()) texts << line.section(QLatin1Char(' '), 1);
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.front(), QStringLiteral("开始运行: 软件说明"));
    EXPECT_TRUE(texts.contains(QStringLiteral("运行")));
    EXPECT_TRUE(texts.contains(QStringLiteral("错误: 未找到仅指定窗口")));
    EXPECT_EQ(texts.back(), QStringLiteral("运行结束: 软件说明"));

    window.reset();
    for (auto* w : QApplication::topLevelWidgets()) delete w;
    QApplication::processEvents();
}

}  // namespace
}  // namespace korvane
