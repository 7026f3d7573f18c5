#pragma once

// The program's icon, drawn without Qt so that every build (the Windows cross build has no
// Qt) makes the same picture: the Windows icon file and the window's icon.
//
//   auto pixels = DrawIcon(508);          // 508 x 508, 0xAARRGGBB, row by row from the top
//   std::string ico = IcoFile({256, 48, 32, 16});

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

inline constexpr int kIconArtSize = 508;  // the size the drawing is laid out in

std::vector<std::uint32_t> DrawIcon(int size);

// A Windows icon file holding the icon at each size (1 to 256).
std::string IcoFile(const std::vector<int>& sizes);

}  // namespace korvane
