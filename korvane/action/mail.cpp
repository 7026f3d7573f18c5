#include "action/mail.h"

#include <fmt/format.h>

#include <charconv>

#include "action/console.h"
#include "action/paths.h"
#include "tool/clock.h"
#include "tool/local_time.h"

namespace korvane {

namespace {

void click(Tool& tool, std::int32_t x, std::int32_t y) {
    (void)tool.MoveAndLeftClick(x, y);
}

// Presses the quantity dialog's "move"; its text is drawn in one of two colour sets.
void pressMove(Tool& tool) {
    Sleep(200);
    auto hits = tool.FindStrEx(0, 0, 1000, 600, "move", "ffffff-101010", 0.8);
    const char* said = "点击移动";
    if (hits.empty()) {
        hits = tool.FindStrEx(0, 0, 1000, 600, "move", "5e351e-202020|9a7537-101010", 0.8);
        said = "点击移动1";
    }
    if (hits.empty()) return;
    PrintLine(said);
    click(tool, hits.front().X + 45, hits.front().Y + 10);
    Sleep(333);
}

}  // namespace

int addAttachAndSend(Tool& tool, Point item, const std::string& to, const std::string& fallback,
                     std::int32_t price, bool needMove) {
    const std::string& recipient = to.empty() ? fallback : to;
    // The field takes the typed name only after being double-clicked twice.
    tool.MoveAndLeftDoubleClick(178, 94);
    tool.MoveAndLeftDoubleClick(178, 94);
    Sleep(166);
    (void)tool.SendString(tool.GetHwnd(), recipient);
    Sleep(366);
    click(tool, item.X, item.Y);
    Sleep(200);
    if (needMove) pressMove(tool);
    click(tool, 112, 459);
    Sleep(166);
    if (price > 0) {
        click(tool, 337, 442);
        (void)tool.SendString(tool.GetHwnd(), fmt::format("{}", price));
        Sleep(366);
    }
    int sent = 0;
    if (tool.IsPicExist(70, 106, 231, 127, "resources/mail/主题为空.bmp", 0.9)) {
        PrintLine("绑定的没放上去");
    } else {
        sent = GetSendNum(tool);
        click(tool, 113, 529);
        Sleep(166);
    }
    Sleep(300);
    return sent;
}

int GetSendNum(Tool& tool) {
    if (tool.IsPicExist(60, 415, 145, 503, "resources/mail/没有附件.bmp", 0.8)) {
        PrintLine("没有附件");
        return 0;
    }
    (void)tool.UseDict(2);
    const std::string text = tool.Ocr(86, 463, 118, 476, "000000-101010", 0.8).value_or("");
    // The plug-in writes into folders that exist; nothing else makes this one.
    (void)MakeFolder("tmp");
    (void)tool.Capture(86, 463, 118, 476, "tmp/num.bmp");
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    if (digits.starts_with('+')) digits.erase(0, 1);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 1;
    return n;
}

int 收邮件(Tool& tool) {
    for (;;) {
        click(tool, 704, 568);
        Sleep(300);
        click(tool, 182, 474);
        Sleep(300);
        click(tool, 344, 474);
        Sleep(300);
        click(tool, 264, 474);
        Sleep(600);
        if (tool.IsPicExist(358, 235, 642, 264, "resources/无法删除.bmp", 0.8)) {
            PrintLine("无法删除");
            click(tool, 575, 340);
            Sleep(300);
            click(tool, 835, 56);
            PrintLine("背包已满");
            Sleep(300);
            return 1;
        }
        PrintLine("背包未满");
        if (tool.IsPicExist(0, 0, 1000, 600, "resources/没有邮件.bmp", 0.9)) {
            PrintLine("没有邮件");
            click(tool, 835, 56);
            Sleep(300);
            return 2;
        }
    }
}

bool mailboxClosed() {
    const int hour = LocalNow().hour;
    return hour == 3 || hour == 4;
}

}  // namespace korvane
