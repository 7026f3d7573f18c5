#pragma once

// A screen with panels that each carry a close button ("resources/close.bmp"). Clicking a
// button closes its panel; the OCR line at the top reads how many panels are still open
// ("剩余3", with the general dictionary "通用字库.txt"). Proves picture search, clicks and
// OCR end to end, and shows how a screen file is written.

#include <vector>

#include "simgame.h"

namespace simgame {

inline constexpr const char* ClosePicture = "resources/close.bmp";
// Where the count is read: Ocr over this rectangle.
inline constexpr Rect CloseCountArea{400, 10, 600, 40};

// Close buttons at the given positions (top left corners of 20 x 20 buttons).
Screen CloseButtonsScreen(std::vector<Pos> buttons = {{300, 200}, {600, 150}, {800, 400}});

}  // namespace simgame
