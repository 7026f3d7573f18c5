#include "gui/main_window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "action/console.h"
#include "config/config.h"
#include "config/exit.h"
#include "dal/usage.h"
#include "gui/income_view.h"
#include "gui/log_view.h"
#include "gui/page/card_page.h"
#include "gui/page/full_edition.h"
#include "gui/page/readme.h"
#include "gui/screen_pixels.h"
#include "gui/thanks_window.h"
#include "gui/worker_table.h"
#include "run/dispatcher.h"
#include "run/handed_texts.h"
#include "run/task_files.h"
#include "task/settings.h"
#include "tool/diag_log.h"

namespace korvane {

namespace {

constexpr const char* kTitleSuffix = "开卡洗点单开免费版";
constexpr const char* kFullTitleSuffix = "完整版";

void safeSetCurrentTab(const QString& name) {
    try {
        setCurrentTab(name.toStdString());
    } catch (const std::exception& e) {
        DiagLog().error("tab {}: {}", name.toStdString(), e.what());
    }
}

}  // namespace

void SendUsage(const std::string& feature, std::int64_t seconds) {
    auto code = dal::MachineCode(config::configDir());
    if (!code) {
        DiagLog().error("machine id: {}", code.error().text);
        config::beautifulExit(Error{"获取机器码失败"});
    }
    dal::QvrPv record{"0.13.1", feature, seconds, *code};
    if (auto json = dal::ToJson(record)) PrintLine(*json);
    dal::Emit(record.Version, record.Feature, record.Time, record.MachineCode);
}

MainWindow::MainWindow(MainWindowParts parts) : parts_(std::move(parts)), dialogs_(this) {
    if (!parts_.newObject) parts_.newObject = [] { return NewDmObj(); };
    if (!parts_.usage) parts_.usage = SendUsage;
    if (!parts_.cursor) parts_.cursor = CursorInScreenPixels;
    if (!parts_.missingFiles)
        parts_.missingFiles = [](const std::string& task) {
            std::error_code ec;
            return MissingTaskFiles(task, std::filesystem::current_path(ec));
        };
    if (!parts_.codePageNotice)
        parts_.codePageNotice = [](const std::string& task) {
            std::error_code ec;
            return SystemCodePageNotice(task, std::filesystem::current_path(ec));
        };

    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("QVR") +
                   QString::fromUtf8(parts_.full ? kFullTitleSuffix : kTitleSuffix));
    // The full edition's pages need the room, as much of it as the screen has; the free
    // window keeps its size.
    if (parts_.full)
        resize(820, std::min(640, roomOnScreen()));
    else
        resize(400, 200);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("tabs"));
    auto addTab = [this](QWidget* page, const QString& name) {
        tabs_->addTab(page, name);
        if (currentTab().empty()) safeSetCurrentTab(name);
    };
    if (!parts_.full) {
        addTab(Readme(this), QStringLiteral("软件说明"));
        addTab(CardPage(taskSettings().cardTarget), QStringLiteral("开卡洗点"));
    }

    for (int i = 0; i < 4; ++i) {
        auto* picker = new DraggableButton(QStringLiteral("选择窗口%1").arg(i + 1), this);
        picker->setObjectName(QStringLiteral("picker%1").arg(i + 1));
        picker->Moved = [this, picker](QPoint) { pickerMoved(picker); };
        if (!parts_.full) picker->hide();  // consulted by Run; the free layout leaves them out
        pickers_[i] = picker;
    }

    windowTypeSelect_ = new QComboBox;
    windowTypeSelect_->setObjectName(QStringLiteral("windowTypeSelect"));
    windowTypeSelect_->addItems({QStringLiteral("糖果"), QStringLiteral("36")});
    if (parts_.full)
        windowTypeSelect_->addItems({QStringLiteral("全部"), QStringLiteral("仅指定")});
    windowTypeSelect_->setPlaceholderText(QStringLiteral("(Select one)"));
    {
        std::string windowType;
        {
            std::lock_guard guard(settingsLock());
            windowType = taskSettings().windowType;
        }
        // A type the select does not offer ("全部", "仅指定", ...) leaves the placeholder.
        windowTypeSelect_->setCurrentIndex(
            windowTypeSelect_->findText(QString::fromStdString(windowType)));
    }
    connect(windowTypeSelect_, &QComboBox::activated, this, [this](int index) {
        std::string chosen = windowTypeSelect_->itemText(index).toStdString();
        std::lock_guard guard(settingsLock());
        taskSettings().windowType = chosen;
    });

    runButton_ = new QPushButton(QStringLiteral("运行"));
    runButton_->setObjectName(QStringLiteral("runButton"));
    abortButton_ = new QPushButton(QStringLiteral("中止"));
    abortButton_->setObjectName(QStringLiteral("abortButton"));
    saveButton_ = new QPushButton(QStringLiteral("保存"));
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setEnabled(parts_.full);
    connect(saveButton_, &QPushButton::clicked, this, [this] {
        // A refused number is shown at its field; nothing is written then.
        if (full_ && !full_->CheckFields()) return;
        onSave(dialogs_);
    });

    if (parts_.full)
        full_ = std::make_unique<FullEdition>(this, tabs_, addTab, windowTypeSelect_, pickers_);
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { safeSetCurrentTab(tabs_->tabText(index)); });

    auto* separator = new QFrame;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);

    auto* controls = new QGridLayout;
    // The full edition keeps the window type on its shared settings page.
    std::vector<QWidget*> row{runButton_, abortButton_, saveButton_};
    if (!parts_.full) row.insert(row.begin(), windowTypeSelect_);
    for (int column = 0; column < static_cast<int>(row.size()); ++column) {
        controls->addWidget(row[column], 0, column);
        controls->setColumnStretch(column, 1);
    }
    panesToggle_ = new QToolButton;
    panesToggle_->setObjectName(QStringLiteral("panesToggle"));
    panesToggle_->setAutoRaise(true);
    panesToggle_->setCheckable(true);
    panesToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    panes_ = new QTabWidget;
    panes_->setObjectName(QStringLiteral("panes"));
    panes_->setDocumentMode(true);
    // Its views scroll: the open pane takes the room the window has, never more than fits.
    panes_->setMinimumHeight(kPaneMinimumHeight);
    connect(panesToggle_, &QToolButton::toggled, this, [this](bool open) { SetPanesOpen(open); });

    auto* layout = new QVBoxLayout(this);
    // The pages get the room: at 400 x 200 a separator that took it would cut the readme.
    // The open pane takes a share of it, the pages the larger one.
    layout->addWidget(tabs_, 3);
    layout->addWidget(panesToggle_, 0, Qt::AlignLeft);
    layout->addWidget(panes_, 1);
    layout->addWidget(separator);
    layout->addLayout(controls);
    panesToggle_->hide();  // until a view is added
    panes_->hide();

    RunParts run;
    run.lock = &settingsLock();
    run.windowType = [] { return taskSettings().windowType; };
    run.feature = [] { return currentTab(); };
    if (auto finder = parts_.finder) {
        run.find36 = [finder] { return FindAll36KRTWindow(*finder); };
        run.findTango = [finder] { return FindAllTangoKRTWindow(*finder); };
        run.findAll = [finder] { return FindAllKRTWindow(*finder); };
    }
    run.pickedWindows = [this] {
        std::vector<std::int32_t> handles;
        for (auto* picker : pickers_) handles.push_back(picker->Hwnd.load());
        return handles;
    };
    run.newObject = parts_.newObject;
    run.missingFiles = parts_.missingFiles;
    run.codePageNotice = parts_.codePageNotice;
    run.dispatch = [this](const RunObjects& objects) {
        const std::string task = currentTab();
        onRun(objects, dialogs_);
        Q_EMIT TaskEnded(QString::fromStdString(task));
    };
    run.usage = parts_.usage;
    run.print = [](const std::string& line) { PrintLine(line); };
    run.note = [](const std::string& line) { LogNote(line); };
    run.view = this;
    control_ = std::make_unique<RunControl>(std::move(run));
    AddPane(new LogView, QStringLiteral("日志"));

    connect(runButton_, &QPushButton::clicked, this, [this] { control_->TapRun(); });
    connect(abortButton_, &QPushButton::clicked, this, [this] { control_->TapAbort(); });
    refreshControls();

    auto* income = new IncomeView;
    connect(this, &MainWindow::TaskEnded, income, &IncomeView::TaskEnded);
    AddPane(income, QStringLiteral("收益"));
    AddPane(new WorkerTable, QStringLiteral("窗口状态"));
    // A settings file start-up could not read was set aside: say where, once the window is up.
    if (auto notice = config::TakeSettingsFileNotice()) dialogs_.ShowError(*notice);
}

MainWindow::~MainWindow() {
    // The run control's threads report here; let them finish while the window exists.
    control_.reset();
}

void MainWindow::AddPane(QWidget* view, const QString& caption) {
    panes_->addTab(view, caption);
    panesToggle_->show();
    SetPanesOpen(parts_.full || panesToggle_->isChecked());
}

void MainWindow::SetPanesOpen(bool open) {
    {
        QSignalBlocker quiet(panesToggle_);
        panesToggle_->setChecked(open);
    }
    panesToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    QStringList captions;
    for (int i = 0; i < panes_->count(); ++i) captions << panes_->tabText(i);
    panesToggle_->setText(captions.join(QStringLiteral(" / ")));
    const bool wasOpen = panes_->isVisibleTo(this);
    if (wasOpen == open) return;
    const int before = wasOpen ? panes_->height() + layout()->spacing() : 0;
    const int start = height();
    panes_->setVisible(open);
    if (!isVisible()) return;
    // The window's minimum follows the pane now, not at the next layout pass.
    QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
    layout()->activate();
    // The window grows to hold the open pane, as far as the screen lets it, and gives the room
    // back when it closes: the height it had, unless the user has resized it since.
    int wanted;
    if (open) {
        heightBeforePane_ = start;
        wanted = start + std::max(panes_->sizeHint().height(), 200);
    } else {
        wanted = start == heightWithPane_ && heightBeforePane_ > 0 ? heightBeforePane_ : start - before;
    }
    resize(width(), std::max(minimumSizeHint().height(), std::min(wanted, roomOnScreen())));
    if (open) heightWithPane_ = height();
    // A window low on the screen moves up so that its grown bottom stays on it.
    if (const QScreen* on = screen()) {
        const int over = frameGeometry().bottom() - on->availableGeometry().bottom();
        if (over > 0) move(x(), std::max(on->availableGeometry().top(), y() - over));
    }
}

int MainWindow::roomOnScreen() const {
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) return QWIDGETSIZE_MAX;
    // The window system's frame (a title bar) comes on top; before it has framed the window,
    // leave room for a usual one.
    const int frame = isVisible() ? frameGeometry().height() - height() : kFrameAllowance;
    return on->availableGeometry().height() - frame;
}

bool MainWindow::PanesOpen() const {
    return panes_->isVisibleTo(this);
}

bool MainWindow::SelectTab(const QString& name) {
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == name) {
            tabs_->setCurrentIndex(i);
            return true;
        }
    return false;
}

void MainWindow::Changed() {
    QMetaObject::invokeMethod(
        this, [this] { refreshControls(); }, Qt::QueuedConnection);
}

void MainWindow::ShowError(const std::string& message) {
    dialogs_.ShowError(message);
}

void MainWindow::ShowThanks() {
    // Queued behind the run's dialogs, which were posted the same way.
    QMetaObject::invokeMethod(
        this, [this] { showThanksAfterDialogs(); }, Qt::QueuedConnection);
}

void MainWindow::showThanksAfterDialogs() {
    QList<QMessageBox*> open;
    for (auto* box : findChildren<QMessageBox*>())
        if (box->isVisible()) open.push_back(box);
    if (open.empty()) {
        ShowThanksWindow();
        return;
    }
    auto remaining = std::make_shared<qsizetype>(open.size());
    for (auto* box : open)
        connect(box, &QObject::destroyed, this, [remaining] {
            if (--*remaining == 0) ShowThanksWindow();
        });
}

void MainWindow::refreshControls() {
    auto shown = control_->Snapshot();
    runButton_->setText(QString::fromStdString(shown.runCaption));
    if (runButton_->property("accent").toBool() != shown.accent) {
        runButton_->setProperty("accent", shown.accent);
        // The high-importance look: the theme's highlight colours.
        runButton_->setStyleSheet(
            shown.accent ? QStringLiteral("QPushButton { background-color: palette(highlight);"
                                          " color: palette(highlighted-text); }")
                         : QString());
    }
    abortButton_->setText(QString::fromStdString(shown.abortCaption));
}

void MainWindow::pickerMoved(DraggableButton* picker) {
    QPoint at = parts_.cursor();
    PrintLine(std::to_string(at.x()) + " " + std::to_string(at.y()));
    std::int32_t handle = parts_.finder ? parts_.finder->GetPointWindow(at.x(), at.y()) : 0;
    picker->Hwnd = handle;
    picker->SetText(QString::number(handle));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The master window: closing it ends the event loop, also during a run.
    QCoreApplication::quit();
}

MainWindow* Start(QApplication& app, bool full) {
    app.setQuitOnLastWindowClosed(false);
    MainWindowParts parts;
    parts.finder = NewDmObj();
    initState();
    {
        std::lock_guard guard(settingsLock());
        auto stored = config::settingsStore().GetString(kFullEditionKey);
        parts.full = full || (stored && *stored == "true");
    }
    auto* window = new MainWindow(std::move(parts));
    window->show();
    return window;
}

}  // namespace korvane
