#include "gui/page/bindings.h"

#include <mutex>

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include "task/settings.h"

namespace korvane {

QCheckBox* BoundCheckBox(bool& ticked, const QString& caption) {
    auto* box = new QCheckBox(caption);
    {
        std::lock_guard guard(settingsLock());
        box->setChecked(ticked);
    }
    QObject::connect(box, &QCheckBox::toggled, box, [&ticked](bool on) {
        std::lock_guard guard(settingsLock());
        ticked = on;
    });
    return box;
}

QLineEdit* BoundEntry(std::string& text) {
    QString shown;
    {
        std::lock_guard guard(settingsLock());
        shown = QString::fromStdString(text);
    }
    auto* entry = new QLineEdit(shown);
    QObject::connect(entry, &QLineEdit::textChanged, entry, [&text](const QString& now) {
        std::string edited = now.toStdString();
        std::lock_guard guard(settingsLock());
        text = std::move(edited);
    });
    return entry;
}

QLineEdit* BoundEntry(BoundText& text) {
    auto* entry = new QLineEdit(QString::fromStdString(text.Get()));
    QObject::connect(entry, &QLineEdit::textChanged, entry,
                     [&text](const QString& now) { text.Set(now.toStdString()); });
    // A change from another thread reaches the entry on the interface thread; the pointer
    // covers a notification that arrives after the page is gone.
    QPointer<QLineEdit> guarded(entry);
    auto id = text.AddListener([guarded, &text] {
        QMetaObject::invokeMethod(
            qApp,
            [guarded, &text] {
                if (!guarded) return;
                QString now = QString::fromStdString(text.Get());
                if (guarded->text() != now) guarded->setText(now);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(entry, &QObject::destroyed, [&text, id] { text.RemoveListener(id); });
    return entry;
}

QLabel* NoteLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

CheckedField::CheckedField(QLineEdit* entry, Rule rule, QWidget* parent)
    : QWidget(parent), entry_(entry), message_(new QLabel), rule_(std::move(rule)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(entry_);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
    message_->setPalette(palette);
    message_->hide();
    layout->addWidget(message_);
    // Once marked, the mark follows the text so the user sees when it is mended.
    connect(entry_, &QLineEdit::textChanged, this, [this] {
        if (marked_) Validate();
    });
}

bool CheckedField::Validate() {
    auto reason = rule_(entry_->text().toStdString());
    setMarked(reason.has_value(), reason ? QString::fromStdString(*reason) : QString());
    return !reason;
}

void CheckedField::setMarked(bool marked, const QString& reason) {
    message_->setText(reason);
    message_->setVisible(marked);
    if (marked == marked_) return;
    marked_ = marked;
    entry_->setProperty("invalid", marked);
    entry_->setStyleSheet(marked ? QStringLiteral("QLineEdit { border: 2px solid rgb(200, 0, 0); }")
                                 : QString());
    Q_EMIT markChanged(marked);
}

}  // namespace korvane
