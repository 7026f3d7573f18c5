#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <mutex>
#include <vector>

#include "action/console.h"

class QPlainTextEdit;
class QPushButton;

namespace korvane {

// The log: every line printed or noted, from any thread, with its time and its worker's
// window ("10:11:12.345 [窗口0 1234] 目标: 80"). Lines are queued and shown in batches on the
// interface thread, so a printing worker never waits for the view; the last 10,000 are kept.
// Copy (the selection, or everything) and save to a UTF-8 file.
class LogView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMaxLines = 10000;

    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // How a record reads in the view.
    static QString Format(const LogRecord& record);

    // The lines shown now, oldest first.
    QStringList Lines() const;
    QPlainTextEdit* Text() { return text_; }

    // The selection, or every line when nothing is selected, to the clipboard.
    void CopyToClipboard();
    // Writes every line, UTF-8, one per line; false with the reason in `error`.
    bool SaveTo(const QString& file, QString* error = nullptr);
    // Asks where "保存..." saves; a file dialog unless set (tests set it).
    std::function<QString()> askSavePath;

  private:
    void queue(const LogRecord& record);
    void flush();
    void save();

    QPlainTextEdit* text_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    SinkId sink_ = 0;

    std::mutex inboxMutex_;
    std::vector<LogRecord> inbox_;  // under inboxMutex_; one flush is posted per batch
};

}  // namespace korvane
