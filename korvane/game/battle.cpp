#include "game/battle.h"

#include "action/parse.h"
#include "game/timers.h"
#include "tool/clock.h"

namespace korvane {

const std::map<std::string, Point> propSlots = {
    {"血包", {805, 231}}, {"群血", {857, 231}}, {"引导", {909, 231}}, {"激怒", {961, 231}},
    {"隐身", {805, 285}}, {"群隐", {857, 285}}, {"飞机", {909, 285}}, {"冰", {961, 285}},
};

namespace {

void tap(Dmsoft& dm, const std::string& key) {
    (void)dm.KeyDownChar(key);
    Sleep(1);
    (void)dm.KeyUpChar(key);
}

// The characters of a UTF-8 text, each as a text of its own.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t n = lead < 0x80         ? 1
                        : lead >> 5 == 0x6  ? 2
                        : lead >> 4 == 0xe  ? 3
                        : lead >> 3 == 0x1e ? 4
                                            : 1;
        if (i + n > text.size()) n = text.size() - i;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::int32_t Angle(Dmsoft& dm) {
    if (auto used = dm.UseDict(1); !used) StopAbnormally(used.error());
    auto text = dm.Ocr(28, 557, 66, 579, "000000-000000", 0.95);
    if (!text) StopAbnormally(text.error());
    auto angle = ParseInt32(*text);
    return angle ? *angle : 15;
}

void AngleAdd(Dmsoft& dm, std::int32_t n) {
    if (n == 0) return;
    const std::string key = n > 0 ? "up" : "down";
    const std::int64_t taps = n > 0 ? std::int64_t{n} : -std::int64_t{n};
    for (std::int64_t i = 0; i < taps; ++i) tap(dm, key);
}

void AngleTo(Dmsoft& dm, std::int32_t target) {
    AngleAdd(dm, target - Angle(dm));
    Sleep(100);
    AngleAdd(dm, target - Angle(dm));
}

void Move(Dmsoft& dm, std::int32_t n) {
    if (n == 0) return;
    const std::string key = n > 0 ? "right" : "left";
    tap(dm, key);  // turns the character that way
    Sleep(100);
    (void)dm.KeyDownChar(key);
    Sleep(n > 0 ? std::int64_t{n} : -std::int64_t{n});
    (void)dm.KeyUpChar(key);
    dm.Role.Dir = key == "left" ? -1 : 1;
}

void AddProps(Dmsoft& dm, const std::string& keys) {
    const auto chars = characters(keys);
    for (const auto& c : chars) {
        (void)dm.KeyDownChar(c);
        Sleep(1);
    }
    for (const auto& c : chars) {
        (void)dm.KeyUpChar(c);
        Sleep(1);
    }
}

void ShootWithProps(Dmsoft& dm, std::int32_t force, const std::string& keys,
                    std::optional<std::int32_t> angle) {
    const auto hold = ShotHold(force);
    StartOneShot(ItemMoment(force), [&dm, keys] { AddProps(dm, keys); });
    (void)dm.KeyDownChar("space");
    // The hold counts from the moment the space bar is down.
    const auto down = CurrentClock().Now();
    StartOneShot(std::chrono::milliseconds(10), [&dm, angle] {
        if (angle) AngleTo(dm, *angle);
    });
    SleepUntilTime(down + hold);
    (void)dm.KeyUpChar("space");
}

std::tuple<std::int32_t, std::int32_t, bool> FindSelfActivePos(Dmsoft& dm) {
    auto found = dm.FindPicEx(750, 20, 1000, 155, "resources/三角.bmp", "101010", 0.9, 0);
    if (found.empty())
        found = dm.FindPicEx(750, 20, 1000, 155, "resources/三角2.bmp", "101010", 0.9, 0);
    if (found.empty()) return {0, 0, false};
    const Point at{found.front().X + 2, found.front().Y + 12};
    dm.Role.Pos = at;
    return {at.X, at.Y, true};
}

bool MyRound(Dmsoft& dm) {
    return dm.IsPicExist(0, 0, 1000, 600, "resources/pass.bmp", 0.6) &&
           dm.IsPicExist(0, 0, 1000, 600, "resources\\prop6.bmp", 0.8) &&
           std::get<2>(FindSelfActivePos(dm));
}

void clearProps(Dmsoft& dm) {
    for (int pass = 0; pass < 3; ++pass)
        for (const std::int32_t x : {812, 884, 956}) (void)dm.MoveAndLeftClick(x, 141);
}

}  // namespace korvane
