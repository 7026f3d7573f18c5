// The window picker's pointer in screen pixels, on every monitor of a layout.
#include <gtest/gtest.h>

#include <vector>

#include "gui/screen_pixels.h"

namespace korvane {
namespace {

struct LayoutCase {
    const char* fault;
    std::vector<ScreenArea> screens;
    QPoint logical;
    QPoint pixels;
};

TEST(ScreenPixels, EachScreenScalesFromItsOwnOrigin) {
    // Qt's geometry of a screen keeps its origin in pixels and divides its size by the ratio.
    const ScreenArea plain{QRect(0, 0, 1920, 1080), 1.0};
    const ScreenArea scaledRight{QRect(1920, 0, 1536, 864), 1.25};  // 1920 x 1080 at 125 %
    const ScreenArea scaledFirst{QRect(0, 0, 1280, 720), 1.5};      // 1920 x 1080 at 150 %
    const ScreenArea plainRight{QRect(1920, 0, 1920, 1080), 1.0};
    const ScreenArea left{QRect(-1920, 0, 960, 540), 2.0};          // 1920 x 1080 at 200 %
    const ScreenArea below{QRect(0, 1080, 1280, 720), 1.5};
    const LayoutCase cases[] = {
        {"one_plain_screen_is_unchanged", {plain}, {700, 300}, {700, 300}},
        {"second_screen_scaled_from_its_origin_not_from_zero", {plain, scaledRight}, {1984, 100}, {2000, 125}},
        {"second_screen_origin_itself", {plain, scaledRight}, {1920, 0}, {1920, 0}},
        {"first_screen_scaled_second_plain", {scaledFirst, plainRight}, {100, 100}, {150, 150}},
        {"plain_screen_beside_a_scaled_one_is_not_scaled", {scaledFirst, plainRight}, {2020, 50}, {2020, 50}},
        {"screen_left_of_the_first_scales_towards_its_left_edge", {plain, left}, {-1900, 10}, {-1880, 20}},
        {"screen_below_the_first", {plain, below}, {10, 1180}, {15, 1230}},
        {"fractions_round_to_the_nearest_pixel", {plain, scaledRight}, {1921, 1}, {1921, 1}},
        {"fractions_round_up_from_a_half", {plain, scaledRight}, {1922, 2}, {1923, 3}},
        {"outside_every_screen_is_unscaled", {plain, scaledRight}, {5000, 5000}, {5000, 5000}},
        {"no_screens_at_all", {}, {12, 34}, {12, 34}},
    };
    for (const LayoutCase& c : cases) EXPECT_EQ(ToScreenPixels(c.logical, c.screens), c.pixels) << c.fault;
}

}  // namespace
}  // namespace korvane
