#include "tool/local_time.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <mutex>

#include "tool/clock.h"

namespace korvane {

namespace {

struct Pin {
    LocalTime at;
    Clock::Duration since{};
};

std::mutex pinMutex;
std::optional<Pin> pin;

LocalTime computerNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime plus(const LocalTime& t, Clock::Duration d) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                        std::chrono::day{static_cast<unsigned>(t.day)}};
    const sys_seconds start = day + hours{t.hour} + minutes{t.minute} + seconds{t.second};
    const sys_seconds now = start + duration_cast<seconds>(d);
    const sys_days nowDay = floor<days>(now);
    const year_month_day ymd{nowDay};
    const hh_mm_ss hms{now - nowDay};
    return {static_cast<int>(ymd.year()),
            static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day())),
            static_cast<int>(hms.hours().count()),
            static_cast<int>(hms.minutes().count()),
            static_cast<int>(hms.seconds().count())};
}

}  // namespace

LocalTime LocalNow() {
    std::optional<Pin> p;
    {
        std::lock_guard lock(pinMutex);
        p = pin;
    }
    if (!p) return computerNow();
    return plus(p->at, CurrentClock().Now() - p->since);
}

void PinLocalTime(std::optional<LocalTime> at) {
    std::lock_guard lock(pinMutex);
    if (at)
        pin = Pin{*at, CurrentClock().Now()};
    else
        pin.reset();
}

std::string FormatDate(const LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string FormatDateTimeForFile(const LocalTime& t) {
    return fmt::format("{} {:02}-{:02}-{:02}", FormatDate(t), t.hour, t.minute, t.second);
}

}  // namespace korvane
