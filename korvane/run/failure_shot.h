#pragma once

// The picture of a window whose worker stopped abnormally: the plug-in's capture of the game
// area, saved under "error_shots/" of the working directory with the date, time and window
// number in its name; the 50 newest are kept. The log names the file, or says why there is
// none; nothing here throws, so the stop's own report always follows.
//
//   SaveFailureShot(dm, index);  // "error_shots/2026-12-16 10-11-12 窗口0.bmp"

#include <cstddef>
#include <string>

#include "tool/dm/dmsoft.h"
#include "tool/errors.h"

namespace korvane {

inline constexpr const char* kFailureShotFolder = "error_shots";
inline constexpr std::size_t kFailureShotsKept = 50;

// Returns the file saved (UTF-8, relative to the working directory) or why there is none;
// either way the log has a line on it. The capture makes a control check, so the caller
// closes the object's control queue first: a tap of Pause then cannot hold the stop.
Result<std::string> SaveFailureShot(Dmsoft& dm, int window);

// Whether a file name is one of the pictures above (the folder's other files are left alone).
bool IsFailureShotName(const std::string& name);

}  // namespace korvane
