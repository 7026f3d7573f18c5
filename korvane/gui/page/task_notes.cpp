#include "gui/page/task_notes.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "action/parse.h"
#include "config/config.h"
#include "game/world_boss.h"
#include "gui/atomic_file.h"
#include "gui/folder_button.h"
#include "gui/page/bindings.h"
#include "gui/page/password_edit.h"
#include "gui/page/plan_editor.h"
#include "task/passwords.h"

namespace korvane {

namespace {

constexpr std::string_view kPlanPrefix = "世界boss_";
constexpr std::string_view kPlanSuffix = ".txt";

// A page that looks at its files again whenever it comes into view.
class NotesPage : public QWidget {
  public:
    std::function<void()> refresh;

  protected:
    void showEvent(QShowEvent* event) override {
        if (refresh) refresh();
        QWidget::showEvent(event);
    }
};

QString shownPath(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path));
}

QLabel* pathLabel(const QString& objectName) {
    auto* label = NoteLabel(QString());
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void setColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void say(QLabel* label, const QString& text, bool bad) {
    label->setText(text);
    setColour(label, bad ? QColor(200, 0, 0) : QColor(0, 128, 0));
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(config::pathFromUtf8(path), ignored);
}

std::int64_t thresholdOf(const std::string& name) {
    return PlanThreshold(name).value_or(0);
}

QString settingsFolder() {
    return QString::fromStdString(config::configDir());
}

// The password editor: the file's lines as they are read at a run, saved back so that a run
// reads exactly the lines shown. Only the file's name ever appears in a message.
class PasswordEditor {
  public:
    PasswordEdit* edit = new PasswordEdit;
    QCheckBox* reveal = new QCheckBox(QStringLiteral("显示密码"));
    QLabel* count = new QLabel;
    QPushButton* save = new QPushButton(QStringLiteral("保存密码"));
    QLabel* message = NoteLabel(QString());

    PasswordEditor() {
        edit->setObjectName(QStringLiteral("passwordEdit"));
        edit->setPlaceholderText(QStringLiteral("每行一个二级密码"));
        reveal->setObjectName(QStringLiteral("showPasswords"));
        count->setObjectName(QStringLiteral("passwordCount"));
        save->setObjectName(QStringLiteral("savePasswords"));
        message->setObjectName(QStringLiteral("passwordMessage"));
        QObject::connect(reveal, &QCheckBox::toggled, edit, &PasswordEdit::SetRevealed);
        QObject::connect(edit, &QPlainTextEdit::textChanged, count, [this] { showCount(); });
        QObject::connect(save, &QPushButton::clicked, edit, [this] { Save(); });
        showCount();
    }

    // Reads the file unless the field holds edits not saved yet.
    void Load() {
        if (edit->document()->isModified()) return;
        const std::string path = passwordFilePath();
        message->clear();
        if (!exists(path) && !std::filesystem::exists(config::pathFromUtf8(path))) {
            edit->SetLines({});
            return;
        }
        auto file = PasswordFile::Open(path);
        if (!file) {
            say(message, QStringLiteral("读取失败: ") + QString::fromStdString(file.error().text),
                true);
            edit->SetLines({});
            return;
        }
        QStringList lines;
        int first = 0;
        for (const std::string& line : file->Lines()) {
            lines << QString::fromStdString(line);
            if (first == 0 && lines.back().toStdString() != line) first = lines.size();
        }
        edit->SetLines(lines);
        if (first != 0)
            say(message, QStringLiteral("第%1行不是UTF-8文本, 保存时会被改写").arg(first), true);
    }

    void Save() {
        std::vector<std::string> lines;
        for (const QString& line : edit->Lines()) {
            lines.push_back(line.toStdString());
            if (lines.back().size() > kMaxPasswordLine) {
                // A run would stop reading before it.
                say(message,
                    QStringLiteral("第%1行超过%2字节, 未保存").arg(lines.size()).arg(kMaxPasswordLine),
                    true);
                return;
            }
        }
        const QString path = QString::fromStdString(passwordFilePath());
        if (auto error = WriteFileAtomically(path, QByteArray::fromStdString(PasswordFileText(lines)))) {
            say(message, QStringLiteral("保存失败: ") + *error, true);
            return;
        }
        edit->document()->setModified(false);
        say(message,
            QStringLiteral("已保存 %1 个密码到 %2").arg(lines.size()).arg(QDir::toNativeSeparators(path)),
            false);
        if (saved) saved();
    }

    std::function<void()> saved;

  private:
    void showCount() {
        count->setText(QStringLiteral("%1 个密码").arg(edit->Lines().size()));
    }
};

}  // namespace

std::vector<std::string> PlanFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(config::pathFromUtf8(folder), error)) {
        const std::u8string raw = entry.path().filename().u8string();
        std::string name(raw.begin(), raw.end());
        if (name.size() > kPlanPrefix.size() + kPlanSuffix.size() &&
            name.starts_with(kPlanPrefix) && name.ends_with(kPlanSuffix))
            names.push_back(std::move(name));
    }
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        return std::pair(thresholdOf(a), a) < std::pair(thresholdOf(b), b);
    });
    return names;
}

QWidget* UnlockPage() {
    auto* page = new NotesPage;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoteLabel(QStringLiteral(
        "为每个窗口输入二级密码解除二级锁. 密码写在下面的文件里, 每行一个, 运行时依次使用.")));
    auto* path = pathLabel(QStringLiteral("passwordFilePath"));
    layout->addWidget(path);
    auto* state = NoteLabel(QString());
    state->setObjectName(QStringLiteral("passwordFileState"));
    layout->addWidget(state);
    layout->addWidget(NoteLabel(QStringLiteral("副本邮寄也从这个文件读取二级密码.")));

    // Owned by the page: its widgets live there.
    auto editor = std::make_shared<PasswordEditor>();
    editor->edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    editor->edit->setMinimumHeight(90);
    layout->addWidget(editor->edit, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(editor->reveal);
    row->addWidget(editor->count);
    row->addStretch(1);
    row->addWidget(editor->save);
    row->addWidget(FolderButton(kOpenSettingsFolder, settingsFolder,
                                QStringLiteral("unlockSettingsFolder")));
    layout->addLayout(row);
    layout->addWidget(editor->message);

    auto showFile = [path, state] {
        const std::string file = passwordFilePath();
        path->setText(QStringLiteral("密码文件: ") + shownPath(file));
        const bool found = exists(file);
        state->setText(found ? QStringLiteral("已找到密码文件")
                             : QStringLiteral("未找到密码文件, 请先创建它"));
        setColour(state, found ? QColor(0, 128, 0) : QColor(200, 0, 0));
    };
    editor->saved = showFile;
    page->refresh = [showFile, editor] {
        showFile();
        editor->Load();
    };
    page->refresh();
    return page;
}

QWidget* HpTestPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoteLabel(
        QStringLiteral("识别每个窗口的血量, 结果以对话框显示 (标题为窗口0, 窗口1, ...).")));
    layout->addWidget(
        NoteLabel(QStringLiteral("在战斗中读取战斗血量, 否则回到主界面打开背包读取面板血量.")));
    layout->addWidget(NoteLabel(QStringLiteral(
        "用来确认血量识别正常; 识别不出时显示 -1. 请在使用前将显示缩放调整为100%.")));
    layout->addStretch();
    return page;
}

WorldBossPlans::WorldBossPlans(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("worldBossPlans"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NoteLabel(
        QStringLiteral("每个窗口打两次世界boss, 按计划文件出手. 计划文件放在设置文件夹里, 名为 "
                       "世界boss_血量门槛.txt (例如 世界boss_20000.txt); "
                       "运行时选用面板血量达到的最大门槛的文件.")));
    folder_ = pathLabel(QStringLiteral("planFolder"));
    layout->addWidget(folder_);
    files_ = NoteLabel(QString());
    files_->setObjectName(QStringLiteral("planFiles"));
    layout->addWidget(files_);

    table_ = new QTableWidget(0, 2);
    table_->setObjectName(QStringLiteral("planTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("血量门槛"), QStringLiteral("文件")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only as tall as the page has room for: a taller wish would make the page scroll.
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Eight plans at once; a page too short for them scrolls.
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             8 * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth());
    layout->addWidget(table_, 1);

    auto* create = new QPushButton(QStringLiteral("新建"));
    create->setObjectName(QStringLiteral("planNew"));
    edit_ = new QPushButton(QStringLiteral("编辑"));
    edit_->setObjectName(QStringLiteral("planEdit"));
    edit_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create);
    buttons->addWidget(edit_);
    buttons->addStretch(1);
    buttons->addWidget(FolderButton(kOpenSettingsFolder, settingsFolder,
                                    QStringLiteral("worldBossSettingsFolder")));
    layout->addLayout(buttons);

    auto* hpRow = new QHBoxLayout;
    hpRow->addWidget(new QLabel(QStringLiteral("面板血量:")));
    hp_ = new QLineEdit;
    hp_->setObjectName(QStringLiteral("planHpEntry"));
    hp_->setValidator(new QIntValidator(0, std::numeric_limits<std::int32_t>::max(), hp_));
    hp_->setMaximumWidth(120);
    hpRow->addWidget(hp_);
    choice_ = NoteLabel(QString());
    choice_->setObjectName(QStringLiteral("planHpChoice"));
    hpRow->addWidget(choice_, 1);
    layout->addLayout(hpRow);

    askThreshold = [this]() -> std::optional<std::int32_t> {
        bool ok = false;
        const int n = QInputDialog::getInt(this, QStringLiteral("新建计划文件"),
                                           QStringLiteral("血量门槛:"), 0, 0,
                                           std::numeric_limits<std::int32_t>::max(), 1000, &ok);
        if (!ok) return std::nullopt;
        return n;
    };
    connect(create, &QPushButton::clicked, this, [this] { this->create(); });
    connect(edit_, &QPushButton::clicked, this, [this] {
        const int row = table_->currentRow();
        if (row >= 0) Edit(table_->item(row, 1)->text());
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { Edit(table_->item(row, 1)->text()); });
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { edit_->setEnabled(!table_->selectedItems().isEmpty()); });
    connect(hp_, &QLineEdit::textChanged, this, [this] { showChoice(); });
    Refresh();
}

void WorldBossPlans::showEvent(QShowEvent* event) {
    Refresh();
    QWidget::showEvent(event);
}

void WorldBossPlans::Refresh() {
    const std::string dir = config::configDir();
    folder_->setText(QStringLiteral("设置文件夹: ") + shownPath(dir));
    const auto names = PlanFiles(dir);
    QStringList shown;
    for (const auto& name : names) shown << QString::fromStdString(name);
    files_->setText(names.empty()
                        ? QStringLiteral("还没有计划文件")
                        : QStringLiteral("已有的计划文件: ") + shown.join(QStringLiteral(", ")));

    const QString selected =
        table_->currentRow() >= 0 ? table_->item(table_->currentRow(), 1)->text() : QString();
    table_->clearSelection();
    table_->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < static_cast<int>(names.size()); ++row) {
        auto* threshold = new QTableWidgetItem(QString::number(thresholdOf(names[row])));
        threshold->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(row, 0, threshold);
        table_->setItem(row, 1, new QTableWidgetItem(shown[row]));
        if (shown[row] == selected) table_->selectRow(row);
    }
    edit_->setEnabled(!table_->selectedItems().isEmpty());
    showChoice();
}

PlanEditor* WorldBossPlans::Edit(const QString& name) {
    const QString path = settingsFolder() + QLatin1Char('/') + name;
    for (auto* open : findChildren<PlanEditor*>())
        if (open->Path() == path && open->isVisible()) {  // a closed one is on its way out
            open->show();
            open->raise();
            open->activateWindow();
            return open;
        }
    auto* editor = new PlanEditor(path, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &PlanEditor::saved, this, [this] { Refresh(); });
    editor->show();
    return editor;
}

void WorldBossPlans::create() {
    const auto threshold = askThreshold ? askThreshold() : std::nullopt;
    if (!threshold) return;
    Edit(QStringLiteral("世界boss_%1.txt").arg(*threshold));
}

void WorldBossPlans::showChoice() {
    const auto hp = ParseInt(hp_->text().toStdString());
    if (!hp) {
        choice_->setText(QStringLiteral("输入面板血量, 看运行时选用哪个计划文件"));
        setColour(choice_, palette().color(QPalette::WindowText));
        return;
    }
    const auto chosen = PlanFileFor(config::configDir(), *hp);
    if (!chosen)
        say(choice_, QString::fromStdString(chosen.error().text), true);
    else if (chosen->empty())
        say(choice_, QStringLiteral("没有门槛不高于该血量的计划文件, 将按空计划运行"), true);
    else
        say(choice_, QStringLiteral("选用 ") + QString::fromStdString(*chosen), false);
}

QWidget* WorldBossPage() {
    return new WorldBossPlans;
}

}  // namespace korvane
