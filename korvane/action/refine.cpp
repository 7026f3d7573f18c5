#include "action/refine.h"

#include <fmt/format.h>

#include <chrono>
#include <initializer_list>
#include <mutex>

#include "action/console.h"
#include "action/mail.h"
#include "action/navigation.h"
#include "tool/clock.h"

namespace korvane {

namespace {

using std::chrono::milliseconds;

constexpr const char* kHolyStone = "resources/shengshi1.bmp";
constexpr const char* kRoundS2 = "resources/s2yuan.bmp";

std::vector<Point> findBeads(Tool& tool, std::initializer_list<const char*> pictures) {
    std::vector<Point> hits;
    for (const char* picture : pictures) {
        auto found = tool.FindPicEx(0, 0, 1000, 600, picture, "101010", 0.7, 0);
        hits.insert(hits.end(), found.begin(), found.end());
    }
    return hits;
}

std::vector<Point> holyStones(Tool& tool) {
    return tool.FindPicEx(0, 0, 1000, 600, kHolyStone, "202020", 0.8, 0);
}

// The "品" labels of the refining slots: items that still wait.
std::size_t waitingLabels(Tool& tool) {
    return tool.FindStrEx(161, 161, 444, 412, "品", "866c54-202020", 0.9).size();
}

void refinePair(Tool& tool, Point first, Point second) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        tool.MoveAndLeftDoubleClick(first.X, first.Y);
        Sleep(300);
        tool.MoveAndLeftDoubleClick(second.X, second.Y);
        Sleep(300);
        const std::size_t waiting = waitingLabels(tool);
        if (waiting <= 2) break;
        PrintLine(std::to_string(waiting));
    }

    for (int attempt = 1;; ++attempt) {
        (void)tool.MoveAndLeftClick(887, 234);
        Sleep(500);
        if (!holyStones(tool).empty()) break;
        PrintLine("未检测到圣石");
        Sleep(200);
        if (attempt == 10) StopAbnormally("圣石用完");
    }

    for (int attempt = 1; attempt <= 20; ++attempt) {
        if (waitingLabels(tool) == 0) break;
        const auto stones = holyStones(tool);
        Sleep(100);
        if (!stones.empty()) {
            PrintLine(fmt::format("圣石0位置: {}", FormatPoints({stones.front()})));
            tool.MoveAndLeftDoubleClick(stones.front().X, stones.front().Y);
            Sleep(300);
        } else {
            PrintLine("未找到圣石");
            if (attempt == 20) StopAbnormally("圣石用完");
        }
    }

    进行精炼(tool);
}

}  // namespace

void 点击物品精炼(Tool& tool) {
    (void)tool.MoveAndLeftClick(702, 124);
    Sleep(100);
}

void 进行精炼(Tool& tool) {
    (void)tool.MoveAndLeftClick(303, 468);
    Sleep(50);
    (void)tool.MoveAndLeftClick(303, 468);
    Sleep(50);
    for (int i = 0; i < 3; ++i) (void)tool.MoveAndLeftClick(303, 468);
    if (tool.IsPicExist(0, 0, 1000, 600, "resources/金币不足.bmp", 0.7)) StopAbnormally("金币不足");
    Sleep(1500);
}

std::vector<Point> FindAllS3(Tool& tool) {
    return findBeads(tool,
                     {"resources/s3fang.bmp", "resources/s3sanjiao.bmp", "resources/s3yuan.bmp"});
}

std::vector<Point> FindAllLv3(Tool& tool) {
    return findBeads(
        tool, {"resources/lv3fang.bmp", "resources/lv3sanjiao.bmp", "resources/lv3yuan.bmp"});
}

std::vector<Point> FindRedPoint(Tool& tool) {
    std::vector<Point> beads = FindAllS3(tool);
    const auto lv3 = FindAllLv3(tool);
    beads.insert(beads.end(), lv3.begin(), lv3.end());
    return beads;
}

std::vector<Point> Find蓝色垃圾(Tool& tool) {
    return findBeads(tool,
                     {"resources/s2fang.bmp", "resources/s2sanjiao.bmp", "resources/lv2fang.bmp",
                      "resources/lv2sanjiao.bmp", "resources/lv2yuan.bmp"});
}

void 精炼S2(Tool& tool, const std::string& recipient) {
    ClickBag(tool);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources/个人资料界面.bmp", 0.9, milliseconds(100));
    点击物品精炼(tool);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources/精炼界面.bmp", 0.9, milliseconds(100));

    const std::size_t stones = holyStones(tool).size();
    PrintLine(fmt::format("恢复圣石1级数量: {}", stones));
    if (stones == 0) StopAbnormally("没有恢复圣石1级");
    (void)tool.MoveAndLeftClick(887, 362);
    Sleep(300);

    const std::vector<Point> beads = FindRedPoint(tool);
    for (std::size_t i = 0; i + 1 < beads.size(); i += 2) refinePair(tool, beads[i], beads[i + 1]);

    const std::vector<Point> blues = Find蓝色垃圾(tool);
    PrintLine(fmt::format("蓝色垃圾数量: {}", blues.size()));
    for (std::size_t i = 0; i + 3 < blues.size(); i += 4) {
        for (std::size_t j = i; j < i + 4; ++j) {
            tool.MoveAndLeftDoubleClick(blues[j].X, blues[j].Y);
            Sleep(300);
        }
        进行精炼(tool);
    }

    (void)tool.MoveAndLeftClick(905, 53);
    Sleep(500);
    (void)tool.MoveAndLeftClick(887, 362);
    Sleep(300);
    const std::vector<Point> rounds = findBeads(tool, {kRoundS2});
    PrintLine(fmt::format("s2圆形数量: {}", rounds.size()));
    if (rounds.empty()) {
        (void)tool.MoveAndLeftClick(905, 53);
        Sleep(300);
        return;
    }
    PrintLine("整理s2圆形");
    整理s2圆形(tool, rounds);
    (void)tool.MoveAndLeftClick(905, 53);
    Sleep(300);
    邮寄s2圆形(tool, recipient);
}

void 整理s2圆形(Tool& tool, const std::vector<Point>& points) {
    (void)tool.MoveAndLeftClick(829, 530);
    Sleep(200);
    for (const Point& p : points) {
        (void)tool.MoveAndLeftClick(p.X, p.Y);
        Sleep(200);
        if (tool.IsPicExist(0, 0, 1000, 600, "resources/s2伤害.bmp", 0.7)) {
            PrintLine("发现s2伤害");
            (void)tool.MoveAndLeftClick(579, 361);
        } else {
            (void)tool.MoveAndLeftClick(430, 361);
        }
        Sleep(200);
    }
    (void)tool.MoveAndLeftClick(829, 530);
    Sleep(200);
}

void 邮寄s2圆形(Tool& tool, const std::string& recipient) {
    if (mailboxClosed()) {
        PrintLine("邮箱关闭, 不邮寄");
        return;
    }
    (void)tool.MoveAndLeftClick(704, 568);
    Sleep(300);
    (void)tool.MoveAndLeftClick(170, 522);
    Sleep(300);
    (void)tool.MoveAndLeftClick(887, 362);

    const std::vector<Point> rounds = findBeads(tool, {kRoundS2});
    PrintLine(fmt::format("s2伤害: {}", rounds.size()));
    for (const Point& p : rounds) {
        const int sent = addAttachAndSend(tool, p, recipient, "Merrow", 0, false);
        if (sent > 0) {
            std::lock_guard lock(sentTallyLock);
            sentTally["s2圆"] += sent;
        }
    }
    (void)tool.MoveAndLeftClick(457, 57);
    Sleep(300);
    (void)tool.MoveAndLeftClick(835, 56);
    Sleep(300);
}

}  // namespace korvane
