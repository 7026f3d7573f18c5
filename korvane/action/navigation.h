#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tool/errors.h"
#include "tool/tool.h"

namespace korvane {

// A step run on every poll of a wait (a click that moves the screen along).
using WaitStep = std::function<void()>;

// Returns as soon as the picture is in the rectangle; the steps run after every miss.
// No time limit: only an abort of the worker ends a wait whose picture never comes. After
// every 60 s of waiting the log (not standard output) says "仍在等待 背包内.bmp (60 秒)".
// The same holds for the wait below.
void WaitPictrue(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 const std::string& picture, double sim, std::chrono::milliseconds interval,
                 const std::vector<WaitStep>& steps = {});

// Returns as soon as the picture has gone. The steps run before every check, so a step
// that presses a dialog's button is pressed at least once.
void WaitPictrueDisappear(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                          std::int32_t y2, const std::string& picture, double sim,
                          std::chrono::milliseconds interval, const std::vector<WaitStep>& steps = {});

// Closes panels, lowest close button first, until none is visible. Stops the task with
// "回到主界面失败" after the eleventh close button.
void BackToMainPage(Tool& tool);

// From any screen into the guild club.
void goToClub(Tool& tool);

// Opens the bag; expects a screen where the bag button is live.
void ClickBag(Tool& tool);

// Full paths (folder + "\" + entry) of every entry of the folder, sorted by byte value.
// A listing error stops the task with its text.
std::vector<std::string> readDir(const std::string& folder);

// The item name of a picture path: the file name without its extension.
std::string getPropName(const std::string& path);

// Start-up tables of the jewelry pictures and their item names; read-only once filled.
extern std::vector<std::string> jewelryPictures;
extern std::vector<std::string> jewelryNames;

// Fills the jewelry tables from "resources\mail\首饰". Called once at start-up, before any
// window is bound; the error is the folder's, and start-up fails with it.
Status InitJewelryTables();

// Items mailed in the current run, by name. Every read-modify-write holds sentTallyLock.
extern std::map<std::string, std::int64_t> sentTally;
extern std::mutex sentTallyLock;

}  // namespace korvane
