#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmark {

// One action of one side.
struct round {
    std::int64_t ID = 0;  // action counter when recorded; 0 for a side's first entry and cheetah
    std::string Props;    // what was used, as typed
    double DValue = 0;    // the side's d value after the action
    bool operator==(const round&) const = default;
};

inline constexpr std::string_view kCheetah = "豹速";

double 初始d(double agility);
double 回合d(double agility, double attack);
// d value one character of a typed action adds.
double propsDValueMap(char32_t character);

// One side of the fight.
struct player {
    double Quick = 0;
    double Attack = 0;
    double WeaponDValue = 0;
    std::vector<round> Rounds;
    bool NeedRecommend = false;
    double CheetahRate = 0;
    std::int64_t Angel = 0;
    std::int64_t HP = 0;
    std::int64_t YearMonsterAttack = 0;
    std::int64_t YearMonsterPow = 0;

    double attackDValue(std::string_view props) const;
    double propsDValue(std::string_view props) const;
    void init();
    double initDValue() const;
    double dValue() const;
    double roundDValue() const;
    bool cheetah() const;
    // Records one action; `id` is the action counter both sides share.
    void next(std::string_view props, std::int64_t& id);
    void rollback();
    // The recommendation printed before the side's own turn against `enemy`.
    std::string recommand(const player& enemy) const;
};

// A number as "%.0f" prints it (halves to even); "inf", "-inf" or "nan" when not finite.
std::string formatWhole(double value);

// A figure cut toward zero to a budget; none when it is not finite or does not fit 64 bits.
std::optional<std::int64_t> toBudget(double value);
// Stamina budget of a character: trunc(agility) / 30 + 240.
std::optional<std::int64_t> staminaBudget(double agility);
// Sorted best combination for a d budget, empty when either budget is missing.
std::string bestProps(double dBudget, std::optional<std::int64_t> tiliBudget);

// Next code point of UTF-8 text from `pos`, advancing it; a byte that starts no valid sequence
// is read alone as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace pelmark
