#include "gui/page/task_notes.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include "config/config.h"
#include "gui/page/bindings.h"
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

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(config::pathFromUtf8(path), ignored);
}

std::int64_t thresholdOf(const std::string& name) {
    std::string_view digits(name);
    digits.remove_prefix(kPlanPrefix.size());
    digits.remove_suffix(kPlanSuffix.size());
    std::int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
        if (n > (std::int64_t{1} << 40)) break;
    }
    return n;
}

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
    layout->addStretch();
    page->refresh = [path, state] {
        const std::string file = passwordFilePath();
        path->setText(QStringLiteral("密码文件: ") + shownPath(file));
        const bool found = exists(file);
        state->setText(found ? QStringLiteral("已找到密码文件")
                             : QStringLiteral("未找到密码文件, 请先创建它"));
        setColour(state, found ? QColor(0, 128, 0) : QColor(200, 0, 0));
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

QWidget* WorldBossPage() {
    auto* page = new NotesPage;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoteLabel(
        QStringLiteral("每个窗口打两次世界boss, 按计划文件出手. 计划文件放在设置文件夹里, 名为 "
                       "世界boss_血量门槛.txt (例如 世界boss_20000.txt); "
                       "运行时选用面板血量达到的最大门槛的文件.")));
    auto* folder = pathLabel(QStringLiteral("planFolder"));
    layout->addWidget(folder);
    auto* files = NoteLabel(QString());
    files->setObjectName(QStringLiteral("planFiles"));
    layout->addWidget(files);
    layout->addStretch();
    page->refresh = [folder, files] {
        const std::string dir = config::configDir();
        folder->setText(QStringLiteral("设置文件夹: ") + shownPath(dir));
        const auto names = PlanFiles(dir);
        QStringList shown;
        for (const auto& name : names) shown << QString::fromStdString(name);
        files->setText(names.empty()
                           ? QStringLiteral("还没有计划文件")
                           : QStringLiteral("已有的计划文件: ") + shown.join(QStringLiteral(", ")));
    };
    page->refresh();
    return page;
}

}  // namespace korvane
