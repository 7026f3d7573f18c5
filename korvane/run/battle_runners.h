#pragma once

// The HP test and the world-boss runners, on the runner frame: one worker per window.
//
//   HpTest(objects, mainWindow);      // one information dialog per window: "窗口0", "12345"
//   WorldBoss(objects, mainWindow);   // two fights per window, 5 s apart
//
// Called on the run thread; both return when every worker (and every timer of a shot) has
// ended.

#include "run/runner.h"
#include "task/dialogs.h"

namespace korvane {

void HpTest(const DmList& objects, Dialogs& mainWindow);
void WorldBoss(const DmList& objects, Dialogs& mainWindow);

}  // namespace korvane
