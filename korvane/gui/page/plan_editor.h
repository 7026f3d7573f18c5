#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

// The editor of one world-boss plan file. "检查" reads the text as a run would and marks
// the first line a run would stop at, with the run's own message; "保存" writes the file
// whole or not at all, keeping its line ends.
class PlanEditor : public QDialog {
    Q_OBJECT

  public:
    // What a new plan starts with: the option and item lines, the turns to follow.
    static const QString kNewPlan;

    // `path` is the file (UTF-8); it is read when it exists, else the editor starts with
    // kNewPlan and the file is made by the first save.
    explicit PlanEditor(const QString& path, QWidget* parent = nullptr);

    const QString& Path() const { return path_; }
    QPlainTextEdit* Text() const { return text_; }
    QLabel* Message() const { return message_; }
    // The marked line, counted from 1; 0 when none is.
    int MarkedLine() const { return marked_; }

    // Checks the text; true when a run would take it. A fault's line is marked.
    bool Check();
    // Writes the text, then checks it; true when written.
    bool Save();

  Q_SIGNALS:
    void saved(const QString& path);

  private:
    QString fileText() const;
    void mark(int line, const QString& message);
    void clearMark();
    void say(const QString& text, bool bad);

    QString path_;
    bool crlf_ = false;  // the file's lines end in "\r\n"
    QPlainTextEdit* text_ = nullptr;
    QLabel* message_ = nullptr;
    int marked_ = 0;
};

}  // namespace korvane
