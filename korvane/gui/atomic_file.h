#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace korvane {

// Writes `bytes` to a temporary file beside `path`, then renames it over `path`: a reader
// meets the old file or the new one, never half of one. The error names the file and the
// reason, never what was written.
std::optional<QString> WriteFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace korvane
