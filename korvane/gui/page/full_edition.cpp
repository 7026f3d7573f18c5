#include "gui/page/full_edition.h"

#include <filesystem>
#include <system_error>

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "gui/page/card_page.h"
#include "gui/page/mail_pages.h"
#include "gui/page/readme.h"
#include "gui/page/resource_check.h"
#include "gui/page/task_notes.h"
#include "task/settings.h"

namespace korvane {

namespace {

QScrollArea* scrolling(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

}  // namespace

std::optional<std::string> FireClimbProblem(const std::string& text) {
    auto parsed = parseInt32(text);
    if (parsed) return std::nullopt;
    return "爬火时长格式错误: " + parsed.error().text;
}

QWidget* CommonPage(QComboBox* windowType, const std::array<DraggableButton*, 4>& pickers,
                    CheckedField*& fireClimb) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("窗口类型:")), 0, 0);
    form->addWidget(windowType, 0, 1);
    form->addWidget(
        NoteLabel(QStringLiteral("全部: 两种浏览器的游戏窗口; 仅指定: 只用下面选择的窗口")), 0, 2);
    form->addWidget(new QLabel(QStringLiteral("爬火时长:")), 1, 0, Qt::AlignTop);
    auto* fireEntry = BoundEntry(taskSettings().fireClimbText);
    fireEntry->setObjectName(QStringLiteral("fireClimbEntry"));
    fireClimb = new CheckedField(fireEntry, FireClimbProblem);
    fireClimb->setObjectName(QStringLiteral("fireClimbField"));
    fireClimb->Message()->setObjectName(QStringLiteral("fireClimbMessage"));
    form->addWidget(fireClimb, 1, 1);
    form->setColumnStretch(2, 1);
    layout->addLayout(form);

    auto* box = new QGroupBox(QStringLiteral("指定窗口"));
    auto* inBox = new QVBoxLayout(box);
    inBox->addWidget(NoteLabel(QStringLiteral(
        "按住下面的按钮拖到游戏窗口上再松开, 按钮上显示该窗口的句柄, 下次运行时加入该窗口; "
        "单击按钮取消选择.")));
    auto* row = new QHBoxLayout;
    for (auto* picker : pickers) {
        // The picker draws only its caption; the frame shows where to press.
        auto* frame = new QFrame;
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        auto* inFrame = new QVBoxLayout(frame);
        inFrame->setContentsMargins(2, 2, 2, 2);
        inFrame->addWidget(picker);
        picker->setCursor(Qt::CrossCursor);
        picker->show();
        row->addWidget(frame);
    }
    inBox->addLayout(row);
    layout->addWidget(box);

    auto* resources = new QGroupBox(QStringLiteral("资源文件"));
    auto* inResources = new QVBoxLayout(resources);
    inResources->addWidget(NoteLabel(QStringLiteral(
        "运行前会检查任务需要的图片和字库; 这里可以先看每个任务缺少哪些文件.")));
    inResources->addWidget(new ResourceCheck([] {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }));
    layout->addWidget(resources);
    layout->addStretch();
    return page;
}

FullEdition::FullEdition(QWidget* window, QTabWidget* tabs, const AddTab& addTab,
                         QComboBox* windowType, const std::array<DraggableButton*, 4>& pickers)
    : tabs_(tabs) {
    TaskSettings& settings = taskSettings();
    CheckedField* groups = nullptr;
    CheckedField* fireClimb = nullptr;

    addTab(scrolling(Readme(window)), QStringLiteral("软件说明"));
    addTab(scrolling(CardPage(settings.cardTarget)), QStringLiteral("开卡洗点"));
    QWidget* jewelry = scrolling(JewelryPage(settings, groups));
    addTab(jewelry, QStringLiteral("首饰邮寄"));
    addTab(scrolling(LootPage(settings)), QStringLiteral("副本邮寄"));
    addTab(scrolling(UnlockPage()), QStringLiteral("解锁二级"));
    addTab(scrolling(HpTestPage()), QStringLiteral("血量识别测试"));
    addTab(scrolling(WorldBossPage()), QStringLiteral("世界boss"));
    QWidget* common = scrolling(CommonPage(windowType, pickers, fireClimb));
    addTab(common, QStringLiteral("通用配置"));

    fields_ = {{groups, jewelry}, {fireClimb, common}};
    for (const auto& [field, page] : fields_)
        QObject::connect(field, &CheckedField::markChanged, tabs_,
                         [this, page = page] { markTab(page); });
}

bool FullEdition::CheckFields() {
    bool passed = true;
    for (const auto& [field, page] : fields_) passed = field->Validate() && passed;
    return passed;
}

void FullEdition::markTab(QWidget* page) {
    bool marked = false;
    for (const auto& [field, on] : fields_)
        if (on == page && field->Marked()) marked = true;
    // The caption stays as it is: it names the task.
    tabs_->tabBar()->setTabTextColor(tabs_->indexOf(page), marked ? QColor(200, 0, 0) : QColor());
}

}  // namespace korvane
