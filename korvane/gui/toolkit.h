#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>

class QApplication;

namespace korvane {

// What the program tells the toolkit about itself.
struct AppMetadata {
    QString ID;  // reverse-domain identifier, a setting of the build
    QString Name = QStringLiteral("QVR");
    QString Version = QStringLiteral("0.0.1");
    int Build = 1;
    bool Release = true;
    QString Icon = QStringLiteral(":/icon.png");
    std::map<QString, QString> Custom;
};

// The system's font folders for this platform, those that exist.
std::vector<std::filesystem::path> SystemFontFolders();

// The first font file, in listing order, whose path contains "simhei.ttf" (exact,
// case-sensitive). Unreadable folders are skipped.
std::optional<std::string> FindTextFont(const std::vector<std::filesystem::path>& folders);

// Before the application object exists: the interface scale 1.25 and, when one is found,
// the text font to use. Returns the font's path for ApplyToolkit.
std::optional<std::string> PrepareToolkit();

// Before the application object exists: identifier, name and version.
void ApplyMetadata(const AppMetadata& metadata);

// After the application object exists: Qt's own Chinese translation (once), the font found by
// PrepareToolkit (the toolkit's own when there is none), the rest of the metadata and the
// window icon.
void ApplyToolkit(QApplication& app, const AppMetadata& metadata, const std::optional<std::string>& font);

}  // namespace korvane
