#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QMimeData;

namespace korvane {

// A multi-line field for passwords, one a line. Hidden, it shows a dot for every character
// and still takes typing, pasting and deleting: the passwords are kept here, the document
// holds only the dots, so nothing that reads the widget (copying, dragging, accessibility)
// sees one.
class PasswordEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr QChar kDot = QChar(0x25CF);

    explicit PasswordEdit(QWidget* parent = nullptr);

    // The passwords, "\n" between lines.
    const QString& Passwords() const { return real_; }
    // No lines for an empty field; otherwise one per line, empty ones included.
    QStringList Lines() const;
    // Replaces everything, unmodified; the undo history goes.
    void SetLines(const QStringList& lines);

    bool Revealed() const { return revealed_; }
    void SetRevealed(bool revealed);

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    QString documentText() const;
    void display(const QString& text);
    void contentsChanged(int position, int removed, int added);
    void maskTyped();

    QString real_;
    QString shown_;  // the document's text as last seen
    bool revealed_ = false;
    bool ownChange_ = false;
};

}  // namespace korvane
