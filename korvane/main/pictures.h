#pragma once

namespace korvane {

// True when the program's pictures (":/icon.png", ":/support.png") are built in.
bool PicturesBuiltIn();

}  // namespace korvane
