#pragma once

#include <QWidget>

namespace korvane {

// The thank-you window shown after every run: an ordinary window (closing it does not end
// the program) with the support picture at its natural size. Prints the picture's bounds.
QWidget* ShowThanksWindow();

}  // namespace korvane
