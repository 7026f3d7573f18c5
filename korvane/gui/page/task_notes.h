#pragma once

#include <string>
#include <vector>

#include <QWidget>

namespace korvane {

// Pages with instructions only; the files they name are looked at each time the page is
// shown, so a file the user just made shows up without a restart.

// The level-2 unlock: the password file's path and whether it exists.
QWidget* UnlockPage();
// The HP-reading test.
QWidget* HpTestPage();
// The world boss: where the plan files go and the ones present.
QWidget* WorldBossPage();

// The world-boss plan files ("世界boss_" + threshold + ".txt") in a folder, by threshold.
std::vector<std::string> PlanFiles(const std::string& folder);

}  // namespace korvane
