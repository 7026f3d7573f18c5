#pragma once

// Buttons that open one of the program's folders in the system's file manager.

#include <functional>

#include <QPushButton>
#include <QString>
#include <QUrl>

namespace korvane {

// How a folder is opened: QDesktopServices::openUrl unless set. True when it opened.
using FolderOpener = std::function<bool(const QUrl& folder)>;

// Replaces the opener every folder button uses (tests record the URL instead of starting a
// file manager); gives back the one it replaced.
FolderOpener SetFolderOpener(FolderOpener opener);

// A button that opens `folder()`, made when missing (the income and picture folders appear
// only with their first file). A relative path is taken from the working directory at the
// click. A failure is shown in an error dialog naming the folder.
QPushButton* FolderButton(const QString& caption, std::function<QString()> folder,
                          const QString& objectName);

// The captions of the three folders.
inline const QString kOpenSettingsFolder = QStringLiteral("打开设置文件夹");
inline const QString kOpenIncomeFolder = QStringLiteral("打开收益文件夹");
inline const QString kOpenShotsFolder = QStringLiteral("打开截图文件夹");

}  // namespace korvane
