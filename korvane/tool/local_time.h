#pragma once

// The computer's local date and time, for the mailbox's closed hours and the names of the
// income records. Tests pin the local time at a moment of their choice; it then runs on the
// current clock (tool/clock.h), so a virtual clock moves it too.

#include <optional>
#include <string>

namespace korvane {

struct LocalTime {
    int year = 1970, month = 1, day = 1;  // month and day from 1
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// Now, in local time.
LocalTime LocalNow();

// From here on LocalNow() is `at` plus the time the current clock has moved since this call;
// nullopt goes back to the computer's time.
void PinLocalTime(std::optional<LocalTime> at);

// "2024-05-01".
std::string FormatDate(const LocalTime& t);
// "2024-05-01 13-45-10".
std::string FormatDateTimeForFile(const LocalTime& t);

}  // namespace korvane
