#pragma once

// The jewelry task: MailJewelry on every bound window at once with one shared record, then
// the run's record under "收益" in the working directory, "首饰" + the local date and time +
// ".csv", listing every jewelry name the finished windows returned, sorted by name.
//
//   if (auto conf = genJewelryMailConf(mainWindow)) JewelryMail(objects, *conf, mainWindow);
//   JewelryMailRow(objects, mainWindow);       // the same, as the dispatch row
//
// A worker's stop is shown in an error dialog with its reason; the others go on and the
// record is still written, also after an abort.

#include <memory>
#include <string>

#include "action/jewelry.h"
#include "run/runner.h"
#include "task/dialogs.h"

namespace korvane {

// "收益/首饰2024-05-01 13-45-10.csv" for now.
std::string jewelryRecordPath();

void JewelryMail(const DmList& objects, const JewelryMailConf& conf, Dialogs& mainWindow);

// The jewelry record from the task settings, with a new shared count at 0. A group count
// that is no integer shows "首饰组数格式错误: <reason>" and gives none.
std::shared_ptr<JewelryMailConf> genJewelryMailConf(Dialogs& mainWindow);

// genJewelryMailConf, then JewelryMail when it gave a record.
bool JewelryMailRow(const DmList& objects, Dialogs& mainWindow);

}  // namespace korvane
