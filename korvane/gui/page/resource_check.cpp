#include "gui/page/resource_check.h"

#include <QBrush>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "run/task_files.h"

namespace korvane {

namespace {

const QBrush kMissing(QColor(200, 0, 0));

}  // namespace

ResourceCheck::ResourceCheck(std::function<std::filesystem::path()> root, QWidget* parent)
    : QWidget(parent), root_(std::move(root)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(QStringLiteral("检查资源"));
    button_->setObjectName(QStringLiteral("checkResourcesButton"));
    layout->addWidget(button_, 0, Qt::AlignLeft);
    report_ = new QTreeWidget;
    report_->setObjectName(QStringLiteral("resourceReport"));
    report_->setHeaderLabels({QStringLiteral("任务 / 文件"), QStringLiteral("状态")});
    report_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    report_->header()->setStretchLastSection(false);
    // Eight lines at once; a page too short for them scrolls.
    report_->setMinimumHeight(report_->header()->sizeHint().height() + 8 * (report_->fontMetrics().height() + 8) +
                              2 * report_->frameWidth());
    report_->hide();  // until the first check
    layout->addWidget(report_);
    connect(button_, &QPushButton::clicked, this, &ResourceCheck::Check);
}

void ResourceCheck::Check() {
    const std::filesystem::path root = root_ ? root_() : std::filesystem::path();
    report_->clear();
    for (const std::string& task : FileCheckedTasks()) {
        const std::vector<FileState> states = TaskFileStates(task, root);
        int missing = 0;
        auto* item = new QTreeWidgetItem(report_, {QString::fromStdString(task)});
        for (const FileState& state : states) {
            auto* file = new QTreeWidgetItem(
                item, {QString::fromStdString(state.path), state.ok ? QStringLiteral("有") : QStringLiteral("缺少或无法读取")});
            if (!state.ok) {
                ++missing;
                file->setForeground(1, kMissing);
            }
        }
        const auto count = static_cast<int>(states.size());
        if (missing == 0) {
            item->setText(1, QStringLiteral("齐全 (%1 个)").arg(count));
        } else {
            item->setText(1, QStringLiteral("缺少 %1 个 (共 %2 个)").arg(missing).arg(count));
            item->setForeground(1, kMissing);
            item->setExpanded(true);
        }
    }
    report_->resizeColumnToContents(1);
    report_->show();
}

}  // namespace korvane
