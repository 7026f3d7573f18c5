#pragma once

// The income view: the records under "收益" as a bar chart (the days along, a bar per item) or
// a table (a row per day, a column per item), read again on "刷新" and whenever a loot or
// jewelry run has ended.

#include <filesystem>

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace korvane {

class BarChart;

class IncomeView : public QWidget {
    Q_OBJECT

  public:
    // The chart keeps to the latest days and the biggest items; the table shows everything.
    static constexpr int kChartDays = 14;
    // The items past the biggest kChartItems - 1 share one bar, "其他".
    static constexpr int kChartItems = 8;

    // Reads "收益" under `workingDirectory`; an empty path is the program's working directory
    // as it is at each refresh.
    explicit IncomeView(std::filesystem::path workingDirectory = {}, QWidget* parent = nullptr);

    // Reads the records again and shows them.
    void Refresh();

    // Modest, so that opening the pane does not stretch the window far.
    QSize sizeHint() const override { return {420, 280}; }

    QTableWidget* Table() const { return table_; }
    BarChart* Chart() const { return chart_; }
    QPushButton* RefreshButton() const { return refresh_; }
    // Which of the two the view shows.
    QPushButton* ChartButton() const { return chartButton_; }
    QPushButton* TableButton() const { return tableButton_; }
    QLabel* Summary() const { return summary_; }

  public Q_SLOTS:
    // A run of `task` has ended; the mail tasks wrote a record. Interface thread: connect
    // the run thread's signal to it, which queues the call.
    void TaskEnded(const QString& task);

  private:
    std::filesystem::path workingDirectory_;
    QLabel* summary_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* chartButton_ = nullptr;
    QPushButton* tableButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QTableWidget* table_ = nullptr;
    BarChart* chart_ = nullptr;
};

}  // namespace korvane
