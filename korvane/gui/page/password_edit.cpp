#include "gui/page/password_edit.h"

#include <algorithm>

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace korvane {

namespace {

QString masked(const QString& text) {
    QString out(text.size(), PasswordEdit::kDot);
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n')) out[i] = QLatin1Char('\n');
    return out;
}

}  // namespace

PasswordEdit::PasswordEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(document(), &QTextDocument::contentsChange, this, &PasswordEdit::contentsChanged);
    connect(this, &QPlainTextEdit::textChanged, this, &PasswordEdit::maskTyped);
    SetRevealed(false);
}

QStringList PasswordEdit::Lines() const {
    if (real_.isEmpty()) return {};
    return real_.split(QLatin1Char('\n'));
}

void PasswordEdit::SetLines(const QStringList& lines) {
    real_ = lines.join(QLatin1Char('\n'));
    display(revealed_ ? real_ : masked(real_));
    document()->setModified(false);
}

void PasswordEdit::SetRevealed(bool revealed) {
    revealed_ = revealed;
    const bool modified = document()->isModified();
    const int anchor = textCursor().anchor(), position = textCursor().position();
    display(revealed_ ? real_ : masked(real_));
    // The cursor stays where it was: the two texts are of one length.
    QTextCursor after(document());
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(after);
    document()->setModified(modified);
    // Hidden: an input method would show what it composes, and undo would bring back dots.
    setAttribute(Qt::WA_InputMethodEnabled, revealed_);
    setInputMethodHints(revealed_ ? Qt::ImhNone
                                  : Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                        Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    setUndoRedoEnabled(revealed_);
}

QMimeData* PasswordEdit::createMimeDataFromSelection() const {
    // Copied or dragged dots would come back as dots; the passwords never leave unasked.
    if (!revealed_) return new QMimeData;
    return QPlainTextEdit::createMimeDataFromSelection();
}

QString PasswordEdit::documentText() const {
    // A block per line; Shift+Return's line separator counts as a line end too.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void PasswordEdit::display(const QString& text) {
    ownChange_ = true;
    setPlainText(text);
    ownChange_ = false;
    shown_ = documentText();
}

void PasswordEdit::contentsChanged(int position, int removed, int /*added*/) {
    if (ownChange_) return;
    const QString now = documentText();
    if (revealed_) {
        real_ = now;
        shown_ = now;
        return;
    }
    // Qt may count the document's closing paragraph mark in both numbers: the lengths rule.
    const qsizetype at = std::clamp<qsizetype>(position, 0, shown_.size());
    const qsizetype gone = std::clamp<qsizetype>(removed, 0, shown_.size() - at);
    qsizetype come = now.size() - (shown_.size() - gone);
    const bool reported = come >= 0 && at + come <= now.size() &&
                          QStringView(now).left(at) == QStringView(shown_).left(at) &&
                          QStringView(now).mid(at + come) == QStringView(shown_).mid(at + gone);
    qsizetype from = at, cut = gone;
    if (!reported) {
        // Worked out from the texts: the run between what stayed at either end.
        qsizetype head = 0;
        while (head < shown_.size() && head < now.size() && shown_[head] == now[head]) ++head;
        qsizetype tail = 0;
        while (tail < shown_.size() - head && tail < now.size() - head &&
               shown_[shown_.size() - 1 - tail] == now[now.size() - 1 - tail])
            ++tail;
        from = head;
        cut = shown_.size() - head - tail;
        come = now.size() - head - tail;
    }
    real_.replace(from, cut, now.mid(from, come));
    shown_ = now;
}

void PasswordEdit::maskTyped() {
    if (ownChange_ || revealed_) return;
    // Everything shown was a dot before this edit: what is not, was just typed.
    const int anchor = textCursor().anchor(), position = textCursor().position();
    bool changed = false;
    ownChange_ = true;
    for (qsizetype i = 0; i < shown_.size();) {
        if (shown_[i] == kDot || shown_[i] == QLatin1Char('\n')) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < shown_.size() && shown_[end] != kDot && shown_[end] != QLatin1Char('\n'))
            ++end;
        QTextCursor run(document());
        run.setPosition(static_cast<int>(i));
        run.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        run.insertText(QString(end - i, kDot));
        changed = true;
        i = end;
    }
    ownChange_ = false;
    if (!changed) return;
    shown_ = documentText();
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

}  // namespace korvane
