#include "gui/worker_table.h"

#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "run/worker_board.h"

namespace korvane {

namespace {

void setCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    // Untouched cells keep the selection and the scroll position steady.
    if (item->text() != text) {
        item->setText(text);
        item->setToolTip(text);
    }
}

}  // namespace

WorkerTable::WorkerTable(WorkerBoard* board, QWidget* parent)
    : QWidget(parent), board_(board ? *board : Board()) {
    setObjectName(QStringLiteral("workerView"));
    table_ = new QTableWidget(0, Columns);
    table_->setObjectName(QStringLiteral("workerTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("窗口"), QStringLiteral("句柄"),
                                       QStringLiteral("任务"), QStringLiteral("状态"),
                                       QStringLiteral("最后输出"), QStringLiteral("运行时长")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(LastLine, QHeaderView::Stretch);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    timer_->start();
    Refresh();
}

void WorkerTable::Refresh() {
    const std::uint64_t changes = board_.Changes();
    // Nothing new and no clock to move: the snapshot would draw the same.
    if (drawn_ && changes == shownChanges_ && !anyRunning_) return;
    const auto rows = board_.Snapshot();
    drawn_ = true;
    shownChanges_ = changes;
    anyRunning_ = false;
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const WorkerRow& row = rows[static_cast<std::size_t>(r)];
        anyRunning_ = anyRunning_ || row.state == WorkerState::Running;
        setCell(table_, r, Window, QString::fromStdString(WindowText(row.window)));
        setCell(table_, r, Handle, QString::number(row.handle));
        setCell(table_, r, Task, QString::fromStdString(row.task));
        setCell(table_, r, State, QString::fromStdString(StateText(row)));
        setCell(table_, r, LastLine, QString::fromStdString(row.lastLine));
        setCell(table_, r, Running, QString::fromStdString(RunningText(row.running)));
    }
}

}  // namespace korvane
