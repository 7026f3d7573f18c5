#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "gui/screen_pixels.h"

namespace korvane {

QPoint CursorInScreenPixels() {
    std::vector<ScreenArea> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    return ToScreenPixels(QCursor::pos(), screens);
}

}  // namespace korvane
