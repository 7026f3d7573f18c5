#pragma once

// The small operations a turn of a fight is made of: reading and turning the aiming angle,
// walking, item keys, the shot itself with its item moment, recognising the own turn and the
// own marker on the small map, and clearing a game room's item slots.
//
//   AngleTo(dm, 35);
//   ShootWithProps(dm, 66, "12");   // space held 2663.1 ms, 1 and 2 pressed at 2530.1 ms
//   Sleep(3000);                    // the timers of the shot are not waited for
//
// Errors of key, click and search calls are not looked at; an automation call that stops
// the task passes through.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "tool/dm/dmsoft.h"
#include "tool/point.h"

namespace korvane {

// The item picker of a game room: each item's button.
extern const std::map<std::string, Point> propSlots;

// The aiming angle from the read-out; 15 when the text is no decimal integer. A failed
// dictionary selection or recognition stops the task.
std::int32_t Angle(Dmsoft& dm);

// One tap of "up" (n > 0) or "down" (n < 0) per unit.
void AngleAdd(Dmsoft& dm, std::int32_t n);

// Turns to `target`, then reads again and corrects what the first pass left.
void AngleTo(Dmsoft& dm, std::int32_t target);

// Turns to face the way of n and walks |n| ms; negative is left. Sets Role.Dir.
void Move(Dmsoft& dm, std::int32_t n);

// Presses every character of `keys` (characters, not bytes), then releases them in order.
void AddProps(Dmsoft& dm, const std::string& keys);

// The shot's hold time: force x 40.35 ms, exactly.
constexpr std::chrono::nanoseconds ShotHold(std::int32_t force) {
    return std::chrono::nanoseconds(std::int64_t{force} * 40'350'000);
}
// When the item keys are pressed, counted from the start of the shot: 133 ms before the
// release, but never sooner than 30 ms (then at 100 ms).
constexpr std::chrono::nanoseconds ItemMoment(std::int32_t force) {
    const auto moment = ShotHold(force) - std::chrono::milliseconds(133);
    return moment < std::chrono::milliseconds(30)
               ? std::chrono::nanoseconds(std::chrono::milliseconds(100))
               : moment;
}

// Holds the space bar for ShotHold(force) while a timer presses `keys` at ItemMoment(force)
// and another, 10 ms after the space bar goes down, turns to `angle` when given. Returns at
// the release; the timers run on.
void ShootWithProps(Dmsoft& dm, std::int32_t force, const std::string& keys,
                    std::optional<std::int32_t> angle = std::nullopt);

// The own marker on the small map: its position (+2, +12) and true, stored in Role.Pos; or
// (0, 0, false), leaving Role.Pos alone.
std::tuple<std::int32_t, std::int32_t, bool> FindSelfActivePos(Dmsoft& dm);

// The pass button, the item bar and the own marker are all showing.
bool MyRound(Dmsoft& dm);

// Three passes over the room's three item slots, each clicked once a pass.
void clearProps(Dmsoft& dm);

}  // namespace korvane
