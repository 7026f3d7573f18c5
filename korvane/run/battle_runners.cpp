#include "run/battle_runners.h"

#include <string>

#include "action/navigation.h"
#include "game/hp.h"
#include "game/timers.h"
#include "game/world_boss.h"
#include "tool/clock.h"

namespace korvane {

namespace {

// Outside a fight the reading comes from the bag's character panel.
std::int32_t hpFromTheBag(Dmsoft& dm) {
    BackToMainPage(dm);
    Sleep(100);
    ClickBag(dm);
    Sleep(500);
    return GetHPBag(dm);
}

}  // namespace

void HpTest(const DmList& objects, Dialogs& mainWindow) {
    WorkerPlan plan;
    plan.task = "HpTest";
    plan.title = "血量识别测试";
    plan.slots = {3, 4};
    plan.body = [&mainWindow](Dmsoft& dm, std::size_t index) {
        (void)dm.MoveAndLeftClick(998, 128);
        const std::int32_t hp =
            dm.IsPicExist(0, 0, 1000, 600, "resources/游戏内.bmp", 0.7) ? GetHP(dm) : hpFromTheBag(dm);
        mainWindow.ShowInformation("窗口" + std::to_string(index), std::to_string(hp));
    };
    RunWorkers(objects, mainWindow, plan);
}

void WorldBoss(const DmList& objects, Dialogs& mainWindow) {
    WorkerPlan plan;
    plan.task = "WorldBoss";
    plan.title = "世界boss";
    plan.slots = {0, 1, 2, 3, 4};
    plan.release = true;
    plan.body = [](Dmsoft& dm, std::size_t) {
        WorldBossV3(dm);
        Sleep(5000);
        WorldBossV3(dm);
    };
    RunWorkers(objects, mainWindow, plan);
    // The shots' timers use the objects; none outlives the run.
    JoinOneShots();
}

}  // namespace korvane
