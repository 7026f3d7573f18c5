#include "gui/log_view.h"

#include <chrono>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "gui/folder_button.h"
#include "run/failure_shot.h"

namespace korvane {

LogView::LogView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logView"));
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("logText"));
    text_->setReadOnly(true);
    text_->setMaximumBlockCount(kMaxLines);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    copyButton_ = new QPushButton(QStringLiteral("复制"));
    copyButton_->setObjectName(QStringLiteral("logCopyButton"));
    saveButton_ = new QPushButton(QStringLiteral("保存..."));
    saveButton_->setObjectName(QStringLiteral("logSaveButton"));
    connect(copyButton_, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });

    auto* buttons = new QHBoxLayout;
    // The pictures of the windows that stopped, which the log names.
    buttons->addWidget(FolderButton(
        kOpenShotsFolder, [] { return QString::fromUtf8(kFailureShotFolder); },
        QStringLiteral("logOpenShotsFolder")));
    buttons->addStretch(1);
    buttons->addWidget(copyButton_);
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);

    sink_ = AddLineSink([this](const LogRecord& record) { queue(record); });
}

LogView::~LogView() {
    // After this no sink call runs; a flush still posted dies with the object.
    RemoveLineSink(sink_);
}

QString LogView::Format(const LogRecord& record) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch())
            .count();
    QString line = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
    if (record.window >= 0)
        line += QStringLiteral(" [窗口%1 %2]").arg(record.window).arg(record.handle);
    line += QLatin1Char(' ');
    line += QString::fromStdString(record.text);
    return line;
}

void LogView::queue(const LogRecord& record) {
    bool first = false;
    {
        std::lock_guard lock(inboxMutex_);
        first = inbox_.empty();
        inbox_.push_back(record);
    }
    // The batch's first line posts the one flush that takes them all.
    if (first)
        QMetaObject::invokeMethod(
            this, [this] { flush(); }, Qt::QueuedConnection);
}

void LogView::flush() {
    std::vector<LogRecord> batch;
    {
        std::lock_guard lock(inboxMutex_);
        batch.swap(inbox_);
    }
    if (batch.empty()) return;
    // Only the last lines of a huge batch would survive the block limit anyway.
    const std::size_t skip = batch.size() > kMaxLines ? batch.size() - kMaxLines : 0;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(batch.size() - skip));
    for (std::size_t i = skip; i < batch.size(); ++i) {
        QString line = Format(batch[i]);
        // One record is one line of the view.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << line;
    }
    text_->appendPlainText(lines.join(QLatin1Char('\n')));
}

QStringList LogView::Lines() const {
    QStringList lines;
    const QTextDocument* doc = text_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines << block.text();
    if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();  // the empty document
    return lines;
}

void LogView::CopyToClipboard() {
    const QString selected =
        text_->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QApplication::clipboard()->setText(selected.isEmpty() ? text_->toPlainText() : selected);
}

bool LogView::SaveTo(const QString& file, QString* error) {
    QSaveFile out(file);
    QByteArray bytes = text_->toPlainText().toUtf8();
    if (!bytes.isEmpty()) bytes += '\n';
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

void LogView::save() {
    const QString file = askSavePath
                             ? askSavePath()
                             : QFileDialog::getSaveFileName(this, QStringLiteral("保存日志"),
                                                            QStringLiteral("log.txt"),
                                                            QStringLiteral("文本文件 (*.txt)"));
    if (file.isEmpty()) return;
    QString error;
    if (!SaveTo(file, &error)) {
        auto* box =
            new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"),
                            QStringLiteral("保存日志失败: ") + error, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("errorDialog"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
}

}  // namespace korvane
