#pragma once

// What every screen of the game client has besides its own content: the strip at the right
// edge of the game area, which takes a click on any screen without changing it (returning
// to the main page clicks it first). Screen files start each screen from GameScreen.

#include <string>

#include "simgame.h"

namespace simgame {

inline constexpr Rect EdgeStrip{994, 124, 1002, 132};

Screen GameScreen(std::string name);

}  // namespace simgame
