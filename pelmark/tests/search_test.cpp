#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "dfs.h"
#include "reference/literal_dfs.h"

namespace pelmark {
namespace {

struct RateCase {
    const char* fault;
    const char* combination;
    double rate;
    std::int64_t tili;
};

TEST(CalcRateAndTili, EffectsOfEveryKeyInOrder) {
    const RateCase cases[] = {
        {"empty combination is not the neutral multiplier", "", 1, 0},
        {"base bonus of 8 lost", "8", 1.1, 50},
        {"3 adds to numAdd and scales rate", "3", 1.8, 110},
        {"2 does not triple numMul or halve rate", "12", 2.7, 220},
        {"base bonuses and numAdd combined wrongly", "3668", 3.06, 300},
        {"keys outside the item table cost stamina", "a8B", 1.1, 50},
    };
    for (const RateCase& c : cases) {
        const RateAndTili got = calcRateAndTili(c.combination);
        EXPECT_DOUBLE_EQ(got.rate, c.rate) << c.fault;
        EXPECT_EQ(got.tili, c.tili) << c.fault;
    }
}

struct SearchCase {
    const char* fault;
    std::int64_t d, tili;
    double rate;
    const char* props;
};

// Multipliers are compared to the digit: both searches compute them in sorted order.
const SearchCase kSearchTable[] = {
    {"negative d budget records the empty combination", -5, 300, 0, ""},
    {"zero budget skips the empty combination", 0, 300, 1, ""},
    {"key bought beyond the d budget", 69, 300, 1, ""},
    {"key that just fits is missed", 70, 300, 1.1, "8"},
    {"3 not preferred to the base keys", 500, 300, 1.8, "3"},
    {"stamina budget ignored", 1000, 273, 2.88, "166"},
    {"best mixed set missed", 1000, 300, 3.06, "3668"},
    {"2 within budget missed", 1200, 240, 2.7, "12"},
    {"three-key best missed", 1500, 306, 4.05, "234"},
    {"equal multiplier: later set replaced the first met", 2000, 306, 4.05, "124"},
};

TEST(CalcMaxRateAndProps, KnownBudgets) {
    for (const SearchCase& c : kSearchTable) {
        const MaxRate got = calcMaxRateAndProps(c.d, c.tili);
        EXPECT_NEAR(got.rate, c.rate, 1e-9) << c.fault;
        EXPECT_EQ(got.props, c.props) << c.fault;
        EXPECT_EQ(got, reference::literalMaxRateAndProps(c.d, c.tili)) << c.fault;
    }
}

TEST(CalcMaxRateAndProps, NeverTwoTwos) {
    for (std::int64_t d : {1200, 2400, 5000, 20000}) {
        const MaxRate got = calcMaxRateAndProps(d, 1000);
        EXPECT_LE(std::ranges::count(got.props, '2'), 1) << d;
    }
}

// Every budget pair of the grid, against the exhaustive walk: multiplier and text must be the
// very same, tie-breaks included.
TEST(CalcMaxRateAndProps, SameAsExhaustiveWalkOnGrid) {
    std::vector<std::int64_t> ds{-10, -1, 0, 1, 69, 70, 71};
    for (std::int64_t d = 100; d <= 6000; d += 97) ds.push_back(d);
    ds.push_back(6000);
    std::vector<std::int64_t> ts{-10, -1, 0, 1, 49, 50, 51};
    for (std::int64_t t = 60; t <= 450; t += 13) ts.push_back(t);
    ts.push_back(450);
    int compared = 0;
    for (std::int64_t t : ts)
        for (std::int64_t d : ds) {
            const MaxRate fast = calcMaxRateAndProps(d, t);
            const MaxRate walked = reference::literalMaxRateAndProps(d, t);
            ASSERT_EQ(fast.props, walked.props) << "d " << d << " stamina " << t;
            ASSERT_EQ(fast.rate, walked.rate) << "d " << d << " stamina " << t;
            ++compared;
        }
    EXPECT_GT(compared, 2000);
}

// The fast search buys its base keys in closed form; these check that part against plain
// enumeration on budgets far beyond the grid above.
bool betterBase(const detail::BaseCounts& a, const detail::BaseCounts& b) {
    if (a.bonus() != b.bonus()) return a.bonus() > b.bonus();
    if (a.count() != b.count()) return a.count() < b.count();
    return std::tie(a.a4, a.a5, a.a6, a.a7, a.a8) > std::tie(b.a4, b.a5, b.a6, b.a7, b.a8);
}

TEST(BaseKeys, FoursAndSixesMatchEnumeration) {
    for (std::int64_t d = 0; d <= 400000; d += 9973)
        for (std::int64_t t = 0; t <= 90000; t += 2011) {
            detail::BaseCounts best;
            for (std::int64_t a4 = 0; 400 * a4 <= d && 85 * a4 <= t; ++a4) {
                detail::BaseCounts c;
                c.a4 = a4;
                c.a6 = std::min((d - 400 * a4) / 200, (t - 85 * a4) / 70);
                if (betterBase(c, best)) best = c;
            }
            ASSERT_EQ(detail::bestFourSix(d, t), best) << "d " << d << " stamina " << t;
        }
}

TEST(BaseKeys, FillersMatchEnumeration) {
    for (std::int64_t d = 0; d <= 4000; d += 137)
        for (std::int64_t t = 0; t <= 900; t += 41) {
            detail::BaseCounts best;
            for (std::int64_t a4 = 0; 400 * a4 <= d && 85 * a4 <= t; ++a4)
                for (std::int64_t a5 = 0; 400 * a4 + 340 * a5 <= d && 85 * a4 + 80 * a5 <= t; ++a5)
                    for (std::int64_t a6 = 0;
                         400 * a4 + 340 * a5 + 200 * a6 <= d && 85 * a4 + 80 * a5 + 70 * a6 <= t;
                         ++a6)
                        for (std::int64_t a7 = 0;; ++a7) {
                            const std::int64_t restD =
                                d - 400 * a4 - 340 * a5 - 200 * a6 - 150 * a7;
                            const std::int64_t restT = t - 85 * a4 - 80 * a5 - 70 * a6 - 55 * a7;
                            if (restD < 0 || restT < 0) break;
                            const detail::BaseCounts c{a4, a5, a6, a7,
                                                       std::min(restD / 70, restT / 50)};
                            if (betterBase(c, best)) best = c;
                        }
            ASSERT_EQ(detail::bestBase(d, t), best) << "d " << d << " stamina " << t;
        }
}

TEST(CalcMaxRateAndProps, HugeBudgetsStayBounded) {
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Only stamina limits: the set fits it and the result stays a plain combination.
    const MaxRate wide = calcMaxRateAndProps(most, 2000);
    EXPECT_TRUE(std::ranges::is_sorted(wide.props));
    EXPECT_LE(calcRateAndTili(wide.props).tili, 2000);
    EXPECT_EQ(wide.rate, calcRate(wide.props));
    // A set longer than any printout could hold is refused rather than built.
    EXPECT_EQ(calcMaxRateAndProps(most, most), (MaxRate{}));
}

}  // namespace
}  // namespace pelmark
