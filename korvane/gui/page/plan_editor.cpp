#include "gui/page/plan_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "game/world_boss.h"
#include "gui/atomic_file.h"

namespace korvane {

const QString PlanEditor::kNewPlan = QStringLiteral("购买:否\n道具:[激怒 激怒 血包]\n");

PlanEditor::PlanEditor(const QString& path, QWidget* parent) : QDialog(parent), path_(path) {
    setObjectName(QStringLiteral("planEditor"));
    setWindowTitle(QFileInfo(path_).fileName() + QStringLiteral("[*]"));
    resize(520, 480);

    auto* help = new QLabel(QStringLiteral(
        "第一行 购买:是 在开打前购买; 第二行 道具:[激怒 激怒 血包] 是房间的z x c三格道具; "
        "其后每行是一个自己的回合要按的道具键, 或按战斗血量选择的 hp>20000,777 hp>0,B. "
        "// 之后是注释; 空行也算一个回合."));
    help->setWordWrap(true);

    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("planText"));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QString initial = kNewPlan;
    QFile file(path_);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            crlf_ = bytes.contains("\r\n");
            // A run drops every "\r"; so does the editor.
            initial = QString::fromUtf8(bytes).remove(QLatin1Char('\r'));
        } else {
            initial.clear();
        }
    }
    text_->setPlainText(initial);
    text_->document()->setModified(false);

    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("planMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (file.exists() && !file.isOpen())
        say(QStringLiteral("读取失败: ") + QDir::toNativeSeparators(path_) +
                QStringLiteral(": ") + file.errorString(),
            true);

    auto* check = new QPushButton(QStringLiteral("检查"));
    check->setObjectName(QStringLiteral("planCheck"));
    auto* save = new QPushButton(QStringLiteral("保存"));
    save->setObjectName(QStringLiteral("planSave"));
    auto* close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("planClose"));
    connect(check, &QPushButton::clicked, this, [this] { Check(); });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(text_->document(), &QTextDocument::modificationChanged, this,
            &QWidget::setWindowModified);
    // A mark would point at the wrong line once the text moves under it.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        if (marked_ != 0) {
            clearMark();
            message_->clear();
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(check);
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(text_, 1);
    layout->addWidget(message_);
    layout->addLayout(buttons);
}

QString PlanEditor::fileText() const {
    // Line by line, as a run splits it.
    QStringList lines;
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines.join(crlf_ ? QStringLiteral("\r\n") : QStringLiteral("\n"));
}

bool PlanEditor::Check() {
    clearMark();
    const auto checked = CheckPlan(fileText().toStdString());
    if (!checked) {
        mark(static_cast<int>(checked.error().line),
             QString::fromStdString(checked.error().message));
        return false;
    }
    say(QStringLiteral("检查通过: %1 个回合").arg(checked->turnLines.size()), false);
    return true;
}

bool PlanEditor::Save() {
    if (auto error = WriteFileAtomically(path_, fileText().toUtf8())) {
        say(QStringLiteral("保存失败: ") + *error, true);
        return false;
    }
    text_->document()->setModified(false);
    Q_EMIT saved(path_);
    if (Check())
        say(QStringLiteral("已保存 ") + QDir::toNativeSeparators(path_), false);
    else
        message_->setText(QStringLiteral("已保存, 但") + message_->text());
    return true;
}

void PlanEditor::mark(int line, const QString& message) {
    marked_ = line;
    QTextBlock block = text_->document()->findBlockByNumber(line - 1);
    QTextEdit::ExtraSelection selection;
    selection.format.setBackground(QColor(255, 205, 205));
    selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    selection.cursor = QTextCursor(block);
    text_->setExtraSelections({selection});
    text_->setTextCursor(QTextCursor(block));
    text_->ensureCursorVisible();
    say(QStringLiteral("第%1行: %2").arg(line).arg(message), true);
}

void PlanEditor::clearMark() {
    marked_ = 0;
    text_->setExtraSelections({});
}

void PlanEditor::say(const QString& text, bool bad) {
    message_->setText(text);
    message_->setStyleSheet(bad ? QStringLiteral("color: rgb(200, 0, 0);")
                                : QStringLiteral("color: rgb(0, 128, 0);"));
}

}  // namespace korvane
