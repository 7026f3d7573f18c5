#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

}  // namespace
}  // namespace pelmark
