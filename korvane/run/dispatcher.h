#pragma once

// The task dispatcher: the current tab names the task, and a run hands the bound objects to
// that task's runner. Qt-free; the main window calls it.
//
//   setCurrentTab("开卡洗点");                 // interface thread, on tab selection
//   onRun(runObjects, mainWindow);              // run thread, after binding; blocks until
//                                               // the runner's workers have ended
//   LiveWorkerNames();                          // runner.h: workers still running
//
// onRun never throws: a fault during the dispatch (an abnormal stop on the run thread, a
// card task without a window, a tab without a row) writes "error_log.txt", shows
// "运行异常: <reason>" over the main window and returns normally. The card task hands only
// the first object to its runner and closes the control queues of the others.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run/runner.h"
#include "task/dialogs.h"
#include "tool/dm/dmsoft.h"

namespace korvane {

// The caption of the tab selected last; empty until the main window sets its first tab.
// Read under settingsLock() (taken here).
std::string currentTab();

// Makes name the current tab and prints it. A name that is not one of the eight task names
// ("软件说明", "开卡洗点", "首饰邮寄", "副本邮寄", "解锁二级", "血量识别测试", "世界boss",
// "通用配置") is a fault: the tab is set, then the call stops abnormally with "unknown tab".
// The main window never offers such a name.
void setCurrentTab(const std::string& name);

// One dispatch: hold the 1 ms timer tick for the whole of it (run_tick.h), save() the
// settings, empty sentTally, run the current tab's task, print "done". Returns when the runner has returned, or at once after a reported failure.
// objects may be empty. What saving the settings finds wrong goes to `settingsNotices`
// (the main window by default): it does not stop the run.
void onRun(const DmList& objects, Dialogs& mainWindow);
void onRun(const DmList& objects, Dialogs& mainWindow, Dialogs& settingsNotices);

// The fault guard of onRun, for the run thread's failures outside it (window discovery,
// creating and binding the objects): writes "error_log.txt" and shows "运行异常: <reason>".
// An abort (WorkerEnded) is not a fault and shows nothing.
void ReportRunFault(std::exception_ptr fault, Dialogs& mainWindow);

// A row of the dispatch table: what a run does for one task name. Returns false after a
// failure it has shown itself (the run then ends without "done"); throws AbnormalStop for a
// fault, which onRun reports.
using TaskRow = std::function<bool(const DmList& objects, Dialogs& mainWindow)>;

// Installs the row for one of the task names above (the mail, unlock, HP-test and world-boss
// tasks bring theirs with their runners). Until then their runs fail with a clear text.
// Call at start-up, before the first run.
void setTaskRow(const std::string& name, TaskRow row);

}  // namespace korvane
