// On Windows the picker takes the system's own pointer position: what SetCursorPos put there,
// whatever Qt's scaling makes of it.
#include <gtest/gtest.h>

#include <windows.h>

#include "gui/screen_pixels.h"

namespace korvane {
namespace {

TEST(ScreenPixelsWindows, PointerIsWhereTheSystemPutIt) {
    const QPoint places[] = {{1234, 567}, {3, 998}, {1599, 0}};
    for (const QPoint& at : places) {
        ASSERT_TRUE(SetCursorPos(at.x(), at.y()));
        POINT system{};
        ASSERT_TRUE(GetCursorPos(&system));
        // The display may clip the position; the picker must agree with the system anyway.
        EXPECT_EQ(CursorInScreenPixels(), QPoint(system.x, system.y));
        EXPECT_EQ(CursorInScreenPixels(), at);
    }
}

}  // namespace
}  // namespace korvane
