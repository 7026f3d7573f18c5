#include "model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dfs.h"

namespace pelmark {
namespace {

player character(double quick, double attack, double weapon) {
    player p;
    p.Quick = quick;
    p.Attack = attack;
    p.WeaponDValue = weapon;
    p.init();
    return p;
}

player monster() {
    player m = character(4800, 15600, 0);
    m.Rounds = {round{0, "", 0}};
    return m;
}

TEST(FormatWhole, RoundsLikePrintf) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {初始d(1000), "1055"},
        {0.5, "0"},
        {1.5, "2"},
        {2.5, "2"},
        {-0.5, "-0"},
        {-1.5, "-2"},
        {4509.0909, "4509"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatWhole(c.value), c.text) << c.value;
}

TEST(PropsDValue, ItemPartPlusAttackPart) {
    const player p = character(1000, 20000, 200);
    const struct {
        const char* fault;
        const char* props;
        double cost;
    } cases[] = {
        {"plain attack not weapon + 200", "a", 400},
        {"items not summed per character", "777", 850},
        {"ice block attack part wrong", "B", 1100},
        {"angel attack part wrong", "r", 1400},
        {"b attack part not 140 + weapon + 200", "b", 540},
        {"attack part not taken from the first listed character", "1f", 1000},
        {"later listed character decides the attack part", "Bt", 2500},
        {"种 not read as one character", "a种t", 1750},
        {"bytes that are not UTF-8 add a d value", "\xff\xfe", 400},
        {"empty action has an attack part", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(p.propsDValue(c.props), c.cost) << c.fault;
}

// Every key of the typed-action table, alone as an action with weapon d value 200: its item d
// value and the cost with its attack part. The last rows are characters the table does not list.
TEST(PropsDValue, EveryRowOfTheKeyTable) {
    const player p = character(1000, 20000, 200);
    const struct {
        char32_t character;
        const char* action;
        double item;
        double cost;
    } rows[] = {
        {U'1', "1", 600, 1000},  {U'2', "2", 600, 1000}, {U'3', "3", 500, 900},
        {U'4', "4", 400, 800},   {U'5', "5", 340, 740},  {U'6', "6", 200, 600},
        {U'7', "7", 150, 550},   {U'8', "8", 70, 470},   {U'B', "B", 700, 1100},
        {U'd', "d", 1500, 1900}, {U'h', "h", 700, 1220}, {U'n', "n", 500, 1400},
        {U'p', "p", 100, 300},   {U'r', "r", 500, 1400}, {U't', "t", 1400, 1750},
        {U'a', "a", 0, 400},     {U'b', "b", 0, 540},    {U'f', "f", 0, 400},
        {U'种', "种", 0, 350},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(propsDValueMap(row.character), row.item) << row.action;
        EXPECT_EQ(p.propsDValue(row.action), row.cost) << row.action;
    }
}

TEST(Next, MonsterPlainAttackAddsExactly2400) {
    player m = monster();
    std::int64_t id = 1;
    for (int i = 1; i <= 6; ++i) {
        m.next("a", id);
        EXPECT_EQ(m.dValue(), 2400.0 * i);
    }
    EXPECT_EQ(id, 7);
}

TEST(Next, PlayerActionAddsRoundAndActionCost) {
    player p = character(1000, 20000, 200);
    EXPECT_DOUBLE_EQ(p.dValue(), 1054.5454545454545);
    std::int64_t id = 5;
    p.next("a", id);
    EXPECT_EQ(p.Rounds.back(), (round{5, "a", 初始d(1000) + (回合d(1000, 20000) + 400)}));
    EXPECT_DOUBLE_EQ(p.dValue(), 4509.090909090909);
    EXPECT_EQ(id, 6);
}

TEST(Next, CheetahCostsNothingAndScalesTheNextAction) {
    player p = character(1000, 20000, 200);
    std::int64_t id = 1;
    p.next("a", id);
    const double before = p.dValue();
    p.next("豹速", id);
    EXPECT_EQ(p.Rounds.back(), (round{0, "豹速", before}));
    p.next("baosu", id);  // a second cheetah keeps both the d value and the factor
    EXPECT_EQ(p.Rounds.back(), (round{0, "豹速", before}));
    EXPECT_TRUE(p.cheetah());
    EXPECT_EQ(id, 2);
    p.next("a", id);
    EXPECT_EQ(p.dValue(), 1.3 * (p.roundDValue() + 400) + before);
    EXPECT_FALSE(p.cheetah());
}

TEST(Rollback, KeepsTheFirstEntry) {
    player p = character(1000, 20000, 200);
    std::int64_t id = 1;
    p.next("a", id);
    p.rollback();
    p.rollback();
    ASSERT_EQ(p.Rounds.size(), 1u);
    EXPECT_EQ(p.dValue(), 初始d(1000));
}

TEST(Budgets, CutTowardZeroOrMissing) {
    EXPECT_EQ(staminaBudget(1000), 273);
    EXPECT_EQ(staminaBudget(2005.9), 306);
    EXPECT_EQ(staminaBudget(-45), 239);  // -45 / 30 is -1, not -2
    EXPECT_EQ(toBudget(-0.7), 0);
    EXPECT_EQ(calcMaxRateAndProps(*toBudget(-0.7), 300), (MaxRate{1, ""}));
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300, -1e19}) {
        EXPECT_EQ(toBudget(bad), std::nullopt) << bad;
        EXPECT_EQ(bestProps(bad, 300), "") << bad;
    }
    EXPECT_EQ(bestProps(1000, std::nullopt), "");
}

TEST(Recommand, OrdinaryTurn) {
    player p = character(1000, 20000, 200);
    player m = monster();
    std::int64_t id = 1;
    m.next("a", id);
    EXPECT_EQ(p.recommand(m),
              "d值差为1345\n"
              "可卡到敏的道具d值为-1910, 极限道具为\n"
              "不被p卡敏的道具d为390, 极限道具为67\n"
              "不被冰飞卡敏的道具d为-2519, 极限道具为\n"
              "冰飞卡敏所需d值为1464(负数表示冰飞可以卡到)\n");
}

TEST(Recommand, CheetahTurn) {
    player p = character(1000, 20000, 200);
    p.CheetahRate = 1.35;
    player m = monster();
    std::int64_t id = 1;
    m.next("a", id);
    m.next("a", id);
    p.next("豹速", id);
    // X = 4393.63..., budgets -558.17... and 1223.56... (cut to 1223) with stamina 273
    EXPECT_EQ(p.recommand(m),
              "d值差为3745\n"
              "可卡到敏的道具d值为: -558, 极限道具为: \n"
              "不被卡敏的道具d值为: 1224, 极限道具为: 146\n");
}

TEST(Recommand, MissingCheetahRatePrintsWithoutCombinations) {
    player p = character(1000, 20000, 200);
    player m = monster();
    std::int64_t id = 1;
    m.next("a", id);
    p.next("baosu", id);
    EXPECT_EQ(p.recommand(m),
              "d值差为1345\n"
              "可卡到敏的道具d值为: inf, 极限道具为: \n"
              "不被卡敏的道具d值为: inf, 极限道具为: \n");
}

}  // namespace
}  // namespace pelmark
