#include "gui/income_view.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "action/paths.h"
#include "gui/bar_chart.h"
#include "gui/folder_button.h"
#include "run/income.h"

namespace korvane {

namespace {

using Days = std::map<std::string, IncomeTotals>;

// The items with a count above 0 somewhere in `days`, biggest total first, then by name. The
// jewelry records list every jewelry name, mostly with 0, which would only crowd the view.
std::vector<std::pair<std::string, std::int64_t>> ranked(const Days& days) {
    std::map<std::string, std::int64_t> totals;
    for (const auto& [day, items] : days)
        for (const auto& [item, n] : items)
            if (n != 0) totals[item] += n;
    std::vector<std::pair<std::string, std::int64_t>> out(totals.begin(), totals.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::int64_t countOf(const IncomeTotals& items, const std::string& item) {
    auto found = items.find(item);
    return found == items.end() ? 0 : found->second;
}

// "05-01" when every day shown lies in one year, the whole date otherwise.
QStringList dayLabels(const Days& days) {
    const bool oneYear =
        days.empty() || days.begin()->first.substr(0, 4) == days.rbegin()->first.substr(0, 4);
    QStringList labels;
    for (const auto& [day, items] : days)
        labels << QString::fromStdString(oneYear ? day.substr(5) : day);
    return labels;
}

}  // namespace

IncomeView::IncomeView(std::filesystem::path workingDirectory, QWidget* parent)
    : QWidget(parent), workingDirectory_(std::move(workingDirectory)) {
    setObjectName(QStringLiteral("incomeView"));

    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("incomeSummary"));
    refresh_ = new QPushButton(QStringLiteral("刷新"));
    refresh_->setObjectName(QStringLiteral("incomeRefresh"));
    connect(refresh_, &QPushButton::clicked, this, [this] { Refresh(); });

    table_ = new QTableWidget;
    table_->setObjectName(QStringLiteral("incomeTable"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Short names and counts would leave columns only as wide as "12": room to read them.
    table_->horizontalHeader()->setMinimumSectionSize(88);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    chart_ = new BarChart;
    chart_->setObjectName(QStringLiteral("incomeChart"));

    // One at a time, each with the whole pane: side by side neither is readable in the
    // main window's width.
    stack_ = new QStackedWidget;
    stack_->addWidget(chart_);
    stack_->addWidget(table_);
    chartButton_ = new QPushButton(QStringLiteral("图表"));
    chartButton_->setObjectName(QStringLiteral("incomeShowChart"));
    tableButton_ = new QPushButton(QStringLiteral("表格"));
    tableButton_->setObjectName(QStringLiteral("incomeShowTable"));
    auto* shows = new QButtonGroup(this);
    for (QPushButton* b : {chartButton_, tableButton_}) {
        b->setCheckable(true);
        shows->addButton(b);
    }
    chartButton_->setChecked(true);
    connect(chartButton_, &QPushButton::toggled, this, [this](bool on) {
        if (on) stack_->setCurrentWidget(chart_);
    });
    connect(tableButton_, &QPushButton::toggled, this, [this](bool on) {
        if (on) stack_->setCurrentWidget(table_);
    });

    auto* top = new QHBoxLayout;
    top->addWidget(summary_, 1);
    top->addWidget(chartButton_);
    top->addWidget(tableButton_);
    top->addSpacing(8);
    top->addWidget(refresh_);
    top->addWidget(FolderButton(
        kOpenIncomeFolder,
        [this] {
            const auto folder = workingDirectory_ / FsPath(kIncomeFolder);
            return QString::fromStdString(Utf8Name(folder));
        },
        QStringLiteral("incomeOpenFolder")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(stack_, 1);

    Refresh();
}

void IncomeView::TaskEnded(const QString& task) {
    if (task == QStringLiteral("副本邮寄") || task == QStringLiteral("首饰邮寄")) Refresh();
}

void IncomeView::Refresh() {
    const IncomeHistory history = ReadIncome(workingDirectory_);
    const auto items = ranked(history.days);

    // The table: every day, every item that was ever counted.
    table_->clear();
    table_->setRowCount(static_cast<int>(history.days.size()));
    table_->setColumnCount(static_cast<int>(items.size()));
    QStringList columns;
    for (const auto& [item, total] : items) columns << QString::fromStdString(item);
    table_->setHorizontalHeaderLabels(columns);
    QStringList rows;
    int row = 0;
    for (const auto& [day, counts] : history.days) {
        rows << QString::fromStdString(day);
        for (int column = 0; column < static_cast<int>(items.size()); ++column) {
            auto found = counts.find(items[column].first);
            if (found == counts.end()) continue;
            auto* cell = new QTableWidgetItem(QString::number(found->second));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(row, column, cell);
        }
        ++row;
    }
    table_->setVerticalHeaderLabels(rows);

    // The chart: the latest days, the biggest items of those days, the rest as one bar.
    Days shown;
    {
        auto from = history.days.begin();
        if (history.days.size() > static_cast<std::size_t>(kChartDays))
            from = std::prev(history.days.end(), kChartDays);
        shown.insert(from, history.days.end());
    }
    const auto shownItems = ranked(shown);
    QList<BarChart::Series> bars;
    if (!shownItems.empty()) {
        const std::size_t own = shownItems.size() > static_cast<std::size_t>(kChartItems)
                                    ? static_cast<std::size_t>(kChartItems - 1)
                                    : shownItems.size();
        for (std::size_t i = 0; i < own; ++i) {
            BarChart::Series& set = bars.emplace_back();
            set.name = QString::fromStdString(shownItems[i].first);
            for (const auto& [day, counts] : shown)
                set.values << countOf(counts, shownItems[i].first);
        }
        if (own < shownItems.size()) {
            BarChart::Series& rest = bars.emplace_back();
            rest.name = QStringLiteral("其他");
            for (const auto& [day, counts] : shown) {
                std::int64_t n = 0;
                for (std::size_t i = own; i < shownItems.size(); ++i)
                    n += countOf(counts, shownItems[i].first);
                rest.values << n;
            }
        }
    }
    chart_->SetData(shownItems.empty() ? QStringList() : dayLabels(shown), std::move(bars));

    QString text =
        history.days.empty()
            ? QStringLiteral("暂无收益记录")
            : QStringLiteral("%1 天, %2 种物品").arg(history.days.size()).arg(items.size());
    QString tip;
    if (!history.skipped.empty()) {
        text += QStringLiteral(" (%1 个记录无法读取)").arg(history.skipped.size());
        QStringList lines;
        for (const auto& line : history.skipped) lines << QString::fromStdString(line);
        tip = lines.join('\n');
    }
    summary_->setText(text);
    summary_->setToolTip(tip);
}

}  // namespace korvane
