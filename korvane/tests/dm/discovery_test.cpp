// Window discovery and binding on the simulated desktop.
#include <gtest/gtest.h>

#include "simgame.h"
#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

using simgame::Browser;

class DiscoveryTest : public ::testing::Test {
protected:
    simgame::Desktop desk;
    std::shared_ptr<Dmsoft> finder = NewDmObj(desk.NewPlugin());
};

TEST_F(DiscoveryTest, GameWindowsAreTheFlashWindowsAtLevelsFiveAndFour) {
    const auto noGame = desk.AddGameBrowser(Browser::OtherFlash, {0, 0});
    const auto thirtySix = desk.AddGameBrowser(Browser::ThirtySix, {100, 100});
    const auto tango = desk.AddGameBrowser(Browser::Tango, {200, 200});
    EXPECT_EQ(finder->FindWindowLevel(tango), 5);
    EXPECT_EQ(finder->FindWindowLevel(thirtySix), 4);
    EXPECT_EQ(finder->FindWindowLevel(noGame), 3);

    EXPECT_EQ(FindAllKRTWindow(*finder), (std::vector<std::int32_t>{tango, thirtySix}));
    EXPECT_EQ(FindAllTangoKRTWindow(*finder), std::vector<std::int32_t>{tango});
    EXPECT_EQ(FindAll36KRTWindow(*finder), std::vector<std::int32_t>{thirtySix});
}

TEST_F(DiscoveryTest, TwoTangoWindowsComeInThePlugInsOrder) {
    const auto first = desk.AddGameBrowser(Browser::Tango, {0, 0});
    const auto second = desk.AddGameBrowser(Browser::Tango, {50, 50});
    EXPECT_EQ(FindAllTangoKRTWindow(*finder), (std::vector<std::int32_t>{first, second}));
    EXPECT_TRUE(FindAll36KRTWindow(*finder).empty());
}

TEST_F(DiscoveryTest, EmptyDesktopFindsNothing) {
    EXPECT_TRUE(FindAllKRTWindow(*finder).empty());
}

TEST_F(DiscoveryTest, PickerPointNamesTheInnermostWindowUnderIt) {
    const auto tango = desk.AddGameBrowser(Browser::Tango, {100, 100});
    const auto frame = desk.Windows().front().hwnd;
    EXPECT_EQ(finder->GetPointWindow(500, 400), tango);
    EXPECT_EQ(finder->GetPointWindow(100, 50), frame) << "title bar belongs to the browser frame";
    EXPECT_EQ(finder->GetPointWindow(5000, 5000), 0);
}

TEST_F(DiscoveryTest, BindingAddressesTheBoundWindowsClient) {
    const auto a = desk.AddGameBrowser(Browser::Tango, {0, 0});
    const auto b = desk.AddGameBrowser(Browser::ThirtySix, {0, 0});
    auto dm = NewDmObj(desk.NewPlugin());
    EXPECT_EQ(dm->BindWindow(b, "gdi", "windows", "windows", 0).value(), 1);
    EXPECT_EQ(dm->GetHwnd(), b);
    ASSERT_TRUE(dm->MouseMoveTo(7, 8).has_value());
    EXPECT_EQ(desk.ClientOf(b).Mouse(), (simgame::Pos{7, 8}));
    EXPECT_TRUE(desk.ClientOf(a).Events().empty());
    EXPECT_EQ(dm->BindWindow(999, "gdi", "windows", "windows", 0).value(), 0) << "no such window";
    EXPECT_EQ(dm->GetHwnd(), 999);
}

TEST_F(DiscoveryTest, SendStringTypesIntoTheFocusedField) {
    const auto hwnd = desk.AddGameBrowser(Browser::Tango, {0, 0});
    desk.ClientOf(hwnd).Push(simgame::Screen("mail").AddField("收件人", {100, 100, 300, 120}));
    auto dm = NewDmObj(desk.NewPlugin());
    dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
    dm->MouseMoveTo(150, 110);
    dm->MouseLeftClick();
    EXPECT_EQ(dm->SendString(dm->GetHwnd(), "小明").value(), 1);
    EXPECT_EQ(desk.ClientOf(hwnd).FieldValue("收件人"), "小明");
}

}  // namespace
}  // namespace korvane
