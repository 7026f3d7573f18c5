#include "action/navigation.h"

#include <algorithm>
#include <utility>

#include "action/console.h"
#include "action/paths.h"
#include "tool/clock.h"

namespace korvane {

using std::chrono::milliseconds;

std::vector<std::string> jewelryPictures;
std::vector<std::string> jewelryNames;
std::map<std::string, std::int64_t> sentTally;
std::mutex sentTallyLock;

namespace {

// Tells the log, once a minute, what a long wait is still waiting for: a picture that never
// comes (a player's own picture that does not match) would otherwise wait without a word.
class WaitNotice {
  public:
    explicit WaitNotice(const std::string& picture)
        : picture_(picture), start_(CurrentClock().Now()) {}

    void Poll() {
        const auto waited = CurrentClock().Now() - start_;
        if (waited < next_) return;
        auto reached = next_;
        while (next_ <= waited) reached = std::exchange(next_, next_ + kEvery);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(reached).count();
        const auto cut = picture_.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? picture_ : picture_.substr(cut + 1);
        LogNote("仍在等待 " + name + " (" + std::to_string(seconds) + " 秒)");
    }

  private:
    static constexpr Clock::Duration kEvery = std::chrono::seconds(60);
    const std::string& picture_;
    const Clock::Duration start_;
    Clock::Duration next_ = kEvery;
};

}  // namespace

void WaitPictrue(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 const std::string& picture, double sim, milliseconds interval,
                 const std::vector<WaitStep>& steps) {
    WaitNotice notice(picture);
    while (!tool.IsPicExist(x1, y1, x2, y2, picture, sim)) {
        for (const auto& step : steps) step();
        Sleep(interval.count());
        notice.Poll();
    }
}

void WaitPictrueDisappear(Tool& tool, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                          std::int32_t y2, const std::string& picture, double sim,
                          milliseconds interval, const std::vector<WaitStep>& steps) {
    WaitNotice notice(picture);
    for (;;) {
        for (const auto& step : steps) step();
        if (!tool.IsPicExist(x1, y1, x2, y2, picture, sim)) return;
        Sleep(interval.count());
        notice.Poll();
    }
}

void BackToMainPage(Tool& tool) {
    (void)tool.UseDict(2);
    (void)tool.MoveAndLeftClick(998, 128);
    Sleep(200);
    for (int passes = 0;;) {
        std::vector<Point> buttons = tool.FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0);
        std::vector<Point> more = tool.FindPicEx(0, 0, 1000, 600, "resources/close1.bmp", "101010", 0.9, 0);
        if (buttons.empty() && more.empty()) return;
        buttons.insert(buttons.end(), more.begin(), more.end());
        // The lowest button first: dialogs sit below the panels that opened them.
        std::stable_sort(buttons.begin(), buttons.end(), [](const Point& a, const Point& b) { return a.Y > b.Y; });
        PrintLine(FormatPoints(buttons));

        (void)tool.MoveAndLeftClick(buttons.front().X, buttons.front().Y);
        Sleep(200);
        if (tool.IsPicExist(358, 235, 642, 264, "resources/无法删除.bmp", 0.8)) {
            PrintLine("无法删除");
            (void)tool.MoveAndLeftClick(575, 340);
            Sleep(300);
            (void)tool.MoveAndLeftClick(835, 56);
            PrintLine("背包已满");
            Sleep(200);
        } else if (!tool.FindStrEx(0, 0, 1000, 600, "邮件编辑", "013465-101010", 0.7).empty()) {
            PrintLine("取消邮件编辑");
            (void)tool.MoveAndLeftClick(435, 336);
        }
        if (++passes > 10) StopAbnormally("回到主界面失败");
    }
}

void goToClub(Tool& tool) {
    BackToMainPage(tool);
    (void)tool.MoveAndLeftClick(914, 563);
    Sleep(150);
    (void)tool.MoveAndLeftClick(790, 420);
    Sleep(500);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources\\公会俱乐部内.bmp", 0.9, milliseconds(500));
}

void ClickBag(Tool& tool) {
    (void)tool.MoveAndLeftClick(644, 567);
    WaitPictrue(tool, 0, 0, 1000, 600, "resources/背包内.bmp", 0.9, milliseconds(100));
}

std::vector<std::string> readDir(const std::string& folder) {
    auto entries = ListFolder(folder);
    if (!entries) StopAbnormally(entries.error());
    std::vector<std::string> paths;
    paths.reserve(entries->size());
    for (const DirEntry& entry : *entries) paths.push_back(folder + "\\" + entry.name);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string getPropName(const std::string& path) {
    auto slash = path.rfind('\\');
    if (slash == std::string::npos) slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A name without an extension keeps its whole text.
    const auto dot = path.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < start ? path.size() : dot;
    return path.substr(start, end - start);
}

Status InitJewelryTables() {
    try {
        std::vector<std::string> pictures = readDir("resources\\mail\\首饰");
        std::vector<std::string> names;
        names.reserve(pictures.size());
        for (const auto& picture : pictures) names.push_back(getPropName(picture));
        jewelryPictures = std::move(pictures);
        jewelryNames = std::move(names);
        return {};
    } catch (const AbnormalStop& stop) {
        return Fail(stop.what());
    }
}

}  // namespace korvane
