#pragma once

// The runner frame: one worker thread per bound window, each loading its task's OCR
// dictionaries into fixed slots of its object and running the task's action. A worker that
// stops abnormally is reported in an error dialog over the main window; the other windows go
// on, and the runner returns once every worker has ended (dialogs included).
//
//   Card(objects, mainWindow, 80, true);     // the card task on every object given
//   LiveWorkerNames();                       // e.g. {"Card worker 0, window 1234"}
//
// Called on the run thread. Abort ends a worker at its next automation call or sleep and is
// never reported. No exception leaves a worker thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "task/dialogs.h"
#include "tool/dm/dmsoft.h"

namespace korvane {

using DmList = std::vector<std::shared_ptr<Dmsoft>>;

// The dictionary files, relative to the working directory, and the slot each is loaded into.
// The texts go to the plug-in exactly as written (slot 1 uses "/", the others "\").
struct DictFile {
    std::int32_t slot;
    const char* file;
};
inline constexpr DictFile kDictFiles[] = {
    {0, "op-0.4.2\\tess_model\\风力字库.txt"},
    {1, "op-0.4.2/tess_model/角度1.txt"},
    {2, "op-0.4.2\\tess_model\\通用字库.txt"},
    {3, "op-0.4.2\\tess_model\\血量字库.txt"},
    {4, "op-0.4.2\\tess_model\\面板血量字库.txt"},
    {5, "op-0.4.2\\tess_model\\洗点字库.txt"},
};
// The file of a slot 0 to 5.
const char* DictFileOf(std::int32_t slot);

// What every worker of one runner does.
struct WorkerPlan {
    std::string task;                 // names the workers in LiveWorkerNames()
    std::string title;                // the task as the user knows it ("开卡洗点"), for the board
    std::vector<std::int32_t> slots;  // dictionaries to load, ascending
    bool release = false;             // let go of the object when the worker ends
    // The task body; index is the object's position in the list.
    std::function<void(Dmsoft& dm, std::size_t index)> body;
    // Shows a stop; by default an error dialog over the main window with the reason.
    std::function<void(const std::string& reason, Dialogs& mainWindow)> report;
    // Report before the worker counts as ended (the loot runner's order).
    bool reportFirst = false;
};

// Starts one worker per object, in list order, and waits for all of them. No objects: returns
// at once. The clean-up of a worker runs on every way out, in this order: its control queue
// closed, the failure picture of an abnormal stop, release (when the plan says so), no longer
// counted as live, report of an abnormal stop, its row on the board finished.
//
// The board (worker_board.h) is cleared first and gets one row per worker: paused and resumed
// as its control check takes the values, its printed lines, and how it ended: 已结束, 已中止
// (Abort), or 出错 with the text of its error dialog.
void RunWorkers(const DmList& objects, Dialogs& mainWindow, const WorkerPlan& plan);

// The card runner: loads slots 2 and 5, then AutoCard(target, slow). Each object is released
// when its worker ends. The dispatcher passes only the first bound object.
void Card(const DmList& objects, Dialogs& mainWindow, std::int64_t target, bool slow);

// The workers running now, in the order they started: task, position and window handle.
// For the error log; safe from any thread.
std::vector<std::string> LiveWorkerNames();

}  // namespace korvane
