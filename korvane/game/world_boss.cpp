#include "game/world_boss.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "action/console.h"
#include "action/navigation.h"
#include "action/parse.h"
#include "action/paths.h"
#include "config/config.h"
#include "game/battle.h"
#include "game/hp.h"
#include "tool/clock.h"

namespace korvane {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kPlanPrefix = "世界boss";
constexpr std::string_view kPlanThresholdPrefix = "世界boss_";
constexpr std::size_t kRoomSlots = 3;  // z, x, c

std::vector<std::string> split(std::string_view text, char at) {
    std::vector<std::string> out;
    for (std::size_t from = 0;;) {
        const auto next = text.find(at, from);
        out.emplace_back(text.substr(
            from, next == std::string_view::npos ? std::string_view::npos : next - from));
        if (next == std::string_view::npos) return out;
        from = next + 1;
    }
}

// The text after the first ":", trimmed.
std::string valueOf(const std::string& line) {
    return std::string(TrimSpace(std::string_view(line).substr(line.find(':') + 1)));
}

std::int64_t numberOr0(std::string_view text) {
    auto n = ParseInt(text);
    return n ? *n : 0;
}

void waitScreen(Dmsoft& dm, const char* picture, double sim) {
    WaitPictrue(dm, 0, 0, 1000, 600, picture, sim, milliseconds(300));
}

// The keys of a conditional turn line for the fight HP.
std::string conditionalKeys(Dmsoft& dm, const std::string& line) {
    Sleep(100);
    const std::int32_t hp = GetHP(dm);
    PrintLine("条件道具: " + line);
    PrintLine(fmt::format("当前血量: {}", hp));
    std::string keys;
    for (const std::string& alternative : split(line, ' ')) {
        const auto comma = alternative.find(',');
        const std::string condition(TrimSpace(std::string_view(alternative).substr(0, comma)));
        keys = comma == std::string::npos
                   ? std::string()
                   : std::string(TrimSpace(std::string_view(alternative).substr(comma + 1)));
        std::string_view threshold = condition;
        if (threshold.starts_with("hp>")) threshold.remove_prefix(3);
        if (numberOr0(threshold) < hp) {
            PrintLine(condition + " " + keys);
            break;
        }
    }
    return keys;
}

}  // namespace

std::expected<PlanConfig, PlanProblem> ParsePlan(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string line : split(text, '\n')) {
        std::erase(line, '\r');
        if (const auto comment = line.find("//"); comment != std::string::npos)
            line.resize(comment);
        lines.emplace_back(TrimSpace(line));
    }

    PlanConfig plan;
    std::size_t next = 0;
    if (lines[0].find(':') != std::string::npos) {
        plan.prePurchase = valueOf(lines[0]) == "是";
        next = 1;
    }
    if (next >= lines.size()) return std::unexpected(PlanProblem{"配置文件缺少道具行", next});
    if (lines[next].find(':') != std::string::npos) {
        const std::string value = valueOf(lines[next]);
        std::string_view items = value;
        if (items.starts_with('[')) items.remove_prefix(1);
        if (items.ends_with(']')) items.remove_suffix(1);
        plan.roomProps = split(items, ' ');
        plan.itemLine = ++next;
    } else {
        plan.roomProps = {"激怒", "激怒", "血包"};
    }
    plan.turnLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end());
    return plan;
}

std::optional<PlanProblem> RoomPropProblem(const PlanConfig& plan, std::size_t slot) {
    if (slot >= plan.roomProps.size())
        return PlanProblem{
            fmt::format("配置文件的房间道具不足三个: 只有{}个", plan.roomProps.size()),
            plan.itemLine};
    if (!propSlots.contains(plan.roomProps[slot]))
        return PlanProblem{"未知的房间道具: " + plan.roomProps[slot], plan.itemLine};
    return std::nullopt;
}

std::expected<PlanConfig, PlanProblem> CheckPlan(std::string_view text) {
    auto plan = ParsePlan(text);
    if (!plan) return plan;
    for (std::size_t slot = 0; slot < kRoomSlots; ++slot)
        if (auto problem = RoomPropProblem(*plan, slot)) return std::unexpected(*problem);
    return plan;
}

PlanConfig ParseConfig(const std::string& path) {
    std::string text;
    std::error_code ec;
    // A folder opens as a stream on some systems; it reads as nothing, like any read error.
    if (std::filesystem::is_regular_file(FsPath(path), ec)) {
        try {
            std::ifstream in(FsPath(path), std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (in.bad()) text.clear();
        } catch (const std::exception&) {
            text.clear();
        }
    }
    auto plan = ParsePlan(text);
    if (!plan) StopAbnormally(plan.error().message + ": " + path);
    return std::move(*plan);
}

std::optional<std::int64_t> PlanThreshold(std::string_view name) {
    if (!name.starts_with(kPlanPrefix)) return std::nullopt;
    if (name.starts_with(kPlanThresholdPrefix)) name.remove_prefix(kPlanThresholdPrefix.size());
    if (name.ends_with(".txt")) name.remove_suffix(4);
    return numberOr0(name);
}

Result<std::string> PlanFileFor(const std::string& folder, std::int64_t hp) {
    auto entries = ListFolder(folder);
    if (!entries) return std::unexpected(entries.error());
    std::int64_t best = -100;
    std::string chosen;
    for (const DirEntry& entry : *entries) {
        const auto n = PlanThreshold(entry.name);
        if (n && *n >= best && *n <= hp) {
            best = *n;
            chosen = entry.name;
        }
    }
    return chosen;
}

std::string ChoosePlanFile(const std::string& folder, std::int64_t hp) {
    auto chosen = PlanFileFor(folder, hp);
    if (!chosen) StopAbnormally(chosen.error());
    return std::move(*chosen);
}

PlanConfig WorldBossInitV3(Dmsoft& dm) {
    BackToMainPage(dm);
    Sleep(200);
    (void)dm.MoveAndLeftClick(914, 560);
    Sleep(300);
    (void)dm.MoveAndLeftClick(780, 384);
    waitScreen(dm, "resources\\游戏大厅.bmp", 0.8);
    Sleep(1000);
    (void)dm.MoveAndLeftClick(710, 500);
    waitScreen(dm, "resources\\邀请.bmp", 0.8);
    Sleep(1000);
    ClickBag(dm);
    Sleep(1000);

    const std::int32_t hp = GetHPBag(dm);
    PrintLine(fmt::format("面板血量: {}", hp));
    if (hp < 1000) StopAbnormally("血量识别错误, 请向作者反馈");
    BackToMainPage(dm);

    const std::string& folder = config::configDir();
    const std::string name = ChoosePlanFile(folder, hp);
    PrintLine("使用配置文件: " + name);
    PlanConfig plan = ParseConfig(folder + "/" + name);

    clearProps(dm);
    Sleep(300);
    static constexpr const char* kEmptySlots[] = {
        "resources\\房间z道具空.bmp", "resources\\房间x道具空.bmp", "resources\\房间c道具空.bmp"};
    for (std::size_t slot = 0; slot < kRoomSlots; ++slot) {
        // Stopped only here, with the earlier slots already filled.
        if (auto problem = RoomPropProblem(plan, slot)) StopAbnormally(problem->message);
        const auto button = propSlots.find(plan.roomProps[slot]);
        while (dm.IsPicExist(771, 75, 985, 176, kEmptySlots[slot], 0.8)) {
            (void)dm.MoveAndLeftClick(button->second.X, button->second.Y);
            Sleep(100);
        }
    }

    (void)dm.MoveAndLeftClick(965, 570);
    waitScreen(dm, "resources\\游戏大厅.bmp", 0.8);
    (void)dm.MoveAndLeftClick(965, 570);
    waitScreen(dm, "resources\\公会俱乐部.bmp", 0.8);
    return plan;
}

void WorldBossV3(Dmsoft& dm) {
    const PlanConfig plan = WorldBossInitV3(dm);
    BackToMainPage(dm);
    (void)dm.MoveAndLeftClick(127, 67);
    Sleep(1000);
    const auto icon =
        dm.FindPicEx(0, 0, 1000, 600, "resources\\世界boss图标.bmp", "101010", 0.7, 0);
    if (icon.empty()) StopAbnormally("找不到世界boss图标");
    (void)dm.MoveAndLeftClick(icon.front().X + 5, icon.front().Y + 5);
    waitScreen(dm, "resources\\世界boss界面.bmp", 0.8);
    if (plan.prePurchase) {
        (void)dm.MoveAndLeftClick(197, 492);
        Sleep(500);
        (void)dm.MoveAndLeftClick(501, 338);
        Sleep(500);
        if (dm.IsPicExist(0, 0, 1000, 600, "resources\\立即充值.bmp", 0.8))
            (void)dm.MoveAndLeftClick(566, 339);
    }
    Sleep(1000);
    (void)dm.MoveAndLeftClick(316, 505);

    std::size_t turn = 0;
    int idle = 0;
    for (;;) {
        (void)dm.MoveAndLeftClick(998, 128);
        if (dm.IsPicExist(0, 0, 1000, 600, "resources\\世界boss结束.bmp", 0.7)) return;
        if (!MyRound(dm)) {
            if (++idle > 20) return;
            Sleep(1000);
            continue;
        }

        if (turn == 0) Move(dm, 1);  // face right
        AngleTo(dm, 35);
        if (turn >= plan.turnLines.size())
            StopAbnormally(
                fmt::format("配置文件的回合已用完: 第{}回合, 共{}行", turn, plan.turnLines.size()));
        const std::string& line = plan.turnLines[turn];
        const std::string keys =
            line.find(',') == std::string::npos ? line : conditionalKeys(dm, line);

        std::int32_t force = 66;
        if (keys.find_first_of("ra") != std::string::npos) {
            force = 3;
        } else if (keys.find('p') != std::string::npos) {
            // Passing the turn: no shot, and the same line serves the next own turn.
            AddProps(dm, "p");
            Sleep(3000);
            idle = 0;
            continue;
        }
        ShootWithProps(dm, force, keys);
        Sleep(3000);
        idle = 0;
        ++turn;
    }
}

}  // namespace korvane
