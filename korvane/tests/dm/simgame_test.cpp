// The simulated game through the automation object: pictures, clicks and OCR on the
// close-buttons screen, dictionaries, captures and event times, and the strictness rules:
// rectangles, colour deviations, colour specs and similarities are honoured, and inputs
// that hit nothing or come too early are misses.
#include "simgame.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "screens/close_buttons.h"
#include "tool/clock.h"
#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using simgame::Rect;

class SimGameTest : public ::testing::Test {
  protected:
    SimGameTest() : use(clock) {
        root =
            fs::temp_directory_path() /
            ("simgame_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "op-0.4.2" / "tess_model");
        std::ofstream(root / simgame::Utf8Path("op-0.4.2/tess_model/通用字库.txt")) << "dict";
        fs::create_directories(root / "resources");
        // Shown at 0.93 and resembled at 0.83, as a picture searched at 0.9 is.
        simgame::WriteTemplate(root / "resources" / "close.bmp", {20, 20, 0.93, 0.83});
        simgame::WriteTemplate(root / "resources" / "ok.bmp", {16, 16, 0.93, 0.83});
        desk.SetRoot(root);
        desk.SetTimeSource([this] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
        });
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
        return dm
            ->Ocr(simgame::CloseCountArea.x1, simgame::CloseCountArea.y1,
                  simgame::CloseCountArea.x2, simgame::CloseCountArea.y2, "000000-000000", 0.9)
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
    EXPECT_EQ(events, (std::vector<std::string>{"0 move 305,205 -> close_buttons: close",
                                                "200 click 305,205 -> close_buttons: close",
                                                "200 move 605,155 -> close_buttons: close",
                                                "400 click 605,155 -> close_buttons: close",
                                                "400 move 805,405 -> close_buttons: close",
                                                "600 click 805,405 -> close_buttons: close"}));
    EXPECT_TRUE(desk.Misses().empty());
}

TEST_F(SimGameTest, SearchesSeeOnlyWhatIsInsideTheRectangle) {
    EXPECT_EQ(dm->FindPicEx(500, 100, 1000, 600, "resources/close.bmp", "101010", 0.9, 0),
              (std::vector<Point>{{600, 150}, {800, 400}}));
    EXPECT_EQ(ReadCount(), "") << "OCR without a dictionary in use";
}

// One picture of 20 x 20 at (300, 200), and a look-alike of it at (600, 150).
struct PictureCase {
    const char* fault;
    Rect area;
    const char* file;
    const char* delta;
    double sim;
    std::vector<Point> found;
    bool miss = false;
};

const PictureCase kPictureCases[] = {
    {"rectangle_that_holds_the_whole_picture",
     {300, 200, 319, 219},
     "resources/close.bmp",
     "101010",
     0.9,
     {{300, 200}}},
    {"rectangle_one_pixel_short_on_the_right",
     {300, 200, 318, 219},
     "resources/close.bmp",
     "101010",
     0.9,
     {}},
    {"rectangle_one_pixel_short_at_the_top",
     {300, 201, 319, 219},
     "resources/close.bmp",
     "101010",
     0.9,
     {}},
    {"deviation_narrower_than_the_drawing",
     {0, 0, 1000, 600},
     "resources/close.bmp",
     "0f1010",
     0.9,
     {}},
    {"deviation_that_does_not_parse", {0, 0, 1000, 600}, "resources/close.bmp", "zz", 0.9, {}},
    {"similarity_at_the_pictures_own",
     {0, 0, 1000, 600},
     "resources/close.bmp",
     "202020",
     0.93,
     {{300, 200}}},
    {"similarity_set_too_high_finds_nothing",
     {0, 0, 1000, 600},
     "resources/close.bmp",
     "101010",
     0.95,
     {}},
    {"similarity_set_too_low_finds_the_look_alike_too",
     {0, 0, 1000, 600},
     "resources/close.bmp",
     "101010",
     0.8,
     {{300, 200}, {600, 150}}},
    {"picture_file_that_does_not_exist",
     {0, 0, 1000, 600},
     "resources/closed.bmp",
     "101010",
     0.5,
     {},
     true},
    {"other_picture_than_the_one_shown", {0, 0, 1000, 600}, "resources/ok.bmp", "101010", 0.5, {}},
};

TEST_F(SimGameTest, PictureSearchesHonourRectangleDeviationAndSimilarity) {
    desk.ClientOf(hwnd).Push(simgame::Screen("one")
                                 .ShowPicture("resources/close.bmp", 300, 200)
                                 .ShowLookAlike("resources/close.bmp", 600, 150));
    for (const auto& c : kPictureCases) {
        SCOPED_TRACE(c.fault);
        desk.ClearMisses();
        EXPECT_EQ(
            dm->FindPicEx(c.area.x1, c.area.y1, c.area.x2, c.area.y2, c.file, c.delta, c.sim, 0),
            c.found);
        EXPECT_EQ(desk.Misses().size(), c.miss ? 1u : 0u);
    }
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, "resources\\nowhere.bmp", 0.5));
    ASSERT_EQ(desk.Misses().size(), 1u);
    EXPECT_EQ(desk.Misses()[0],
              fmt::format("{:#x} 0 find resources\\nowhere.bmp MISS no such picture file", hwnd));
}

// The plug-in's own answer lists the hits in the order of its scan, which the direction
// argument sets (the automation object sorts them afterwards).
TEST_F(SimGameTest, RawHitsFollowTheSearchDirection) {
    desk.ClientOf(hwnd).Push(simgame::Screen("grid")
                                 .ShowPicture("resources/close.bmp", 300, 100)
                                 .ShowPicture("resources/close.bmp", 100, 300)
                                 .ShowPicture("resources/close.bmp", 100, 100)
                                 .ShowPicture("resources/close.bmp", 300, 300));
    auto plugin = desk.NewPlugin();
    const Arg bind[] = {hwnd, std::string("gdi"), std::string("windows"), std::string("windows"), 0};
    ASSERT_TRUE(plugin->Call("BindWindow", bind).has_value());
    const struct {
        std::int32_t dir;
        const char* order;
    } cases[] = {
        {0, "0,100,100|0,300,100|0,100,300|0,300,300"},
        {1, "0,100,300|0,300,300|0,100,100|0,300,100"},
        {2, "0,300,100|0,100,100|0,300,300|0,100,300"},
        {3, "0,300,300|0,100,300|0,300,100|0,100,100"},
    };
    for (const auto& c : cases) {
        const Arg args[] = {0, 0, 1000, 600, std::string("resources/close.bmp"), std::string("101010"), 0.9, c.dir};
        const auto answer = plugin->Call("FindPicEx", args);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->TextValue(), c.order) << "direction " << c.dir;
    }
}

TEST_F(SimGameTest, TemplatesCarryTheirSizeAndSimilarities) {
    const auto t = simgame::ReadTemplate(root / "resources" / "close.bmp");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 20);
    EXPECT_EQ(t->height, 20);
    EXPECT_DOUBLE_EQ(t->sim, 0.93);
    EXPECT_DOUBLE_EQ(t->lookAlikeSim, 0.83);
    std::ofstream(root / "resources" / "plain.bmp") << "not a bitmap";
    EXPECT_FALSE(simgame::ReadTemplate(root / "resources" / "plain.bmp"));
}

struct OcrCase {
    const char* fault;
    Rect area;
    const char* color;
    double sim;
    const char* text;
};

// "12" in 600812 at (100, 100, 140, 120), its label "点" in the same colour to the left, a
// hint "99" in blue inside the same area.
const OcrCase kOcrCases[] = {
    {"exact_rectangle_and_colour", {100, 100, 140, 120}, "5c000f-101010", 0.9, "12"},
    {"colour_of_another_text", {100, 100, 140, 120}, "06f906-101010", 0.9, ""},
    {"deviation_too_narrow_for_the_drawing", {100, 100, 140, 120}, "5c000f-000000", 0.9, ""},
    {"second_spec_admits_it", {100, 100, 140, 120}, "000000-000000|5c000f-101010", 0.9, "12"},
    {"rectangle_that_cuts_the_text", {100, 100, 130, 120}, "5c000f-101010", 0.9, ""},
    {"widened_rectangle_reads_the_label_too", {60, 100, 140, 120}, "5c000f-101010", 0.9, "点12"},
    {"similarity_above_the_texts", {100, 100, 140, 120}, "5c000f-101010", 0.97, ""},
    {"blue_spec_reads_the_hint", {100, 100, 140, 120}, "1060c0-000000", 0.9, "99"},
};

TEST_F(SimGameTest, OcrHonoursRectangleColourAndSimilarity) {
    desk.ClientOf(hwnd).Push(simgame::Screen("panel")
                                 .ShowOcr({100, 100, 140, 120}, "12", {}, "600812", 0.95)
                                 .ShowOcr({70, 100, 95, 120}, "点", {}, "600812")
                                 .ShowOcr({120, 105, 135, 115}, "99", {}, "1060c0"));
    ASSERT_TRUE(dm->SetDict(2, "op-0.4.2\\tess_model\\通用字库.txt").has_value());
    ASSERT_TRUE(dm->UseDict(2).has_value());
    for (const auto& c : kOcrCases)
        EXPECT_EQ(dm->Ocr(c.area.x1, c.area.y1, c.area.x2, c.area.y2, c.color, c.sim).value(),
                  c.text)
            << c.fault;
}

TEST_F(SimGameTest, EveryInputIsRecordedWithWhatItHitAndMissesAreCounted) {
    auto& client = desk.ClientOf(hwnd);
    int hovers = 0;
    simgame::Screen s("menu");
    s.OnHover(
         {10, 10, 50, 50}, [&hovers](simgame::Client&) { ++hovers; }, "card")
        .OnClick(
            {100, 100, 120, 120}, [](simgame::Client& c) { c.Miss("needs a selection"); }, "use")
        .OnDoubleClick({200, 200, 220, 220}, {}, "item")
        .OnKey("enter", {})
        .AddField("name", {300, 300, 400, 320})
        .AnimatingUntil(1000);
    client.Push(s);
    ASSERT_TRUE(dm->MoveAndLeftClick(210, 210).has_value());  // while the screen still moves
    Sleep(1000);
    ASSERT_TRUE(dm->MouseMoveTo(20, 20).has_value());
    ASSERT_TRUE(dm->MoveAndLeftClick(110, 110).has_value());
    dm->MoveAndLeftDoubleClick(210, 210);
    ASSERT_TRUE(dm->MoveAndLeftClick(700, 500).has_value());
    ASSERT_TRUE(dm->KeyDownChar("enter").has_value());
    ASSERT_TRUE(dm->KeyUpChar("enter").has_value());
    ASSERT_TRUE(dm->KeyDownChar("space").has_value());
    ASSERT_TRUE(dm->KeyUpChar("space").has_value());
    (void)dm->SendString(hwnd, "early");
    ASSERT_TRUE(dm->MoveAndLeftClick(350, 310).has_value());
    (void)dm->SendString(hwnd, "小明");

    std::vector<std::string> events;
    for (const auto& e : client.Events()) events.push_back(simgame::ToString(e));
    EXPECT_EQ(events, (std::vector<std::string>{
                          "0 move 210,210 MISS menu still animating",
                          "200 click 210,210 MISS menu still animating",
                          "1200 move 20,20 -> menu: card",
                          "1200 move 110,110 -> menu: use",
                          "1400 click 110,110 MISS needs a selection",
                          "1400 move 210,210 -> menu: item",
                          "1405 dblclick 210,210 -> menu: item",
                          "1405 move 700,500 MISS hits nothing",
                          "1605 click 700,500 MISS hits nothing",
                          "1605 keydown enter -> menu: key enter",
                          "1605 keyup enter -> key enter",
                          "1605 keydown space MISS no key handler",
                          "1605 keyup space MISS key was not down",
                          "1605 string early MISS no field has the focus",
                          "1605 move 350,310 -> menu: field name",
                          "1805 click 350,310 -> menu: field name",
                          "1805 string 小明 -> field name",
                      }));
    EXPECT_EQ(hovers, 1);
    EXPECT_EQ(client.FieldValue("name"), "小明");
    EXPECT_EQ(desk.Misses().size(), 8u);
    EXPECT_EQ(desk.Misses().front(),
              fmt::format("{:#x} 0 move 210,210 MISS menu still animating", hwnd));
}

TEST_F(SimGameTest, FindStrExMatchesTextAndColour) {
    desk.ClientOf(hwnd).Push(simgame::Screen("shop").ShowText("确定", 480, 300, "866c54"));
    EXPECT_EQ(dm->FindStrEx(0, 0, 1000, 600, "确定", "866c54-202020", 0.9),
              (std::vector<Point>{{480, 300}}));
    EXPECT_EQ(dm->FindStrEx(0, 0, 1000, 600, "取消|确定", "000000-000000|8a7050-101010", 0.9),
              (std::vector<Point>{{480, 300}}));
    EXPECT_TRUE(dm->FindStrEx(0, 0, 1000, 600, "确定", "000000-101010", 0.9).empty());
}

TEST_F(SimGameTest, MissingDictionaryAndUnsetSlotAnswerZero) {
    EXPECT_EQ(dm->SetDict(5, "op-0.4.2\\tess_model\\洗点字库.txt").error().text,
              "SetDict error: {3 0}");
    EXPECT_EQ(dm->UseDict(5).error().text, "UseDict error: {3 0}");
}

TEST_F(SimGameTest, CaptureWritesARealBitmapOfTheArea) {
    ASSERT_TRUE(dm->Capture(290, 190, 330, 220, "num.bmp").has_value());
    std::ifstream in(root / "num.bmp", std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    auto u32 = [&](std::size_t at) {
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    };
    EXPECT_EQ(u32(18), 40u);  // width
    EXPECT_EQ(u32(22), 30u);  // height
    EXPECT_EQ(bytes.size(), 54u + 120u * 30u);
}

TEST_F(SimGameTest, TimedStepsRunWhenTheirTimeHasCome) {
    auto& client = desk.ClientOf(hwnd);
    client.After(500, [](simgame::Client& c) {
        c.Push(simgame::Screen("loaded").ShowPicture("resources/ok.bmp", 10, 10));
    });
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
    Sleep(499);
    EXPECT_FALSE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
    Sleep(1);
    EXPECT_TRUE(dm->IsPicExist(0, 0, 1000, 600, "resources/ok.bmp", 0.9));
}

TEST_F(SimGameTest, KeyHandlersChangeScreens) {
    desk.ClientOf(hwnd).Push(
        simgame::Screen("dialog").OnKey("enter", [](simgame::Client& c) { c.Pop(); }));
    ASSERT_TRUE(dm->KeyDownChar("enter").has_value());
    ASSERT_TRUE(dm->KeyUpChar("enter").has_value());
    EXPECT_EQ(desk.ClientOf(hwnd).ScreenName(), "close_buttons");
}

}  // namespace
}  // namespace korvane
