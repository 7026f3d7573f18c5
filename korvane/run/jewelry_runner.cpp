#include "run/jewelry_runner.h"

#include <mutex>
#include <system_error>

#include "action/console.h"
#include "action/paths.h"
#include "run/mail_runner.h"
#include "task/settings.h"
#include "tool/local_time.h"

namespace korvane {

std::string jewelryRecordPath() {
    return "收益/首饰" + FormatDateTimeForFile(LocalNow()) + ".csv";
}

void JewelryMail(const DmList& objects, const JewelryMailConf& conf, Dialogs& mainWindow) {
    std::error_code ec;
    if ((void)std::filesystem::status(FsPath("收益"), ec); ec)
        std::filesystem::create_directory(FsPath("收益"), ec);
    (void)MergeKeptIncome({});

    std::mutex totalsLock;
    IncomeTotals totals;
    WorkerPlan plan;
    plan.task = "JewelryMail";
    plan.title = "首饰邮寄";
    plan.slots = {2};
    plan.body = [&](Dmsoft& dm, std::size_t) {
        (void)dm.UseDict(2);
        const JewelryCounts counts = MailJewelry(dm, conf);
        std::lock_guard lock(totalsLock);
        for (const auto& [name, n] : counts) totals[name] += n;
    };
    RunWorkers(objects, mainWindow, plan);

    const std::string path = jewelryRecordPath();
    PrintLine("-------------首饰统计见文件-------------");
    SaveIncomeRecord(path, totals, totals, mainWindow);
}

std::shared_ptr<JewelryMailConf> genJewelryMailConf(Dialogs& mainWindow) {
    auto conf = std::make_shared<JewelryMailConf>();
    std::string badGoal;
    {
        std::lock_guard lock(settingsLock());
        TaskSettings& s = taskSettings();
        if (auto goal = parseInt32(s.jewelryGroupText); goal) {
            conf->Goal = *goal;
        } else {
            badGoal = goal.error().text;
        }
        if (badGoal.empty()) {
            const auto ticked = [&s](const std::string& name) {
                for (const Check& c : s.jewelryChecks)
                    if (c.Name == name) return c.Check;
                return false;
            };
            conf->IsSmeltingActivity = ticked("强化活动");
            const std::pair<const char*, std::int32_t> sources[] = {
                {"收取邮件", JewelryMailConf::CollectMail},
                {"邮寄公会保管箱", JewelryMailConf::GuildSafeBox},
                {"邮寄个人仓库", JewelryMailConf::PersonalWarehouse},
                {"邮寄VIP仓库", JewelryMailConf::VipWarehouse},
            };
            for (const auto& [name, bit] : sources)
                if (ticked(name)) conf->Flag |= bit;
            for (std::size_t i = 0; i < conf->SendLevel.size(); ++i)
                conf->SendLevel[i] = ticked("邮寄+" + std::to_string(i) + "首饰");
            for (std::size_t i = 0; i < conf->MeltLevel.size(); ++i)
                conf->MeltLevel[i] = ticked("熔炼+" + std::to_string(i) + "首饰");
            for (auto& row : s.jewelryItems) {
                for (ItemInput& item : row) {
                    item.Save();
                    std::string name = item.Name;
                    std::erase(name, '+');
                    conf->Props.push_back(Prop{false, item.Check, item.Value, std::move(name), 0});
                }
            }
        }
    }
    if (!badGoal.empty()) {
        mainWindow.ShowError("首饰组数格式错误: " + badGoal);
        return nullptr;
    }
    return conf;
}

bool JewelryMailRow(const DmList& objects, Dialogs& mainWindow) {
    const auto conf = genJewelryMailConf(mainWindow);
    if (!conf) return false;
    JewelryMail(objects, *conf, mainWindow);
    return true;
}

}  // namespace korvane
