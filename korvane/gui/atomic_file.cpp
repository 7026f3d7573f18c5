#include "gui/atomic_file.h"

#include <QDir>
#include <QSaveFile>

namespace korvane {

std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    // Never straight into the file: a failure half-way would leave half a file.
    out.setDirectWriteFallback(false);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        return std::nullopt;
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + out.errorString();
}

}  // namespace korvane
