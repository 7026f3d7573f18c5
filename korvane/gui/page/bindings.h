#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "task/bound_text.h"

namespace korvane {

// Widgets bound to the in-memory settings: each reads its value when built and writes every
// edit through at once. Plain fields are touched under settingsLock(); bound texts guard
// themselves. The records must outlive the widgets (the settings are process-wide).

// A check box over a record's flag (Check::Check or ItemInput::Check).
QCheckBox* BoundCheckBox(bool& ticked, const QString& caption);
// An entry over a plain text setting.
QLineEdit* BoundEntry(std::string& text);
// An entry over a bound text, both ways: a change made elsewhere shows in the entry.
QLineEdit* BoundEntry(BoundText& text);

// A short instruction line that wraps with the page.
QLabel* NoteLabel(const QString& text);

// An entry whose text must pass a check before the settings may be saved. A refused text
// marks the entry and shows the reason under it until the text is mended.
class CheckedField : public QWidget {
    Q_OBJECT

  public:
    // The check gives the reason a text is refused, or nothing when it passes.
    using Rule = std::function<std::optional<std::string>(const std::string& text)>;

    CheckedField(QLineEdit* entry, Rule rule, QWidget* parent = nullptr);

    QLineEdit* Entry() const { return entry_; }
    QLabel* Message() const { return message_; }
    bool Marked() const { return marked_; }
    // Checks the entry's text now; marks or clears the field. True when it passes.
    bool Validate();

  Q_SIGNALS:
    void markChanged(bool marked);

  private:
    void setMarked(bool marked, const QString& reason);

    QLineEdit* entry_;
    QLabel* message_;
    Rule rule_;
    bool marked_ = false;
};

}  // namespace korvane
