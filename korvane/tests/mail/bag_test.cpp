#include "screens/bag.h"

#include <gtest/gtest.h>

#include "simgame.h"

namespace simgame {
namespace {

constexpr const char* stone = "resources/mail/合4_2.bmp";
constexpr const char* potion = "resources/mail/3级经验.bmp";

TEST(Bag, PiecesOfOnePictureShareASlotUntilTheTabIsFull) {
    Bag bag;
    bag.capacity[Bag::PropTab] = 2;
    EXPECT_TRUE(bag.Put(Bag::PropTab, {stone, 2}));
    EXPECT_TRUE(bag.Put(Bag::PropTab, {stone, 3}));
    EXPECT_TRUE(bag.Put(Bag::PropTab, {potion, 1}));
    EXPECT_FALSE(bag.Put(Bag::PropTab, {"resources/mail/钻头1.bmp", 1}));
    EXPECT_EQ(bag.Count(stone), 5);
    EXPECT_EQ(bag.Count(stone, Bag::EquipTab), 0);
    EXPECT_EQ(bag.FreeSlots(Bag::PropTab), 0);
    EXPECT_EQ(bag.At(Bag::PropTab, 1)->picture, potion);
}

TEST(Bag, TakingPartLeavesTheRestAndTidyingClosesGaps) {
    Bag bag;
    bag.Set(Bag::PropTab, 3, BagItem{stone, 5});
    bag.Set(Bag::PropTab, 9, BagItem{potion, 1});
    EXPECT_EQ(bag.Take(Bag::PropTab, 3, 2)->count, 2);
    EXPECT_EQ(bag.Count(stone), 3);
    EXPECT_EQ(bag.Take(Bag::PropTab, 9)->count, 1);
    EXPECT_FALSE(bag.Take(Bag::PropTab, 9));
    bag.Set(Bag::PropTab, 12, BagItem{potion, 4});
    bag.Tidy(Bag::PropTab);
    const auto items = bag.Items(Bag::PropTab);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (std::pair<int, BagItem>{0, {stone, 3}}));
    EXPECT_EQ(items[1], (std::pair<int, BagItem>{1, {potion, 4}}));
}

TEST(Bag, SlotsMapBothWaysAndOneBagServesEveryScreenOfAClient) {
    for (int slot : {0, 6, 7, 48}) EXPECT_EQ(Bag::SlotAt(Bag::SlotPos(slot)), slot);
    EXPECT_FALSE(Bag::SlotAt({Bag::Origin.x + 35, Bag::Origin.y}));  // between two slots
    EXPECT_LT(Bag::SlotArea(Bag::Slots - 1).x2, 887);                // clear of the tab buttons

    Desktop desk;
    const auto hwnd = desk.AddGameBrowser(Browser::Tango, {0, 0});
    BagOf(desk.ClientOf(hwnd)).Put(Bag::EquipTab, {"resources/mail/神秘卡盒.bmp", 1});
    EXPECT_EQ(BagOf(desk.ClientOf(hwnd)).Count("resources/mail/神秘卡盒.bmp"), 1);
}

}  // namespace
}  // namespace simgame
