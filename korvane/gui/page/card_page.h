#pragma once

#include <QWidget>

#include "task/bound_text.h"

namespace korvane {

// The card page: the card task's instructions and the entry for the target point total.
// The entry is bound to target both ways: every edit is written through at once, and a
// change made elsewhere shows in the entry. The text is not validated here; the
// dispatcher parses it.
QWidget* CardPage(BoundText& target);

}  // namespace korvane
