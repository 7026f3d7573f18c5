#include "model.h"

#include <cmath>
#include <cstdio>

#include "dfs.h"

namespace pelmark {

double 初始d(double agility) {
    return 1440000 / (1200 + agility) + 400;
}

double 回合d(double agility, double attack) {
    return 初始d(agility) + attack / 10;
}

double propsDValueMap(char32_t c) {
    switch (c) {
        case U'1':
        case U'2':
            return 600;
        case U'3':
            return 500;
        case U'4':
            return 400;
        case U'5':
            return 340;
        case U'6':
            return 200;
        case U'7':
            return 150;
        case U'8':
            return 70;
        case U'B':
            return 700;
        case U'd':
            return 1500;
        case U'h':
            return 700;
        case U'n':
            return 500;
        case U'p':
            return 100;
        case U'r':
            return 500;
        case U't':
            return 1400;
        default:
            return 0;
    }
}

char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return ++pos, lead;
    std::size_t length = 0;
    char32_t cp = 0, least = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, cp = lead & 0x1F, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, cp = lead & 0x0F, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, cp = lead & 0x07, least = 0x10000;
    if (length == 0 || pos + length > text.size()) return ++pos, U'\uFFFD';
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return ++pos, U'\uFFFD';
        cp = cp << 6 | (byte(pos + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++pos, U'\uFFFD';
    pos += length;
    return cp;
}

double player::attackDValue(std::string_view props) const {
    if (props.empty()) return 0;
    for (std::size_t pos = 0; pos < props.size();) {
        switch (nextCodePoint(props, pos)) {
            case U'B':
            case U'f':
                return 400;
            case U'b':
                return 140 + WeaponDValue + 200;
            case U'h':
                return 520;
            case U'n':
            case U'r':
                return 900;
            case U'p':
                return 200;
            case U't':
            case U'种':
                return 350;
            default:
                break;
        }
    }
    return WeaponDValue + 200;
}

double player::propsDValue(std::string_view props) const {
    double items = 0;
    for (std::size_t pos = 0; pos < props.size();)
        items += propsDValueMap(nextCodePoint(props, pos));
    return items + attackDValue(props);
}

void player::init() {
    Rounds = {round{0, "", initDValue()}};
}

double player::initDValue() const {
    return 初始d(Quick);
}

double player::dValue() const {
    return Rounds.empty() ? 0 : Rounds.back().DValue;
}

double player::roundDValue() const {
    return 回合d(Quick, Attack);
}

bool player::cheetah() const {
    return !Rounds.empty() && Rounds.back().Props == kCheetah;
}

void player::next(std::string_view props, std::int64_t& id) {
    const double last = dValue();
    const double factor = cheetah() ? 1.3 : 1;
    if (props == kCheetah || props == "baosu") {
        Rounds.push_back({0, std::string(kCheetah), last});
        return;
    }
    Rounds.push_back(
        {id, std::string(props), factor * (roundDValue() + propsDValue(props)) + last});
    ++id;
}

void player::rollback() {
    if (Rounds.size() >= 2) Rounds.pop_back();
}

std::string formatWhole(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    const int size = std::snprintf(nullptr, 0, "%.0f", value);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.0f", value);
    return text;
}

std::optional<std::int64_t> toBudget(double value) {
    const double cut = std::trunc(value);
    // 2^63 is exact in a double; the range check rejects NaN as well.
    if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

std::optional<std::int64_t> staminaBudget(double agility) {
    const auto q = toBudget(agility);
    if (!q) return std::nullopt;
    return *q / 30 + 240;
}

std::string bestProps(double dBudget, std::optional<std::int64_t> tiliBudget) {
    const auto d = toBudget(dBudget);
    if (!d || !tiliBudget) return "";
    return calcMaxRateAndProps(*d, *tiliBudget).props;
}

std::string player::recommand(const player& enemy) const {
    const double mD = dValue(), eD = enemy.dValue();
    const double q = Quick, a = Attack, W = WeaponDValue;
    const double eq = enemy.Quick, ea = enemy.Attack;
    const std::optional<std::int64_t> T = staminaBudget(q);
    std::string out;
    if (cheetah()) {
        const double rate = CheetahRate;
        const double X = rate * ((a / 10 + (1440000 / (1200 + q) + 400)) + W);
        const double dValue1 = ((eD - X) / rate - mD) / rate;
        const double dValue2 =
            (eD + (ea / 10 + (1440000 / (1200 + eq) + 400)) + 100 - X - mD) / rate;
        out += "d值差为" + formatWhole(eD - mD) + "\n";
        out += "可卡到敏的道具d值为: " + formatWhole(dValue1) +
               ", 极限道具为: " + bestProps(dValue1, T) + "\n";
        out += "不被卡敏的道具d值为: " + formatWhole(dValue2) +
               ", 极限道具为: " + bestProps(dValue2, T) + "\n";
        return out;
    }
    const double myR = a / 10 + (1440000 / (1200 + q) + 400);
    const double eR = ea / 10 + (1440000 / (1200 + eq) + 400);
    const double gap = eD - mD;
    const double margin = gap - myR - W;
    const double dValue1 = margin - 1;
    const double dValue2 = (100 + (margin + eR)) - 1;
    const double dValue3 = gap + 700 + 200 + 0 + 200 + (eR + eR) - 3 * myR - W - 1;
    const double 冰飞所需d值 = ((myR + myR) + (700 + mD + 200 + 0 + 200)) - (eD + (eR + eR));
    out += "d值差为" + formatWhole(gap) + "\n";
    out += "可卡到敏的道具d值为" + formatWhole(dValue1) + ", 极限道具为" + bestProps(dValue1, T) +
           "\n";
    out +=
        "不被p卡敏的道具d为" + formatWhole(dValue2) + ", 极限道具为" + bestProps(dValue2, T) + "\n";
    out += "不被冰飞卡敏的道具d为" + formatWhole(dValue3) + ", 极限道具为" + bestProps(dValue3, T) +
           "\n";
    out += "冰飞卡敏所需d值为" + formatWhole(冰飞所需d值) + "(负数表示冰飞可以卡到)\n";
    return out;
}

}  // namespace pelmark
