#include "dfs.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <array>

// What the exhaustive walk over ordered key sequences returns, found without walking.
//
// The walk keeps a sequence when its multiplier beats the best by more than 1e-6, or equals it
// (within 1e-7) with fewer keys. Multipliers of different key sets are either exactly equal or,
// below about 5000 (a d budget of some 600000), more than 1e-6 apart, and the walk meets every
// order of every key set. So it ends on the greatest multiplier, then the fewest keys, then the
// first such sequence it meets: the smallest sorted text, i.e. the most "1"s, then the most "2"s,
// and so on. Its multiplier is the one computed in sorted order.
//
// The multiplier is base * numAdd * numMul * rate. The keys "1" to "3" only ever pay off a few
// times: a second "1", a ninth "3" (a seventh beside a "1") never raise it, so the best set is
// one of 32 shapes of those keys, and the rest of the budget buys the largest base bonus from
// "4" to "8" (bestBase). Shapes are compared exactly, in integers scaled by the common
// denominator of their factors.

namespace pelmark {

std::int64_t dValues(char key) {
    for (const Item& item : itemTable)
        if (item.key == key) return item.dValue;
    return 0;
}

std::int64_t tiliMap(char key) {
    for (const Item& item : itemTable)
        if (item.key == key) return item.tili;
    return 0;
}

double damageRateMap(char key) {
    switch (key) {
        case '4':
            return 0.5;
        case '5':
            return 0.4;
        case '6':
            return 0.3;
        case '7':
            return 0.2;
        case '8':
            return 0.1;
        default:
            return 0;
    }
}

RateAndTili calcRateAndTili(std::string_view combination) {
    double base = 1, numAdd = 1, numMul = 1, rate = 1;
    std::int64_t tili = 0;
    for (char key : combination) {
        tili += tiliMap(key);
        switch (key) {
            case '1':
                numAdd += 2;
                rate *= 0.6;
                break;
            case '2':
                numMul *= 3;
                rate *= 0.5;
                break;
            case '3':
                numAdd += 1;
                rate *= 0.9;
                break;
            default:
                base += damageRateMap(key);
        }
    }
    return {base * numAdd * numMul * rate, tili};
}

double calcRate(std::string_view combination) {
    return calcRateAndTili(combination).rate;
}

namespace detail {
namespace {

// floor((70 * c - 3 * t) / 165) without overflow.
std::int64_t crossing(std::int64_t c, std::int64_t t) {
#if defined(__SIZEOF_INT128__) && !defined(PELMARK_NO_INT128)
    const __int128 a = 70 * static_cast<__int128>(c) - 3 * static_cast<__int128>(t);
    __int128 q = a / 165;
    if (a % 165 != 0 && a < 0) --q;
    return static_cast<std::int64_t>(q);
#else
    // 32-bit targets have no 128-bit integers. Exact while the terms fit in 64 bits; beyond,
    // long double is within a fraction of the true value, and the result only seeds a search
    // of eight fours either side.
    std::int64_t x = 0, y = 0, a = 0;
    if (!__builtin_mul_overflow(c, 70, &x) && !__builtin_mul_overflow(t, 3, &y) && !__builtin_sub_overflow(x, y, &a)) {
        std::int64_t q = a / 165;
        if (a % 165 != 0 && a < 0) --q;
        return q;
    }
    return static_cast<std::int64_t>(std::floor((70.0L * c - 3.0L * t) / 165.0L));
#endif
}

// Lexicographic order of key counts: more of an earlier key is better.
bool moreOfEarlierKeys(const BaseCounts& a, const BaseCounts& b) {
    return std::array{a.a4, a.a5, a.a6, a.a7, a.a8} > std::array{b.a4, b.a5, b.a6, b.a7, b.a8};
}

bool better(const BaseCounts& a, const BaseCounts& b) {
    if (a.bonus() != b.bonus()) return a.bonus() > b.bonus();
    if (a.count() != b.count()) return a.count() < b.count();
    return moreOfEarlierKeys(a, b);
}

}  // namespace

BaseCounts bestFourSix(std::int64_t d, std::int64_t t) {
    // With a4 fours and as many sixes as fit, the bonus is min(G1, G2): G1 = 3*(d/200) - a4
    // falls by one per four, G2 = 5*a4 + 3*((t - 85*a4)/70) stays within 3 of a line rising by
    // 95/70. The best lies within a few fours of where they cross.
    const std::int64_t most = std::min(d / 400, t / 85);
    std::int64_t centre = crossing(3 * (d / 200), t);
    centre = std::clamp<std::int64_t>(centre, 0, most);
    BaseCounts best;
    bool found = false;
    for (std::int64_t a4 = std::max<std::int64_t>(0, centre - 8); a4 <= std::min(most, centre + 8);
         ++a4) {
        BaseCounts candidate;
        candidate.a4 = a4;
        candidate.a6 = std::min((d - 400 * a4) / 200, (t - 85 * a4) / 70);
        if (!found || better(candidate, best)) best = candidate, found = true;
    }
    return best;
}

BaseCounts bestBase(std::int64_t d, std::int64_t t) {
    // "5", "7" and "8" only fill gaps: 888 -> 6, 777 -> 66, 55 -> 46, 78 -> 6, 58 -> 4 and
    // 57 -> 48 each cost no more and are at least as good, so only these fillers remain.
    struct Filler {
        std::int64_t a5, a7, a8;
    };
    static constexpr std::array<Filler, 6> fillers{
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}, {0, 0, 2}}};
    BaseCounts best;
    for (const Filler& f : fillers) {
        const std::int64_t restD = d - 340 * f.a5 - 150 * f.a7 - 70 * f.a8;
        const std::int64_t restT = t - 80 * f.a5 - 55 * f.a7 - 50 * f.a8;
        if (restD < 0 || restT < 0) continue;
        BaseCounts candidate = bestFourSix(restD, restT);
        candidate.a5 = f.a5;
        candidate.a7 = f.a7;
        candidate.a8 = f.a8;
        if (better(candidate, best)) best = candidate;
    }
    return best;
}

}  // namespace detail

namespace {

// A shape of the keys "1", "2", "3" and its factor numAdd * numMul * rate, scaled by
// kScale so that every factor is a whole number.
struct Shape {
    int n1, n2, n3;
    std::int64_t scaledFactor;
    std::int64_t dValue() const { return 600 * n1 + 600 * n2 + 500 * n3; }
    std::int64_t tili() const { return 110 * (n1 + n2 + n3); }
};

constexpr std::int64_t kScale = 200'000'000;  // 2^9 * 5^8

constexpr std::int64_t pow(std::int64_t b, int e) {
    std::int64_t r = 1;
    while (e-- > 0) r *= b;
    return r;
}

constexpr std::array<Shape, 32> makeShapes() {
    std::array<Shape, 32> shapes{};
    std::size_t i = 0;
    for (int n1 = 0; n1 <= 1; ++n1)
        for (int n2 = 0; n2 <= 1; ++n2)
            for (int n3 = 0; n3 <= (n1 == 0 ? 8 : 6); ++n3) {
                // (1 + 2 n1 + n3) * (3/2)^n2 * (3/5)^n1 * (9/10)^n3
                const std::int64_t numerator = (1 + 2 * n1 + n3) * pow(3, n2 + n1) * pow(9, n3);
                const std::int64_t denominator = pow(2, n2) * pow(5, n1) * pow(10, n3);
                shapes[i++] = {n1, n2, n3, numerator * (kScale / denominator)};
            }
    // Greatest factor first, so that the bound below cuts off the weak shapes early.
    for (std::size_t a = 0; a < shapes.size(); ++a)
        for (std::size_t b = a + 1; b < shapes.size(); ++b)
            if (shapes[b].scaledFactor > shapes[a].scaledFactor) std::swap(shapes[a], shapes[b]);
    return shapes;
}

constexpr std::array<Shape, 32> kShapes = makeShapes();

// The exact product of two 64-bit integers, ordered as a 128-bit number: the compiler's own
// 128-bit integer where it has one, a long multiplication on 32-bit targets.
#if defined(__SIZEOF_INT128__) && !defined(PELMARK_NO_INT128)
using Wide = __int128;
Wide wideProduct(std::int64_t a, std::int64_t b) {
    return static_cast<__int128>(a) * b;
}
#else
struct Wide {
    std::int64_t hi = 0;
    std::uint64_t lo = 0;
    Wide() = default;
    Wide(std::int64_t v) : hi(v < 0 ? -1 : 0), lo(static_cast<std::uint64_t>(v)) {}
    friend bool operator==(const Wide&, const Wide&) = default;
    friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
        if (a.hi != b.hi) return a.hi <=> b.hi;
        return a.lo <=> b.lo;
    }
};
Wide wideProduct(std::int64_t a, std::int64_t b) {
    const auto magnitude = [](std::int64_t v) {
        return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    };
    const std::uint64_t x = magnitude(a), y = magnitude(b);
    const std::uint64_t x0 = x & 0xFFFFFFFFu, x1 = x >> 32, y0 = y & 0xFFFFFFFFu, y1 = y >> 32;
    const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    std::uint64_t lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    std::uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    if ((a < 0) != (b < 0) && (lo | hi) != 0) {  // two's complement of the 128 bits
        lo = ~lo + 1;
        hi = ~hi + (lo == 0 ? 1 : 0);
    }
    Wide w;
    w.hi = static_cast<std::int64_t>(hi);
    w.lo = lo;
    return w;
}
#endif

struct Candidate {
    Wide value = -1;  // (10 + bonus) * scaledFactor: ten times the multiplier, scaled
    std::int64_t length = 0;
    std::array<std::int64_t, 8> counts{};
};

bool better(const Candidate& a, const Candidate& b) {
    if (a.value != b.value) return a.value > b.value;
    if (a.length != b.length) return a.length < b.length;
    return a.counts > b.counts;
}

}  // namespace

MaxRate calcMaxRateAndProps(std::int64_t dBudget, std::int64_t tiliBudget) {
    if (dBudget < 0 || tiliBudget < 0) return {};
    Candidate best;
    for (const Shape& shape : kShapes) {
        const std::int64_t d = dBudget - shape.dValue();
        const std::int64_t t = tiliBudget - shape.tili();
        if (d < 0 || t < 0) continue;
        // No key adds more bonus per d than "6" (3 per 200) or per stamina than "4" (5 per 85).
        const std::int64_t bound = std::min(3 * (d / 200) + 3 * (d % 200) / 200, t / 17);
        if (wideProduct(10 + bound, shape.scaledFactor) < best.value) continue;
        const detail::BaseCounts base = detail::bestBase(d, t);
        Candidate candidate;
        candidate.value = wideProduct(10 + base.bonus(), shape.scaledFactor);
        candidate.length = shape.n1 + shape.n2 + shape.n3 + base.count();
        candidate.counts = {shape.n1, shape.n2, shape.n3, base.a4,
                            base.a5,  base.a6,  base.a7,  base.a8};
        if (better(candidate, best)) best = candidate;
    }
    if (best.length > kMaxCombinationKeys) return {};
    MaxRate result;
    result.props.reserve(static_cast<std::size_t>(best.length));
    for (std::size_t i = 0; i < itemTable.size(); ++i)
        result.props.append(static_cast<std::size_t>(best.counts[i]), itemTable[i].key);
    result.rate = calcRate(result.props);
    return result;
}

}  // namespace pelmark
