#include "run/dispatcher.h"

#include <array>
#include <map>
#include <mutex>
#include <string_view>

#include "action/console.h"
#include "action/navigation.h"
#include "run/battle_runners.h"
#include "run/error_log.h"
#include "run/jewelry_runner.h"
#include "run/mail_runner.h"
#include "run/run_tick.h"
#include "run/unlock_runner.h"
#include "run/worker_board.h"
#include "task/settings.h"
#include "tool/diag_log.h"

namespace korvane {

namespace {

constexpr std::array<std::string_view, 8> kTaskNames = {
    "软件说明", "开卡洗点",     "首饰邮寄", "副本邮寄",
    "解锁二级", "血量识别测试", "世界boss", "通用配置",
};

std::string& currentTabText() {
    static std::string tab;
    return tab;
}

bool cardRow(const DmList& objects, Dialogs& mainWindow) {
    auto target = parseInt32(taskSettings().cardTarget.Get());
    if (!target) {
        mainWindow.ShowError("卡牌数量格式错误: " + target.error().text);
        return false;
    }
    if (objects.empty() || !objects.front()) StopAbnormally("没有绑定的游戏窗口，无法开卡洗点");
    // The other windows get no worker: values sent to them are cancelled at once instead of
    // waiting for the end of the run.
    for (std::size_t i = 1; i < objects.size(); ++i)
        if (objects[i]) objects[i]->StateChan.Close();
    Card(DmList{objects.front()}, mainWindow, *target, true);
    return true;
}

void reportFault(const std::string& reason, const StopSnapshot* snapshot, Dialogs& mainWindow) {
    WriteErrorLog(reason, snapshot);
    mainWindow.ShowError("运行异常: " + reason);
}

struct Table {
    std::mutex mutex;
    std::map<std::string, TaskRow, std::less<>> rows;

    Table() {
        rows["软件说明"] = [](const DmList&, Dialogs&) { return true; };
        rows["开卡洗点"] = cardRow;
        rows["解锁二级"] = UnlockRow;
        rows["副本邮寄"] = GameMailRow;
        rows["血量识别测试"] = [](const DmList& objects, Dialogs& mainWindow) {
            HpTest(objects, mainWindow);
            return true;
        };
        rows["世界boss"] = [](const DmList& objects, Dialogs& mainWindow) {
            WorldBoss(objects, mainWindow);
            return true;
        };
        rows["首饰邮寄"] = JewelryMailRow;
    }
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

std::string currentTab() {
    std::lock_guard lock(settingsLock());
    return currentTabText();
}

void setCurrentTab(const std::string& name) {
    {
        std::lock_guard lock(settingsLock());
        currentTabText() = name;
    }
    bool known = false;
    for (std::string_view task : kTaskNames) known = known || task == name;
    if (!known) StopAbnormally("unknown tab");
    PrintLine(name);
}

void onRun(const DmList& objects, Dialogs& mainWindow) {
    onRun(objects, mainWindow, mainWindow);
}

void onRun(const DmList& objects, Dialogs& mainWindow, Dialogs& settingsNotices) {
    InstallStackCapture();
    StackDumpEntry dumpEntry("run thread");
    // Every sleep of the run, not only the shot's, wakes on the fine tick.
    RunTimerTick tick;
    if (const std::string note = PluginLoadNote(); !note.empty()) DiagLog().info("{}", note);
    // The last run's rows go now, also when this one ends before any worker starts.
    Board().Clear();
    try {
        save(settingsNotices);
        {
            std::lock_guard lock(sentTallyLock);
            sentTally = {};
        }
        const std::string tab = currentTab();
        TaskRow row;
        {
            auto& t = table();
            std::lock_guard lock(t.mutex);
            if (auto found = t.rows.find(tab); found != t.rows.end()) row = found->second;
        }
        if (!row) StopAbnormally("unknown tab");
        if (!row(objects, mainWindow)) return;
        PrintLine("done");
    } catch (...) {
        ReportRunFault(std::current_exception(), mainWindow);
    }
}

void ReportRunFault(std::exception_ptr fault, Dialogs& mainWindow) {
    if (!fault) return;
    try {
        std::rethrow_exception(fault);
    } catch (const AbnormalStop& stop) {
        reportFault(stop.what(), stop.snapshot().get(), mainWindow);
    } catch (const WorkerEnded&) {
        // Only workers are aborted; should the run thread ever be, it ends quietly too.
    } catch (const std::exception& failure) {
        reportFault(failure.what(), nullptr, mainWindow);
    } catch (...) {
        reportFault("unknown failure", nullptr, mainWindow);
    }
}

void setTaskRow(const std::string& name, TaskRow row) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.rows[name] = std::move(row);
}

}  // namespace korvane
