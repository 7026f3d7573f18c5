#include "gui/page/mail_pages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSizePolicy>
#include <QVBoxLayout>

namespace korvane {

namespace {

constexpr int kOptionColumns = 4;
constexpr int kLevels = 5;

QGroupBox* optionsBox(std::vector<Check>& checks, const QString& prefix) {
    auto* box = new QGroupBox(QStringLiteral("选项"));
    auto* grid = new QGridLayout(box);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const QString name = QString::fromStdString(checks[i].Name);
        auto* check = BoundCheckBox(checks[i].Check, name);
        check->setObjectName(prefix + name);
        grid->addWidget(check, static_cast<int>(i) / kOptionColumns,
                        static_cast<int>(i) % kOptionColumns);
    }
    return box;
}

// A recipient entry narrow enough for five levels side by side; it grows with the page.
QLineEdit* recipientEntry(ItemInput& item, const QString& objectName) {
    auto* entry = BoundEntry(item.Content);
    entry->setObjectName(objectName);
    entry->setPlaceholderText(QStringLiteral("收件人"));
    entry->setMinimumWidth(72);
    entry->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return entry;
}

QWidget* pageOf(QLayout* layout) {
    auto* page = new QWidget;
    page->setLayout(layout);
    return page;
}

}  // namespace

std::optional<std::string> GroupCountProblem(const std::string& text) {
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return std::nullopt;
    auto parsed = parseInt32(text);
    if (parsed) return std::nullopt;
    return "首饰数量格式错误: " + parsed.error().text;
}

QWidget* JewelryPage(TaskSettings& settings, CheckedField*& groups) {
    auto* layout = new QVBoxLayout;
    layout->addWidget(
        NoteLabel(QStringLiteral("选择要做的事, 再在下表中勾选要邮寄的首饰并填写收件人. "
                                 "首饰组数只在强化活动时使用, 每组4件.")));
    layout->addWidget(optionsBox(settings.jewelryChecks, QStringLiteral("jewelryCheck:")));

    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(QStringLiteral("首饰组数:")), 0, Qt::AlignTop);
    auto* groupEntry = BoundEntry(settings.jewelryGroupText);
    groupEntry->setObjectName(QStringLiteral("jewelryGroupEntry"));
    groupEntry->setMaximumWidth(160);
    groups = new CheckedField(groupEntry, GroupCountProblem);
    groups->setObjectName(QStringLiteral("jewelryGroupField"));
    groups->Message()->setObjectName(QStringLiteral("jewelryGroupMessage"));
    groupRow->addWidget(groups, 1);
    layout->addLayout(groupRow);

    // Series down, levels across: row N of the settings is column N here.
    auto* box = new QGroupBox(QStringLiteral("邮寄首饰"));
    box->setObjectName(QStringLiteral("jewelryItems"));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(4);
    for (int level = 0; level < kLevels; ++level) {
        auto* header = new QLabel(QStringLiteral("+%1").arg(level));
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 0, 1 + 2 * level, 1, 2);
        grid->setColumnStretch(2 + 2 * level, 1);
    }
    const auto& firstRow = settings.jewelryItems.at(0);
    for (std::size_t series = 0; series < firstRow.size(); ++series) {
        // "沉稳+0" names the series "沉稳"; "永恒" has no level suffix.
        const std::string& first = firstRow[series].Name;
        const QString label = QString::fromStdString(first.substr(0, first.find('+')));
        grid->addWidget(new QLabel(label), 1 + static_cast<int>(series), 0);
        for (int level = 0; level < kLevels; ++level) {
            auto& row = settings.jewelryItems.at(static_cast<std::size_t>(level));
            if (series >= row.size()) continue;
            ItemInput& item = row[series];
            const QString name = QString::fromStdString(item.Name);
            auto* check = BoundCheckBox(item.Check, QString());
            check->setObjectName(QStringLiteral("jewelryItem:") + name);
            check->setToolTip(name);
            check->setAccessibleName(name);
            grid->addWidget(check, 1 + static_cast<int>(series), 1 + 2 * level);
            auto* entry = recipientEntry(item, QStringLiteral("jewelryTo:") + name);
            entry->setToolTip(name);
            grid->addWidget(entry, 1 + static_cast<int>(series), 2 + 2 * level);
        }
    }
    layout->addWidget(box);
    layout->addStretch();
    return pageOf(layout);
}

QWidget* LootPage(TaskSettings& settings) {
    auto* layout = new QVBoxLayout;
    layout->addWidget(NoteLabel(QStringLiteral(
        "选择要做的事, 再勾选要邮寄的物品并填写收件人; 没填收件人的物品寄给默认收件人.")));
    layout->addWidget(optionsBox(settings.lootChecks, QStringLiteral("lootCheck:")));

    auto* recipientRow = new QHBoxLayout;
    recipientRow->addWidget(new QLabel(QStringLiteral("默认收件人:")));
    auto* recipient = BoundEntry(settings.defaultRecipient);
    recipient->setObjectName(QStringLiteral("defaultRecipientEntry"));
    recipientRow->addWidget(recipient, 1);
    layout->addLayout(recipientRow);

    constexpr int kColumns = 2;
    auto* box = new QGroupBox(QStringLiteral("邮寄物品"));
    box->setObjectName(QStringLiteral("lootItems"));
    auto* grid = new QGridLayout(box);
    for (std::size_t i = 0; i < settings.lootItems.size(); ++i) {
        ItemInput& item = settings.lootItems[i];
        const QString name = QString::fromStdString(item.Name);
        const int row = static_cast<int>(i) / kColumns;
        const int column = 2 * (static_cast<int>(i) % kColumns);
        auto* check = BoundCheckBox(item.Check, name);
        check->setObjectName(QStringLiteral("lootItem:") + name);
        grid->addWidget(check, row, column);
        grid->addWidget(recipientEntry(item, QStringLiteral("lootTo:") + name), row, column + 1);
        grid->setColumnStretch(column + 1, 1);
    }
    layout->addWidget(box);
    layout->addStretch();
    return pageOf(layout);
}

}  // namespace korvane
