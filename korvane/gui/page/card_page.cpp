#include "gui/page/card_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace korvane {

namespace {

// A plain one-line text in the default size: no wrapping, no interaction.
QLabel* text(const QString& content, const QColor& colour) {
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

QWidget* CardPage(BoundText& target) {
    const QColor black(0, 0, 0);
    const QColor red(255, 0, 0, 255);

    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* box = new QVBoxLayout;
    outer->addStretch();
    outer->addLayout(box);
    outer->addStretch();

    int line = 0;
    auto add = [&](const QString& content, const QColor& colour) {
        auto* label = text(content, colour);
        label->setObjectName(QStringLiteral("cardLine%1").arg(++line));
        box->addWidget(label, 0, Qt::AlignHCenter);
    };
    add(QStringLiteral("使用说明: 该功能为半自动开卡升级洗点") + QStringLiteral(" 可永久免费使用"), black);
    add(QStringLiteral("请在使用前将显示缩放调整为100%, 并确保clearType已开启"), red);
    add(QStringLiteral("背包中仅第一行第一格和第一行第二格的卡盒会被开启"), black);
    add(QStringLiteral("(请将需要开启的卡盒放在这两个位置)"), black);
    add(QStringLiteral("每次开卡持续30秒, 可以自行调节倍速控制每次开卡的数量"), black);
    add(QStringLiteral("卡牌中仅第一张卡牌会被升级洗点(请将需要升级洗点的卡牌放在左上角)"), black);
    add(QStringLiteral("点数总和达标或背包前两格未识别到卡盒时自动结束运行"), black);
    add(QStringLiteral("建议开启糖果256倍速"), black);

    auto* row = new QGridLayout;
    row->setColumnStretch(0, 1);
    row->setColumnStretch(1, 1);
    row->addWidget(new QLabel(QStringLiteral("希望达到的点数总和:")), 0, 0);
    auto* entry = new QLineEdit(QString::fromStdString(target.Get()));
    entry->setObjectName(QStringLiteral("cardTargetEntry"));
    QObject::connect(entry, &QLineEdit::textChanged, entry,
                     [&target](const QString& t) { target.Set(t.toStdString()); });
    // Changes from other threads reach the entry on the interface thread; the pointer
    // guards against a notification that arrives after the page is gone.
    QPointer<QLineEdit> guarded(entry);
    auto id = target.AddListener([guarded, &target] {
        QMetaObject::invokeMethod(
            qApp,
            [guarded, &target] {
                if (!guarded) return;
                QString now = QString::fromStdString(target.Get());
                if (guarded->text() != now) guarded->setText(now);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(entry, &QObject::destroyed, [&target, id] { target.RemoveListener(id); });
    row->addWidget(entry, 0, 1);
    box->addLayout(row);
    return page;
}

}  // namespace korvane
