#include "gui/page/readme.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace korvane {

QString ReadmeText() {
    return QStringList{
        QStringLiteral("免责声明"),
        QStringLiteral("一. 本软件完全出于个人兴趣爱好，由本人在业余时间开发，是一款安全，绿色，可靠的软件产品."),
        QStringLiteral("二. 本软件绝对不针对任何一款游戏或者游戏开发商，指令为图色指令模拟人工操作，仅供学习使用."),
        QStringLiteral("三. 因使用本软件而引致的任何意外、疏忽、合约毁坏、诽谤、版权或知识产权侵犯及其所造成的任何损失，"
                       "本人概不负责，亦概不承担任何民事或刑事法律责任。"),
        QStringLiteral("四. 当你第一次开始使用本人所提供的任何软件及资源的那一刻起就将被视为对本声明全部内容的认可。"
                       "同时您必须认可上述免责条款，方可使用本软件及资源。如有任何异议，建议立刻删除本软件及资源并且停止使用."),
        QStringLiteral("五.  以上内容，本人保留最终解释权。"),
    }
        .join(QLatin1Char('\n'));
}

QWidget* Readme(QWidget*) {
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    auto* label = new QLabel(ReadmeText());
    label->setObjectName(QStringLiteral("readmeText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->addWidget(label);
    // In a small window the wrapped text is taller than the page: scroll rather than cut it.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("readmePage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    return scroll;
}

}  // namespace korvane
