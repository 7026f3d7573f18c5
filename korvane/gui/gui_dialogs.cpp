#include "gui/gui_dialogs.h"

#include <QMessageBox>
#include <QMetaObject>

#include "action/console.h"

namespace korvane {

namespace {

void post(QPointer<QWidget> over, QMessageBox::Icon icon, QString title, QString text, QString name) {
    if (!over) return;
    QMetaObject::invokeMethod(
        over,
        [over, icon, title = std::move(title), text = std::move(text), name = std::move(name)] {
            if (!over) return;
            auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, over);
            box->setObjectName(name);
            box->setWindowModality(Qt::NonModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        },
        Qt::QueuedConnection);
}

}  // namespace

void GuiDialogs::ShowError(const std::string& message) {
    LogNote("错误: " + message);
    post(over_, QMessageBox::Critical, QStringLiteral("错误"), QString::fromStdString(message),
         QStringLiteral("errorDialog"));
}

void GuiDialogs::ShowInformation(const std::string& title, const std::string& message) {
    post(over_, QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(message),
         QStringLiteral("informationDialog"));
}

}  // namespace korvane
