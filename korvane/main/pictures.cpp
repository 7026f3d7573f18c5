#include "main/pictures.h"

#include <QFile>

namespace korvane {

bool PicturesBuiltIn() { return QFile::exists(QStringLiteral(":/icon.png")) && QFile::exists(QStringLiteral(":/support.png")); }

}  // namespace korvane
