#pragma once

// The pointer in screen pixels, as the plug-in's window lookup takes it. Qt gives each screen
// its own origin and scales positions on it from there, so a logical position turns into
// pixels per screen: origin + (logical - origin) x ratio. A second monitor right of a 1920
// pixel wide one at ratio 1.25 starts at 1920 in both; native 2000 on it is logical 1984.

#include <vector>

#include <QPoint>
#include <QRect>

namespace korvane {

struct ScreenArea {
    QRect geometry;      // Qt's geometry of the screen (logical, origin in pixels)
    double ratio = 1.0;  // its device pixel ratio
};

// The pixel position of `logical` on the screen whose geometry holds it; unscaled when none
// does.
QPoint ToScreenPixels(QPoint logical, const std::vector<ScreenArea>& screens);

// The pointer now: the system's own position on Windows, Qt's converted elsewhere.
QPoint CursorInScreenPixels();

}  // namespace korvane
