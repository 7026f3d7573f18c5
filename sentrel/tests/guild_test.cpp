#include "guild.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace sentrel {
namespace {

struct GuildCase {
    const char* fault;
    const char* target;
    const char* printed;  // nullptr: nothing printed
};

const GuildCase kGuildCases[] = {
    {"the member list prints its guild",
     "http://g.example/consortiauserslist.ashx?consortiaID=12345&page=1", "12345"},
    {"only the first value counts",
     "http://g.example/consortiauserslist.ashx?consortiaID=1&consortiaID=2", "1"},
    {"an empty value prints nothing",
     "http://g.example/consortiauserslist.ashx?consortiaID=&page=1", nullptr},
    {"no key prints nothing", "http://g.example/consortiauserslist.ashx?page=1", nullptr},
    {"no query prints nothing", "http://g.example/consortiauserslist.ashx", nullptr},
    {"path compared case-sensitively", "http://g.example/ConsortiaUsersList.ashx?consortiaID=9",
     nullptr},
    {"trailing slash is another path", "http://g.example/consortiauserslist.ashx/?consortiaID=9",
     nullptr},
    {"key compared case-sensitively", "http://g.example/consortiauserslist.ashx?consortiaid=9",
     nullptr},
    {"plus and percent escapes decoded",
     "http://g.example/consortiauserslist.ashx?consortiaID=a+b%21", "a b!"},
    {"an undecodable pair counts as absent",
     "http://g.example/consortiauserslist.ashx?consortiaID=%zz&consortiaID=7", "7"},
    {"escaped key still matches", "http://g.example/consortiauserslist.ashx?consortia%49D=5", "5"},
    {"other paths print nothing", "http://g.example/other.ashx?consortiaID=3", nullptr},
    {"origin form is read the same way", "/consortiauserslist.ashx?consortiaID=4", "4"},
    {"a port in the authority is no path",
     "http://g.example:8080/consortiauserslist.ashx?consortiaID=8", "8"},
    {"a line end cannot forge a second line",
     "http://g.example/consortiauserslist.ashx?consortiaID=a%0A%E5%85%AC%E4%BC%9AID:FAKE",
     "a\\n公会ID:FAKE"},
    {"terminal escapes are shown, not obeyed",
     "http://g.example/consortiauserslist.ashx?consortiaID=%1B%5B2J%07%7F%09",
     "\\x1b[2J\\x07\\x7f\\t"},
    {"C1 controls and stray bytes are shown by value",
     "http://g.example/consortiauserslist.ashx?consortiaID=%C2%9B%FF%C3%A97",
     "\\u009b\\xff\u00e97"},
    {"a backslash is doubled so escapes stay unambiguous",
     "http://g.example/consortiauserslist.ashx?consortiaID=a%5Cn", "a\\\\n"},
};

TEST(GuildIdHook, PrintsOneLineForMemberListsOnly) {
    for (auto const& c : kGuildCases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> lines;
        auto hook = GuildIdHook([&](std::string_view line) { lines.emplace_back(line); });
        RequestHeader req;
        req.method(boost::beast::http::verb::get);
        req.target(c.target);
        req.set(boost::beast::http::field::user_agent, "game");
        RequestHeader before = req;
        hook(req);
        if (c.printed) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string("公会ID:") + c.printed + "\n");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(req.target(), before.target());  // the request is returned unchanged
        EXPECT_EQ(req[boost::beast::http::field::user_agent], "game");
    }
}

TEST(FirstQueryValue, SkipsEmptyAndBrokenPairs) {
    EXPECT_EQ(FirstQueryValue("&&a=1&&", "a"), "1");
    EXPECT_EQ(FirstQueryValue("a", "a"), "");
    EXPECT_EQ(FirstQueryValue("a=%4", "a"), std::nullopt);
    EXPECT_EQ(FirstQueryValue("b=1", "a"), std::nullopt);
}

}  // namespace
}  // namespace sentrel
