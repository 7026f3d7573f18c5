#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmark {

// One key of the item bar as the search sees it.
struct Item {
    char key;
    std::int64_t dValue;
    std::int64_t tili;
};

// Keys in search order.
inline constexpr std::array<Item, 8> itemTable{{{'1', 600, 110},
                                                {'2', 600, 110},
                                                {'3', 500, 110},
                                                {'4', 400, 85},
                                                {'5', 340, 80},
                                                {'6', 200, 70},
                                                {'7', 150, 55},
                                                {'8', 70, 50}}};

// d value and stamina cost of one key; 0 for anything that is not an item key.
std::int64_t dValues(char key);
std::int64_t tiliMap(char key);
// Bonus a key adds to `base` ("4" to "8"); 0 for the others.
double damageRateMap(char key);

struct RateAndTili {
    double rate;
    std::int64_t tili;
};

RateAndTili calcRateAndTili(std::string_view combination);
double calcRate(std::string_view combination);

struct MaxRate {
    double rate = 0;
    std::string props;  // characters sorted ascending
    bool operator==(const MaxRate&) const = default;
};

// The combination with the greatest multiplier within both budgets, with the tie-breaks of the
// exhaustive walk over ordered key sequences (see dfs.cpp). A negative budget gives {0, ""}.
MaxRate calcMaxRateAndProps(std::int64_t dBudget, std::int64_t tiliBudget);

// Longest combination the search hands out. Only budgets far beyond any fight (millions of d
// and of stamina) could ask for more; they get {0, ""} instead of exhausting memory.
inline constexpr std::int64_t kMaxCombinationKeys = std::int64_t{1} << 20;

namespace detail {

// Counts of the keys "4" to "8" that add to `base`.
struct BaseCounts {
    std::int64_t a4 = 0, a5 = 0, a6 = 0, a7 = 0, a8 = 0;
    std::int64_t bonus() const { return 5 * a4 + 4 * a5 + 3 * a6 + 2 * a7 + a8; }
    std::int64_t count() const { return a4 + a5 + a6 + a7 + a8; }
    bool operator==(const BaseCounts&) const = default;
};

// Best "4"/"6" counts within the budgets (both >= 0): greatest bonus, then fewest keys, then
// most "4"s.
BaseCounts bestFourSix(std::int64_t dBudget, std::int64_t tiliBudget);
// Best counts of "4" to "8" within the budgets (both >= 0): greatest bonus, then fewest keys,
// then the most of each key in key order.
BaseCounts bestBase(std::int64_t dBudget, std::int64_t tiliBudget);

}  // namespace detail
}  // namespace pelmark
