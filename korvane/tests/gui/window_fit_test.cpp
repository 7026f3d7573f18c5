// The main window on a 1366 x 768 screen at the program's own 1.25 scale (an offscreen screen
// of that size): in both editions, with the pane under the tabs open or closed, every button
// lies on the screen, the pane takes the room the window has and gives it back when it
// closes, and the full edition's tables show eight rows.
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "config/config.h"
#include "gui/main_window.h"
#include "gui/page/resource_check.h"
#include "gui/toolkit.h"
#include "run/dispatcher.h"
#include "task/settings.h"
#include "temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::TempDir;
using korvane::testing::writeFile;

class WindowFit : public ::testing::Test {
  protected:
    TempDir local;
    ScopedEnv env{"LOCALAPPDATA", local.path().string()};
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
#ifdef _WIN32
        // The Windows Qt's offscreen platform takes no screen file: its screen is 800 x 800,
        // not the laptop's, so nothing here would be measured.
        GTEST_SKIP() << "no laptop screen under the Windows offscreen platform";
#endif
        config::Init();
        // Plans enough to fill the world-boss table.
        for (int hp : {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000})
            writeFile(config::pathFromUtf8(config::configDir()) /
                          config::pathFromUtf8("世界boss_" + std::to_string(hp) + ".txt"),
                      "购买:否\n1\n");
        initState();
        setCurrentTab("软件说明");
    }
    void TearDown() override {
        window.reset();
        for (auto* w : QApplication::topLevelWidgets()) delete w;
        QApplication::processEvents();
    }

    void build(bool full) {
        MainWindowParts parts;
        parts.full = full;
        parts.usage = [](const std::string&, std::int64_t) {};
        window = std::make_unique<MainWindow>(std::move(parts));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // What of the window lies off the screen: the window itself, then its buttons.
    std::string offScreen() {
        QApplication::processEvents();
        std::string out;
        const QRect room = screen();
        if (!room.contains(window->frameGeometry()))
            out += "window " + text(window->frameGeometry()) + "; ";
        for (auto* button : window->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(window.get())) continue;
            // A button on a page not shown is not on the screen either way.
            if (!button->isVisible()) continue;
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            if (!room.contains(at)) out += button->text().toStdString() + " " + text(at) + "; ";
        }
        return out;
    }
    static std::string text(const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
               "+" + std::to_string(r.y());
    }

    // Rows the view shows at once: those its own viewport holds, when its page's visible part
    // holds the whole view (a page too short scrolls, and would cut it).
    int rowsShown(QAbstractItemView* view, int rowHeight) {
        QApplication::processEvents();
        for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                if (area->viewport()->height() < view->height()) return 0;
                break;
            }
        return rowHeight > 0 ? view->viewport()->height() / rowHeight : 0;
    }
};

TEST_F(WindowFit, TheScreenIsALaptopsAtTheProgramsScale) {
    const QSize device = QGuiApplication::primaryScreen()->geometry().size() * qApp->devicePixelRatio();
    EXPECT_EQ(device, QSize(1366, 768));
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.25");
}

TEST_F(WindowFit, EveryButtonStaysOnTheScreenWithThePaneOpenOrClosed) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full edition" : "free window");
        build(full);
        window->SetPanesOpen(false);
        QApplication::processEvents();
        const int closed = window->height();
        EXPECT_EQ(offScreen(), "") << "pane closed";
        for (int round = 0; round < 2; ++round) {
            // The second time from low on the screen, where the window was put.
            if (round == 1) window->move(window->x(), screen().bottom() - window->frameGeometry().height() - 10);
            window->SetPanesOpen(true);
            QApplication::processEvents();
            EXPECT_EQ(offScreen(), "") << "pane open";
            EXPECT_GE(window->Panes()->height(), 100) << "the open pane has room to show its lines";
            window->SetPanesOpen(false);
            QApplication::processEvents();
            EXPECT_EQ(offScreen(), "") << "pane closed again";
            EXPECT_EQ(window->height(), closed) << "the room is given back";
        }
        window.reset();
    }
}

TEST_F(WindowFit, FullEditionTablesShowEightRowsWithThePaneOpen) {
    build(true);
    ASSERT_TRUE(window->PanesOpen());
    ASSERT_TRUE(window->SelectTab(QStringLiteral("世界boss")));
    auto* plans = window->findChild<QTableWidget*>(QStringLiteral("planTable"));
    ASSERT_NE(plans, nullptr);
    ASSERT_GE(plans->rowCount(), 8);
    EXPECT_GE(rowsShown(plans, plans->rowHeight(0)), 8) << window->height();

    ASSERT_TRUE(window->SelectTab(QStringLiteral("通用配置")));
    auto* check = window->findChild<ResourceCheck*>();
    ASSERT_NE(check, nullptr);
    check->Check();
    auto* report = window->findChild<QTreeWidget*>(QStringLiteral("resourceReport"));
    ASSERT_NE(report, nullptr);
    ASSERT_GT(report->topLevelItemCount(), 0);
    EXPECT_GE(rowsShown(report, report->visualItemRect(report->topLevelItem(0)).height()), 8);
}

}  // namespace
}  // namespace korvane

// The program's own start: its scale set before the application object exists.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    (void)korvane::PrepareToolkit();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
