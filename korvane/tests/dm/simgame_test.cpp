// The simulated game through the automation object: pictures, clicks and OCR on the
// close-buttons screen, dictionaries, captures and event times.
#include <gtest/gtest.h>

#include <fstream>

#include "screens/close_buttons.h"
#include "simgame.h"
#include "tool/clock.h"
#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class SimGameTest : public ::testing::Test {
protected:
    SimGameTest() : use(clock) {
        root = fs::temp_directory_path() / ("simgame_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "op-0.4.2" / "tess_model");
        std::ofstream(root / "op-0.4.2" / "tess_model" / "通用字库.txt") << "dict";
        desk.SetRoot(root);
        desk.SetTimeSource([this] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count(); });
        clock.SetAutoAdvance(true);
        hwnd = desk.AddGameBrowser(simgame::Browser::Tango, {0, 0});
        desk.ClientOf(hwnd).Push(simgame::CloseButtonsScreen({{300, 200}, {600, 150}, {800, 400}}));
        dm = NewDmObj(desk.NewPlugin());
        dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
    }
    ~SimGameTest() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string ReadCount() {
        return dm->Ocr(simgame::CloseCountArea.x1, simgame::CloseCountArea.y1, simgame::CloseCountArea.x2,
                       simgame::CloseCountArea.y2, "000000-000000", 0.9)
            .value();
    }

    VirtualClock clock;
    ScopedClock use;
    fs::path root;
    simgame::Desktop desk;
    std::int32_t hwnd = 0;
    std::shared_ptr<Dmsoft> dm;
};

TEST_F(SimGameTest, CloseButtonsFoundClickedAndCountedEndToEnd) {
    ASSERT_TRUE(dm->SetDict(2, "op-0.4.2\\tess_model\\通用字库.txt").has_value());
    ASSERT_TRUE(dm->UseDict(2).has_value());
    EXPECT_EQ(ReadCount(), "剩余3");
    auto buttons = dm->FindPicEx(0, 0, 1000, 600, "resources\\close.bmp", "101010", 0.9, 0);
    ASSERT_EQ(buttons, (std::vector<Point>{{300, 200}, {600, 150}, {800, 400}}));
    for (const auto& b : buttons) ASSERT_TRUE(dm->MoveAndLeftClick(b.X + 5, b.Y + 5).has_value());
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, simgame::ClosePicture, 0.9));
    EXPECT_EQ(ReadCount(), "剩余0");
    EXPECT_EQ(desk.ClientOf(hwnd).counters["closed"], 3);

    std::vector<std::string> events;
    for (const auto& e : desk.ClientOf(hwnd).Events()) events.push_back(simgame::ToString(e));
    EXPECT_EQ(events, (std::vector<std::string>{"0 move 305,205", "200 click 305,205", "200 move 605,155",
                                                "400 click 605,155", "400 move 805,405", "600 click 805,405"}));
}

TEST_F(SimGameTest, SearchesSeeOnlyWhatIsInsideTheRectangle) {
    EXPECT_EQ(dm->FindPicEx(500, 100, 1000, 600, "resources/close.bmp", "101010", 0.9, 0),
              (std::vector<Point>{{600, 150}, {800, 400}}));
    EXPECT_TRUE(dm->FindPicEx(0, 0, 1000, 600, "resources/other.bmp", "101010", 0.9, 0).empty());
    EXPECT_EQ(ReadCount(), "") << "OCR without a dictionary in use";
}

TEST_F(SimGameTest, FindStrExMatchesTextAndColour) {
    desk.ClientOf(hwnd).Push(simgame::Screen("shop").ShowText("确定", 480, 300, "866c54"));
    EXPECT_EQ(dm->FindStrEx(0, 0, 1000, 600, "确定", "866c54-202020", 0.9), (std::vector<Point>{{480, 300}}));
    EXPECT_EQ(dm->FindStrEx(0, 0, 1000, 600, "取消|确定", "000000-000000|8a7050-101010", 0.9),
              (std::vector<Point>{{480, 300}}));
    EXPECT_TRUE(dm->FindStrEx(0, 0, 1000, 600, "确定", "000000-101010", 0.9).empty());
}

TEST_F(SimGameTest, MissingDictionaryAndUnsetSlotAnswerZero) {
    EXPECT_EQ(dm->SetDict(5, "op-0.4.2\\tess_model\\洗点字库.txt").error().text, "SetDict error: {3 0}");
    EXPECT_EQ(dm->UseDict(5).error().text, "UseDict error: {3 0}");
}

TEST_F(SimGameTest, CaptureWritesARealBitmapOfTheArea) {
    ASSERT_TRUE(dm->Capture(290, 190, 330, 220, "num.bmp").has_value());
    std::ifstream in(root / "num.bmp", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    auto u32 = [&](std::size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
    EXPECT_EQ(u32(18), 40u);  // width
    EXPECT_EQ(u32(22), 30u);  // height
    EXPECT_EQ(bytes.size(), 54u + 120u * 30u);
}

TEST_F(SimGameTest, TimedStepsRunWhenTheirTimeHasCome) {
    auto& client = desk.ClientOf(hwnd);
    client.After(500, [](simgame::Client& c) { c.Push(simgame::Screen("loaded").ShowPicture("resources/ok.bmp", 10, 10)); });
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
    Sleep(499);
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
    Sleep(1);
    EXPECT_TRUE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
}

TEST_F(SimGameTest, KeyHandlersChangeScreens) {
    desk.ClientOf(hwnd).Push(simgame::Screen("dialog").OnKey("enter", [](simgame::Client& c) { c.Pop(); }));
    ASSERT_TRUE(dm->KeyDownChar("enter").has_value());
    ASSERT_TRUE(dm->KeyUpChar("enter").has_value());
    EXPECT_EQ(desk.ClientOf(hwnd).ScreenName(), "close_buttons");
}

}  // namespace
}  // namespace korvane
