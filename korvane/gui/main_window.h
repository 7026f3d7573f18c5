#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QPoint>
#include <QWidget>

#include "gui/component/draggable_button.h"
#include "gui/gui_dialogs.h"
#include "run/run_control.h"
#include "tool/dm/dmsoft.h"

class QComboBox;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace korvane {

class FullEdition;

// What the main window is built from; the entry fills in the real parts, tests their own.
struct MainWindowParts {
    std::shared_ptr<Dmsoft> finder;                      // finderDm: discovery and pickers
    std::function<std::shared_ptr<Dmsoft>()> newObject;  // NewDmObj unless set
    std::function<void(const std::string& feature, std::int64_t seconds)>
        usage;                       // SendUsage unless set
    std::function<QPoint()> cursor;  // screen position, in screen pixels
    // The files a task lacks; MissingTaskFiles in the working folder unless set.
    std::function<std::vector<std::string>(const std::string& task)> missingFiles;
    // What the system's code page cannot hold of the task's texts; SystemCodePageNotice in
    // the working folder unless set.
    std::function<std::string(const std::string& task)> codePageNotice;
    // The edition with every task's page; the free window by default.
    bool full = false;
};

// The main window: the tabs, the window-type select and the Run, Abort and Save buttons.
// Its run control works on threads of its own; everything they change on screen is posted
// here.
class MainWindow : public QWidget, public RunView {
    Q_OBJECT

  public:
    explicit MainWindow(MainWindowParts parts);
    ~MainWindow() override;

    RunControl& Control() { return *control_; }
    Dialogs& MainDialogs() { return dialogs_; }
    DraggableButton* Picker(int number) { return pickers_.at(number - 1); }
    // Selects the tab with this caption, as a click on it would; false when there is none.
    bool SelectTab(const QString& name);
    bool IsFull() const { return parts_.full; }

    // The pane under the task tabs (log, income): one tab per view. Open in the full edition;
    // in the free one it starts collapsed to its header, so the window looks as it always did.
    void AddPane(QWidget* view, const QString& caption);
    QTabWidget* Panes() { return panes_; }
    void SetPanesOpen(bool open);
    bool PanesOpen() const;

    // RunView: from any thread.
    void Changed() override;
    void ShowError(const std::string& message) override;
    void ShowThanks() override;

  Q_SIGNALS:
    // A run's dispatch has returned; `task` is the tab it ran. Emitted on the run thread.
    void TaskEnded(const QString& task);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    static constexpr int kPaneMinimumHeight = 120;
    static constexpr int kFrameAllowance = 40;
    // The height the window may have on its screen, its frame left out.
    int roomOnScreen() const;
    void refreshControls();
    // Opens the thank-you window once no message box over this window is open any more, so
    // it never covers or hides what the run had to say.
    void showThanksAfterDialogs();
    void pickerMoved(DraggableButton* picker);

    MainWindowParts parts_;
    GuiDialogs dialogs_;
    QTabWidget* tabs_ = nullptr;
    QTabWidget* panes_ = nullptr;
    QToolButton* panesToggle_ = nullptr;
    QComboBox* windowTypeSelect_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    std::array<DraggableButton*, 4> pickers_{};
    std::unique_ptr<FullEdition> full_;
    std::unique_ptr<RunControl> control_;
    int heightBeforePane_ = 0;  // when the pane was last opened
    int heightWithPane_ = -1;   // what opening it made of the window
};

// The usage record after a run: machine code (the program ends through beautifulExit with
// "获取机器码失败" when there is none), the record printed, then posted.
void SendUsage(const std::string& feature, std::int64_t seconds);

// The settings key that opens the full edition at start when true.
inline constexpr const char* kFullEditionKey = "完整版";

// Builds and shows the main window: finderDm, the settings loaded into memory, the window
// (the full edition when `full` or the setting asks for it). Closing it ends the event loop.
MainWindow* Start(QApplication& app, bool full = false);

}  // namespace korvane
