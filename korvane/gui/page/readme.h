#pragma once

#include <QWidget>

namespace korvane {

// The readme page: the program's disclaimer in one word-wrapped label. The window
// argument is not used.
QWidget* Readme(QWidget* window);

// The disclaimer's six lines joined by line feeds.
QString ReadmeText();

}  // namespace korvane
