// The income view over a real "收益" folder: its table and chart, "刷新", the cap of the chart,
// an empty or missing folder, and the main window's pane refreshed when a mail run ends.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/bar_chart.h"
#include "gui/income_view.h"
#include "gui/log_view.h"
#include "gui/main_window.h"
#include "run/dispatcher.h"
#include "run/mail_runner.h"
#include "support/deny_reads.h"
#include "support/temp_dir.h"
#include "task/settings.h"
#include "tool/local_time.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct Bars {
    QString item;
    std::vector<qint64> counts;
    friend bool operator==(const Bars&, const Bars&) = default;
};

void PrintTo(const Bars& b, std::ostream* os) {
    *os << b.item.toStdString() << ":";
    for (qint64 n : b.counts) *os << " " << n;
}

class IncomeViewTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    fs::path folder = dir.path() / "收益";

    IncomeViewTest() { fs::create_directory(folder); }

    void record(const std::string& name, const IncomeTotals& totals) {
        ASSERT_TRUE(WriteIncomeRecord(folder / name, totals)) << name;
    }

    static QStringList rows(const QTableWidget* t) {
        QStringList out;
        for (int i = 0; i < t->rowCount(); ++i) out << t->verticalHeaderItem(i)->text();
        return out;
    }
    static QStringList columns(const QTableWidget* t) {
        QStringList out;
        for (int i = 0; i < t->columnCount(); ++i) out << t->horizontalHeaderItem(i)->text();
        return out;
    }
    static QString cell(const QTableWidget* t, int row, int column) {
        const QTableWidgetItem* item = t->item(row, column);
        return item ? item->text() : QString();
    }
    static std::vector<Bars> bars(const IncomeView& v) {
        std::vector<Bars> out;
        for (const BarChart::Series& s : v.Chart()->Bars())
            out.push_back({s.name, std::vector<qint64>(s.values.begin(), s.values.end())});
        return out;
    }
    static QStringList categories(const IncomeView& v) { return v.Chart()->Categories(); }
};

TEST(BarChart, CountAxisRisesInRoundStepsToTheHighestBar) {
    const struct {
        qint64 highest, top, step;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {4, 4, 1}, {7, 8, 2}, {10, 10, 2}, {12, 15, 5},
                 {100, 100, 20}, {101, 150, 50}, {4321, 5000, 1000}};
    for (const auto& c : cases) {
        BarChart chart;
        chart.SetData({"05-01", "05-02"}, {{"a", {c.highest, 0}}, {"b", {}}});
        EXPECT_EQ(chart.AxisTop(), c.top) << c.highest;
        EXPECT_EQ(chart.AxisStep(), c.step) << c.highest;
        EXPECT_EQ(chart.Bars()[1].values, (QList<qint64>{0, 0})) << "a short series counts 0";
    }
}

// Pixels of a series' colour in the chart as drawn: its bars and its legend swatch.
int PixelsOf(BarChart& chart, int series) {
    const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb colour = BarChart::SeriesColour(series).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

TEST(BarChart, BarsAreDrawnInProportionAndNothingWhenEmpty) {
    BarChart chart;
    chart.resize(400, 240);
    EXPECT_EQ(PixelsOf(chart, 0), 0) << "nothing to show";
    chart.SetData({"05-01"}, {{"十", {10}}, {"五", {5}}, {"零", {0}}});
    const int swatch = PixelsOf(chart, 2);  // a legend entry without a bar
    EXPECT_GT(swatch, 0) << "every series is named in the legend";
    const double ten = PixelsOf(chart, 0) - swatch, five = PixelsOf(chart, 1) - swatch;
    ASSERT_GT(five, 0);
    EXPECT_NEAR(ten / five, 2.0, 0.1) << ten << " and " << five << " pixels";
    // The bar of 10 reaches the axis' top: about 80 px by 200 with any common font, where
    // half its height would be under 8,500 pixels.
    EXPECT_GT(ten, 10000) << "the highest bar fills the chart's height";
}

TEST_F(IncomeViewTest, TableAndChartFromTwoDaysOfLootAndJewelry) {
    record("副本2024-05-01.csv", {{"s4宝珠", 12}, {"合4_2", 3}});
    record("首饰2024-05-01 09-00-00.csv", {{"维纳斯3", 2}, {"维纳斯4", 0}});
    record("首饰2024-05-02 18-30-05.csv", {{"维纳斯3", 4}, {"维纳斯4", 0}});
    record("副本2024-05-02.csv", {{"s4宝珠", 5}});

    IncomeView view(dir.path());
    view.show();
    const QTableWidget* t = view.Table();
    EXPECT_EQ(rows(t), (QStringList{"2024-05-01", "2024-05-02"}));
    // Biggest total first; a jewelry name never mailed stays out.
    EXPECT_EQ(columns(t), (QStringList{"s4宝珠", "维纳斯3", "合4_2"}));
    EXPECT_EQ(cell(t, 0, 0), "12");
    EXPECT_EQ(cell(t, 0, 1), "2");
    EXPECT_EQ(cell(t, 0, 2), "3");
    EXPECT_EQ(cell(t, 1, 0), "5");
    EXPECT_EQ(cell(t, 1, 1), "4");
    EXPECT_EQ(cell(t, 1, 2), "") << "合4_2 was not mailed that day";

    EXPECT_EQ(categories(view), (QStringList{"05-01", "05-02"}));
    EXPECT_EQ(bars(view),
              (std::vector<Bars>{{"s4宝珠", {12, 5}}, {"维纳斯3", {2, 4}}, {"合4_2", {3, 0}}}));
    EXPECT_TRUE(view.Chart()->LegendVisible());
    EXPECT_EQ(view.Summary()->text(), "2 天, 3 种物品");

    // The chart first, the table a click away.
    EXPECT_TRUE(view.Chart()->isVisible());
    EXPECT_FALSE(view.Table()->isVisible());
    QTest::mouseClick(view.TableButton(), Qt::LeftButton);
    EXPECT_TRUE(view.Table()->isVisible());
    EXPECT_FALSE(view.Chart()->isVisible());
    QTest::mouseClick(view.ChartButton(), Qt::LeftButton);
    EXPECT_TRUE(view.Chart()->isVisible());
}

TEST_F(IncomeViewTest, RefreshShowsARecordWrittenSince) {
    record("副本2024-05-01.csv", {{"s4宝珠", 12}});
    IncomeView view(dir.path());
    EXPECT_EQ(rows(view.Table()), QStringList{"2024-05-01"});

    record("副本2024-05-01.csv", {{"s4宝珠", 20}});
    record("首饰2024-05-02 08-00-00.csv", {{"维纳斯3", 1}});
    EXPECT_EQ(cell(view.Table(), 0, 0), "12") << "read only when asked";
    EXPECT_EQ(view.RefreshButton()->text(), "刷新");
    QTest::mouseClick(view.RefreshButton(), Qt::LeftButton);

    EXPECT_EQ(rows(view.Table()), (QStringList{"2024-05-01", "2024-05-02"}));
    EXPECT_EQ(columns(view.Table()), (QStringList{"s4宝珠", "维纳斯3"}));
    EXPECT_EQ(cell(view.Table(), 0, 0), "20");
    EXPECT_EQ(bars(view), (std::vector<Bars>{{"s4宝珠", {20, 0}}, {"维纳斯3", {0, 1}}}));
    EXPECT_EQ(categories(view), (QStringList{"05-01", "05-02"})) << "the old days are gone";

    // Only the two mail tasks write records.
    record("副本2024-05-03.csv", {{"s4宝珠", 1}});
    view.TaskEnded(QStringLiteral("开卡洗点"));
    EXPECT_EQ(view.Table()->rowCount(), 2);
    view.TaskEnded(QStringLiteral("副本邮寄"));
    EXPECT_EQ(view.Table()->rowCount(), 3);
    record("副本2024-05-04.csv", {{"s4宝珠", 1}});
    view.TaskEnded(QStringLiteral("首饰邮寄"));
    EXPECT_EQ(view.Table()->rowCount(), 4);
}

TEST_F(IncomeViewTest, ChartKeepsToTheLatestDaysAndTheBiggestItems) {
    // 20 days; on the last day ten items, item k mailed k times.
    for (int d = 1; d <= 20; ++d) {
        IncomeTotals items{{"常", 1}};
        if (d == 20)
            for (int k = 1; k <= 10; ++k) items["物" + std::to_string(k)] = k;
        record(fmt::format("副本2024-05-{:02}.csv", d), items);
    }
    IncomeView view(dir.path());
    EXPECT_EQ(view.Table()->rowCount(), 20) << "the table shows every day";
    EXPECT_EQ(view.Table()->columnCount(), 11);

    const QStringList days = categories(view);
    ASSERT_EQ(days.size(), IncomeView::kChartDays);
    EXPECT_EQ(days.front(), "05-07");
    EXPECT_EQ(days.back(), "05-20");
    const auto shown = bars(view);
    ASSERT_EQ(shown.size(), std::size_t(IncomeView::kChartItems));
    QStringList labels;
    for (const Bars& b : shown) labels << b.item;
    // 常 counts 14 over the days shown, above 物10 to 物5; 物4 to 物1 share one bar.
    EXPECT_EQ(labels, (QStringList{"常", "物10", "物9", "物8", "物7", "物6", "物5", "其他"}));
    EXPECT_EQ(shown.back().counts.back(), 4 + 3 + 2 + 1);
    EXPECT_EQ(shown.back().counts.front(), 0);
}

TEST_F(IncomeViewTest, YearsApartShowWholeDates) {
    record("副本2023-12-31.csv", {{"s4宝珠", 1}});
    record("副本2024-01-01.csv", {{"s4宝珠", 2}});
    IncomeView view(dir.path());
    EXPECT_EQ(categories(view), (QStringList{"2023-12-31", "2024-01-01"}));
}

TEST_F(IncomeViewTest, EmptyOrMissingFolderShowsAnEmptyView) {
    const struct {
        const char* name;
        bool remove;
    } cases[] = {{"empty folder", false}, {"missing folder", true}};
    for (const auto& c : cases) {
        if (c.remove) fs::remove(folder);
        IncomeView view(dir.path());
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(view.Table()->rowCount(), 0) << c.name;
        EXPECT_EQ(view.Table()->columnCount(), 0) << c.name;
        EXPECT_TRUE(view.Chart()->Bars().empty()) << c.name;
        EXPECT_TRUE(view.Chart()->Categories().empty()) << c.name;
        EXPECT_FALSE(view.Chart()->LegendVisible()) << c.name;
        EXPECT_EQ(view.Summary()->text(), "暂无收益记录") << c.name;
        QTest::mouseClick(view.RefreshButton(), Qt::LeftButton);
        EXPECT_EQ(view.Table()->rowCount(), 0) << c.name;
    }
}

TEST_F(IncomeViewTest, UnreadableRecordIsNamedBesideTheOthers) {
    record("副本2024-05-01.csv", {{"s4宝珠", 2}});
    fs::create_symlink(dir.path() / "gone.csv", folder / "副本2024-05-02.csv");
    IncomeView view(dir.path());
    EXPECT_EQ(rows(view.Table()), QStringList{"2024-05-01"});
    EXPECT_EQ(view.Summary()->text(), "1 天, 1 种物品 (1 个记录无法读取)");
    EXPECT_TRUE(view.Summary()->toolTip().startsWith("副本2024-05-02.csv: "))
        << view.Summary()->toolTip().toStdString();
}

// The main window's "收益" pane, in the working directory, read again after the run of a
// mail task: here the jewelry task over no window, which still writes its record.
class IncomePaneTest : public IncomeViewTest {
  protected:
    fs::path previous = fs::current_path();
    std::mutex usageMutex;
    int usages = 0;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        fs::current_path(dir.path());
        PinLocalTime(LocalTime{2024, 5, 2, 10, 0, 0});
        setCurrentTab("软件说明");
        std::lock_guard guard(settingsLock());
        taskSettings().windowType = "糖果";
        taskSettings().jewelryGroupText = "1";
    }
    void TearDown() override {
        window.reset();
        for (auto* w : QApplication::topLevelWidgets()) delete w;
        QApplication::processEvents();
        PinLocalTime(std::nullopt);
        fs::current_path(previous);
    }
    void build(bool full) {
        MainWindowParts parts;
        parts.full = full;
        // Its runs find no window, so no picture is read: none is checked for either.
        parts.missingFiles = [](const std::string&) { return std::vector<std::string>{}; };
        parts.usage = [this](const std::string&, std::int64_t) {
            std::lock_guard guard(usageMutex);
            ++usages;
        };
        window = std::make_unique<MainWindow>(std::move(parts));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    IncomeView* pane() {
        for (int i = 0; i < window->Panes()->count(); ++i)
            if (window->Panes()->tabText(i) == "收益")
                return qobject_cast<IncomeView*>(window->Panes()->widget(i));
        return nullptr;
    }
    // A run over no window, to its end.
    void runTask(const char* task) {
        const int before = [&] {
            std::lock_guard guard(usageMutex);
            return usages;
        }();
        setCurrentTab(task);
        window->Control().TapRun();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard guard(usageMutex);
                return usages > before && window->Control().State() == RunState::Idle;
            },
            20000));
        QApplication::processEvents();
    }
};

TEST_F(IncomePaneTest, PaneInBothEditions) {
    for (bool full : {false, true}) {
        build(full);
        ASSERT_NE(pane(), nullptr) << full;
        EXPECT_EQ(window->PanesOpen(), full);
        window.reset();
    }
}

TEST_F(IncomePaneTest, MailRunRefreshesThePaneAndOtherRunsLeaveIt) {
    record("副本2024-05-01.csv", {{"s4宝珠", 3}});
    build(false);
    IncomeView* view = pane();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(rows(view->Table()), QStringList{"2024-05-01"});

    record("副本2024-04-30.csv", {{"s4宝珠", 1}});
    runTask("开卡洗点");  // fails for want of a window; writes nothing
    EXPECT_EQ(view->Table()->rowCount(), 1) << "not a mail run";

    runTask("首饰邮寄");
    // The pinned time runs on, so on a slow machine the record's seconds may be past 00.
    const auto jewelryRecord = [&] {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::u8string name = entry.path().filename().u8string();
            if (name.starts_with(u8"首饰2024-05-02 10-") && name.ends_with(u8".csv")) return true;
        }
        return false;
    };
    ASSERT_TRUE(jewelryRecord());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->Table()->rowCount() == 3; }));
    EXPECT_EQ(rows(view->Table()), (QStringList{"2024-04-30", "2024-05-01", "2024-05-02"}));
}

TEST_F(IncomePaneTest, DayRecordThatCannotBeReadIsSetAsideBeforeTheRunReplacesIt) {
    const std::string earlier = "物品,数量\ns4宝珠,7\n";
    {
        std::ofstream out(folder / "副本2024-05-02.csv", std::ios::binary);
        out << earlier;
    }
    build(false);
    LogView* log = nullptr;
    for (int i = 0; i < window->Panes()->count(); ++i)
        if (auto* view = qobject_cast<LogView*>(window->Panes()->widget(i))) log = view;
    ASSERT_NE(log, nullptr);
    {
        testing::DenyReads deny(folder / "副本2024-05-02.csv");
        runTask("副本邮寄");  // over no window: the record holds the earlier totals alone
    }
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().u8string().starts_with(u8"副本2024-05-02.csv.bad-2024-05-02 10-"))
            copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(testing::readFile(copies.front()), earlier) << "the day's earlier income is kept";
    EXPECT_EQ(testing::readFile(folder / "副本2024-05-02.csv"), "物品,数量\n") << "replaced, as before";
    const QString name = QString::fromStdU16String(copies.front().filename().u16string());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !log->Lines().filter("收益记录无法读取, 已另存为 收益/" + name).isEmpty(); }))
        << log->Lines().join('\n').toStdString();
}

}  // namespace
}  // namespace korvane
