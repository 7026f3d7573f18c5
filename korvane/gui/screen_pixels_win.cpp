#include <windows.h>

#include "gui/screen_pixels.h"

namespace korvane {

// Physical pixels from the system, whatever each monitor's scaling: what the plug-in's
// window lookup takes.
QPoint CursorInScreenPixels() {
    POINT at{};
    if (!GetCursorPos(&at)) return {};
    return QPoint(at.x, at.y);
}

}  // namespace korvane
