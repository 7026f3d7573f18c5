#include "action/card.h"

#include <mutex>
#include <random>

#include <fmt/format.h>

#include "action/console.h"
#include "action/navigation.h"
#include "action/parse.h"
#include "action/paths.h"
#include "tool/clock.h"

namespace korvane {

using std::chrono::milliseconds;

namespace {

struct RandomSource {
    std::mutex mutex;
    std::mt19937_64 engine{std::random_device{}()};
};

RandomSource& randomSource() {
    static RandomSource source;
    return source;
}

void click(Tool& tool, std::int32_t x, std::int32_t y) { (void)tool.MoveAndLeftClick(x, y); }

bool upgrade(Tool& tool) {
    PrintLine("升级");
    for (;;) {
        click(tool, 500, 450);
        if (CardRandom() >= 0.2) continue;
        if (tool.IsPicExist(0, 0, 1000, 600, "resources/卡牌满级.bmp", 0.9)) break;
        const std::int32_t n = getCardNum(tool);
        PrintLine(fmt::format("{}", n));
        if (n < 0) {
            Sleep(3000);
            continue;
        }
        if (n < 3) break;
    }
    WaitPictrue(tool, 0, 0, 1000, 600, "resources\\套卡.bmp", 0.9, milliseconds(100),
                {[&tool] { click(tool, 652, 141); }});
    click(tool, 888, 222);
    Sleep(500);
    return false;
}

bool reroll(Tool& tool, std::int64_t target, bool slow) {
    PrintLine("洗点");
    std::int64_t old = getCardSumByPos(tool, 500, 195, 545, 348);
    if (old >= target) return true;
    for (;;) {
        click(tool, 370, 467);
        Sleep(200);
        if (slow) Sleep(3000);
        if (tool.IsPicExist(0, 0, 1000, 600, "resources/卡牌不足.bmp", 0.9)) {
            PrintLine("卡牌不足");
            WaitPictrueDisappear(tool, 0, 0, 1000, 600, "resources/卡牌不足.bmp", 0.9, milliseconds(100),
                                 {[&tool] { click(tool, 694, 251); }});
            Sleep(200);
            WaitPictrueDisappear(tool, 0, 0, 1000, 600, "resources/卡牌洗点.bmp", 0.9, milliseconds(100),
                                 {[&tool] { click(tool, 734, 126); }});
            Sleep(500);
            click(tool, 888, 222);
            Sleep(500);
            return false;
        }
        const std::int64_t now = getCardSumByPos(tool, 685, 195, 725, 348);
        PrintLine(fmt::format("旧点数: {}, 新点数: {}", old, now));
        if (now > old) {
            click(tool, 632, 467);
            Sleep(200);
            click(tool, 632, 467);
            Sleep(200);
            click(tool, 632, 467);
            Sleep(3000);
            PrintLine("好洗");
            if (now >= target) return true;
            old = now;
        }
    }
}

}  // namespace

void SeedCardRandom(std::uint64_t seed) {
    auto& source = randomSource();
    std::lock_guard lock(source.mutex);
    source.engine.seed(seed);
}

double CardRandom() {
    auto& source = randomSource();
    std::lock_guard lock(source.mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(source.engine);
}

void AutoCard(Tool& tool, std::int64_t target, bool slow) {
    PrintLine(fmt::format("目标: {}", target));
    goToClub(tool);
    ClickBag(tool);
    for (;;) {
        std::vector<Point> hits;
        for (const std::string& box : getCardFiles()) {
            hits = tool.FindPicEx(533, 151, 634, 203, box, "101010", 0.75, 0);
            if (!hits.empty()) {
                PrintLine("找到卡盒 " + FormatPoints(hits));
                break;
            }
        }
        if (hits.empty()) {
            PrintLine("没有卡盒，准备退出");
            (void)cardOperate(tool, target, slow);
            return;
        }
        openCard(tool, hits.front());
        if (cardOperate(tool, target, slow)) return;
    }
}

void openCard(Tool& tool, Point p) {
    click(tool, p.X, p.Y);
    Sleep(200);
    click(tool, 625, 190);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources\\开卡界面.bmp", 0.9, milliseconds(100));
    if (tool.IsPicExist(0, 0, 1000, 600, "resources\\连续开启未打钩.bmp", 0.9)) {
        click(tool, 641, 428);
        Sleep(100);
    }
    click(tool, 503, 415);
    Sleep(30000);
    click(tool, 641, 428);
    Sleep(800);
    click(tool, 645, 60);
}

void clickCardTab(Tool& tool) {
    click(tool, 893, 487);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources\\套卡.bmp", 0.9, milliseconds(100));
}

bool cardOperate(Tool& tool, std::int64_t target, bool slow) {
    clickCardTab(tool);
    (void)tool.MouseMoveTo(572, 210);
    Sleep(100);
    click(tool, 557, 244);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources\\升级或洗点.bmp", 0.9, milliseconds(100));
    if (!tool.FindPicEx(0, 0, 1000, 600, "resources\\卡牌升级.bmp", "101010", 0.9, 0).empty()) return upgrade(tool);
    return reroll(tool, target, slow);
}

std::int32_t getCardNum(Tool& tool) {
    (void)tool.UseDict(5);
    auto text = tool.Ocr(430, 375, 471, 394, "06f906-101010", 0.9);
    if (!text) return -1;
    auto n = ParseInt32(TrimSpace(*text));
    return n ? *n : -1;
}

std::int64_t getCardSumByPos(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    (void)tool.UseDict(5);
    auto answer = tool.Ocr(x1, y1, x2, y2, "5c000f-101010", 0.9);
    const std::string text = answer ? *answer : std::string();
    PrintLine(text);
    if (text.empty()) return 0;
    const std::string_view trimmed = TrimSpace(text);
    std::int64_t sum = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = trimmed.find(")(", from);
        std::string piece(trimmed.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        std::erase(piece, '(');
        std::erase(piece, ')');
        // Each point is a 32-bit value, so the sum cannot overflow.
        auto value = ParseInt32(piece);
        if (!value) StopAbnormally(value.error());
        sum += *value;
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    return sum;
}

std::vector<std::string> getCardFiles() {
    auto entries = ListFolder("resources/mail");
    if (!entries) StopAbnormally(entries.error());
    std::vector<std::string> files;
    for (const DirEntry& entry : *entries)
        if (!entry.isDir && entry.name.find("卡盒") != std::string::npos) files.push_back("resources/mail/" + entry.name);
    return files;
}

}  // namespace korvane
