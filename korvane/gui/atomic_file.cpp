#include "gui/atomic_file.h"

#include <QDir>

#include "action/paths.h"
#include "tool/replace_file.h"

namespace korvane {

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    // Never straight into the file: a failure half-way would leave half a file. The rename
    // waits a moment for another program that holds the file.
    const auto written = WriteWhole(FsPath(QDir::toNativeSeparators(path).toStdString()),
                                    std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (written) return std::nullopt;
    return QString::fromStdString(written.error().text);
}

}  // namespace korvane
