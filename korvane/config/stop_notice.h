#pragma once

#include <string>

namespace korvane::config {

// A failure that ends the program, shown where the player sees it. A window program started
// from Explorer has no console: what it prints goes nowhere, so on Windows, when standard
// error is neither a console, a file nor a pipe, the text is shown in a message box (owner
// none, title "QVR") and this returns when the box is closed. Elsewhere, and wherever the
// printed text is seen, it does nothing.
//
// With QVR_STOP_NOTICE_RECORD naming a file, the box's title and text are appended to it, one
// line each, instead of being shown: what a test reads.
void ShowStopNotice(const std::string& text);

}  // namespace korvane::config
