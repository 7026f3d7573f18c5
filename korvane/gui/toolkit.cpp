#include "gui/toolkit.h"

#include <system_error>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include "tool/diag_log.h"

namespace korvane {

namespace fs = std::filesystem;

std::optional<std::string> FindTextFont(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // UTF-8 whatever the system: a folder under a user's own name is often not ASCII.
            const std::u8string name = it->path().u8string();
            std::string path(name.begin(), name.end());
            if (path.find("simhei.ttf") != std::string::npos && it->is_regular_file(ec)) return path;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PrepareToolkit() {
    // Read once by the toolkit when the application object is made.
    qputenv("QT_SCALE_FACTOR", "1.25");
    return FindTextFont(SystemFontFolders());
}

void ApplyMetadata(const AppMetadata& metadata) {
    QCoreApplication::setApplicationName(metadata.Name);
    QCoreApplication::setApplicationVersion(metadata.Version);
    QCoreApplication::setOrganizationDomain(metadata.ID);
}

namespace {

// Qt's own dialogs (file dialogs, message-box buttons) in Chinese, as the rest of the program.
// The Windows builds carry the translation; elsewhere it is the system's Qt's.
void translateToolkit(QApplication& app) {
    if (app.findChild<QTranslator*>(QStringLiteral("toolkitTranslation"))) return;
    const QString builtIn = QStringLiteral(":/i18n/qtbase_zh_CN.qm");
    const QString file = QFile::exists(builtIn) ? builtIn
                                                : QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                                      QStringLiteral("/qtbase_zh_CN.qm");
    auto* translation = new QTranslator(&app);
    translation->setObjectName(QStringLiteral("toolkitTranslation"));
    if (translation->load(file) && QCoreApplication::installTranslator(translation)) return;
    DiagLog().warn("Qt's Chinese translation {} could not be loaded; its dialogs stay in English",
                   file.toStdString());
    delete translation;
}

}  // namespace

void ApplyToolkit(QApplication& app, const AppMetadata& metadata, const std::optional<std::string>& font) {
    translateToolkit(app);
    if (font) {
        int id = QFontDatabase::addApplicationFont(QString::fromStdString(*font));
        QStringList families = id < 0 ? QStringList{} : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty())
            DiagLog().warn("font {} could not be loaded; keeping the toolkit's own", *font);
        else
            app.setFont(QFont(families.front()));
    }
    ApplyMetadata(metadata);
    QGuiApplication::setDesktopFileName(metadata.ID);
    app.setProperty("build", metadata.Build);
    app.setProperty("release", metadata.Release);
    for (const auto& [key, value] : metadata.Custom) app.setProperty(key.toUtf8().constData(), value);
    QApplication::setWindowIcon(QIcon(metadata.Icon));
}

}  // namespace korvane
