// Decoding of the plug-in's match lists and window lists, through a scripted plug-in.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool/dm/dmsoft.h"
#include "tool/dm/scripted_plugin.h"

namespace korvane {
namespace {

struct Scripted {
    Scripted() {
        auto owned = std::make_unique<ScriptedPlugin>();
        plugin = owned.get();
        dm = NewDmObj(std::move(owned));
    }
    ScriptedPlugin* plugin;
    std::shared_ptr<Dmsoft> dm;
};

using Points = std::vector<Point>;

struct PicCase {
    const char* fault;
    const char* answer;
    Points want;
};

TEST(FindPicEx, SortsAndMergesNearDuplicates) {
    const PicCase cases[] = {
        {"diagonal neighbour kept as a second match", "1,10,10|1,11,11|1,50,50", {{10, 10}, {50, 50}}},
        {"squared distance 5 merged although it is not under 5", "0,10,10|0,12,11", {{10, 10}, {12, 11}}},
        {"answer order kept instead of sorting", "0,30,5|0,10,9|0,10,2", {{10, 2}, {10, 9}, {30, 5}}},
        {"two apart on one axis kept twice", "0,10,10|0,10,12|0,12,10", {{10, 10}}},
        {"exact duplicates kept", "0,7,7|0,7,7|0,7,7", {{7, 7}}},
        {"a removed point still removing its neighbours", "0,0,0|0,0,2|0,0,4", {{0, 0}, {0, 4}}},
        {"earlier column merged with a later lower row", "0,5,5|0,6,4", {{5, 5}}},
        {"entries with two or four fields taken", "0,5|0,1,2,3", {}},
        {"empty answer giving a point", "", {}},
        {"unparsable field not read as 0", "0,x,5|0,9,+4", {{0, 5}, {9, 4}}},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.plugin->Set("FindPicEx", Answer::Text(c.answer));
        EXPECT_EQ(s.dm->FindPicEx(0, 0, 1000, 600, "resources/close.bmp", "101010", 0.9, 0), c.want) << c.fault;
    }
}

TEST(FindPicEx, AnswerThatIsNoTextMeansNoMatch) {
    Scripted s;
    s.plugin->Set("FindPicEx", Answer::Int(7));
    EXPECT_TRUE(s.dm->FindPicEx(0, 0, 10, 10, "a.bmp", "101010", 0.9, 0).empty());
    EXPECT_FALSE(s.dm->IsPicExist(0, 0, 10, 10, "a.bmp", 0.9));
}

TEST(FindStrEx, KeepsAnswerOrderAndDuplicates) {
    const PicCase cases[] = {
        {"duplicates merged", "0,10,10|0,10,10", {{10, 10}, {10, 10}}},
        {"points sorted", "0,30,5|1,10,9", {{30, 5}, {10, 9}}},
        {"malformed entries taken", "0,1|0,1,2,3|0,4,5", {{4, 5}}},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.plugin->Set("FindStrEx", Answer::Text(c.answer));
        EXPECT_EQ(s.dm->FindStrEx(0, 0, 1000, 600, "确定", "866c54-202020", 0.9), c.want) << c.fault;
    }
}

TEST(IsPicExist, TrueOnlyForAWellFormedEntry) {
    const struct {
        const char* fault;
        const char* answer;
        bool want;
    } cases[] = {
        {"two-field entry counted", "0,5", false},
        {"four-field entry counted", "0,1,2,3", false},
        {"empty answer counted", "", false},
        {"well-formed entry after a bad one missed", "0,5|0,1,2", true},
        {"unparsable coordinates rejected", "0,a,b", true},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.plugin->Set("FindPicEx", Answer::Text(c.answer));
        EXPECT_EQ(s.dm->IsPicExist(0, 0, 1000, 600, "resources/close.bmp", 0.8), c.want) << c.fault;
    }
}

TEST(IsPicExist, AsksWithFixedDeltaAndDirection) {
    Scripted s;
    s.dm->IsPicExist(1, 2, 3, 4, "resources\\close.bmp", 0.7);
    const std::vector<Arg> want{1, 2, 3, 4, std::string("resources\\close.bmp"), std::string("202020"), 0.7, 0};
    ASSERT_EQ(s.plugin->Calls().size(), 1u);
    EXPECT_EQ(s.plugin->Calls()[0].method, "FindPicEx");
    EXPECT_EQ(s.plugin->Calls()[0].args, want);
}

TEST(SortAndMerge, LargeAnswerMatchesTheQuadraticWalk) {
    // A dense grid with duplicates: compare against the plain walk over all later points.
    std::vector<Point> pts;
    for (int i = 0; i < 1500; ++i) pts.push_back({(i * 7919) % 61, (i * 104729) % 37});
    auto sorted = pts;
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a.X != b.X ? a.X < b.X : a.Y < b.Y; });
    std::vector<char> removed(sorted.size());
    std::vector<Point> want;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (removed[i]) continue;
        want.push_back(sorted[i]);
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            const int dx = sorted[i].X - sorted[j].X, dy = sorted[i].Y - sorted[j].Y;
            if (!removed[j] && dx * dx + dy * dy < 5) removed[j] = 1;
        }
    }
    EXPECT_EQ(SortAndMerge(pts), want);
}

TEST(EnumWindow, DecodesHandleList) {
    const struct {
        const char* fault;
        Result<Answer> answer;
        std::vector<std::int32_t> want;
    } cases[] = {
        {"handles lost or reordered", Answer::Text("1001,2002"), {1001, 2002}},
        {"unparsable piece dropped instead of 0", Answer::Text("1001,x"), {1001, 0}},
        {"answer that is no text read as handles", Answer::Int(1001), {}},
        {"failed call not giving an empty list", Fail("Exception occurred."), {}},
        {"empty list read as window 0", Answer::Text(""), {}},
    };
    for (const auto& c : cases) {
        Scripted s;
        s.plugin->Set("EnumWindow", c.answer);
        EXPECT_EQ(s.dm->EnumWindow(0, "", FlashWindowClass, 18), c.want) << c.fault;
    }
}

}  // namespace
}  // namespace korvane
