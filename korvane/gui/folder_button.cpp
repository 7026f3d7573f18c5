#include "gui/folder_button.h"

#include <utility>

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "gui/gui_dialogs.h"

namespace korvane {

namespace {

FolderOpener& opener() {
    static FolderOpener current;
    return current;
}

}  // namespace

FolderOpener SetFolderOpener(FolderOpener replacement) {
    return std::exchange(opener(), std::move(replacement));
}

QPushButton* FolderButton(const QString& caption, std::function<QString()> folder,
                          const QString& objectName) {
    auto* button = new QPushButton(caption);
    button->setObjectName(objectName);
    QObject::connect(button, &QPushButton::clicked, button, [button, folder = std::move(folder)] {
        const QString path = QFileInfo(QDir::fromNativeSeparators(folder())).absoluteFilePath();
        const QUrl url = QUrl::fromLocalFile(path);
        const bool opened = QDir().mkpath(path) &&
                            (opener() ? opener()(url) : QDesktopServices::openUrl(url));
        if (!opened)
            GuiDialogs(button->window())
                .ShowError("打开文件夹失败: " + QDir::toNativeSeparators(path).toStdString());
    });
    return button;
}

}  // namespace korvane
