#include "gui/screen_pixels.h"

#include <QtGlobal>

namespace korvane {

QPoint ToScreenPixels(QPoint logical, const std::vector<ScreenArea>& screens) {
    for (const ScreenArea& screen : screens) {
        if (!screen.geometry.contains(logical)) continue;
        const QPoint origin = screen.geometry.topLeft();
        return origin + QPoint(qRound((logical.x() - origin.x()) * screen.ratio),
                               qRound((logical.y() - origin.y()) * screen.ratio));
    }
    return logical;
}

}  // namespace korvane
