#include "gui/thanks_window.h"

#include <string>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "action/console.h"

namespace korvane {

QWidget* ShowThanksWindow() {
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("thanksWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(QStringLiteral("感谢支持"));

    auto* box = new QVBoxLayout(window);
    auto* text = new QLabel(QStringLiteral("功能维护不易，如果对您有帮助，欢迎给予鼓励和支持。感谢您的认可！"));
    text->setObjectName(QStringLiteral("thanksText"));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    text->setPalette(palette);
    box->addWidget(text);

    QImage picture(QStringLiteral(":/support.png"));
    QRect r = picture.rect();
    PrintLine(fmt::format("({},{})-({},{})", r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
    auto* image = new QLabel;
    image->setObjectName(QStringLiteral("supportPicture"));
    image->setPixmap(QPixmap::fromImage(picture));
    image->setFixedSize(picture.size());
    box->addWidget(image);

    window->resize(300, 300);
    window->show();
    return window;
}

}  // namespace korvane
