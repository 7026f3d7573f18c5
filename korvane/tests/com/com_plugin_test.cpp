// The COM path for real: "dm.dmsoft" from the stand-in "dm.dll" of the working directory,
// registered through "DmReg.dll", called late bound through IDispatch.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "com_support.h"
#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace comtest;

std::string StopText(const std::function<void()>& f) {
    try {
        f();
    } catch (const AbnormalStop& e) {
        return e.what();
    }
    return "no stop";
}

class ComPluginTest : public ::testing::Test {
  protected:
    void SetUp() override { ForgetRegistration(); }
};

TEST_F(ComPluginTest, ArgumentsArriveInOrderWithTheirTypes) {
    auto plugin = LoadPlatformPlugin();
    const struct {
        std::vector<Arg> args;
        const char* seen;  // as the object saw them: type code and value, first argument first
    } cases[] = {
        {{std::int32_t{7}}, "3:7"},
        {{std::int32_t{-2147483647 - 1}, std::int32_t{2147483647}}, "3:-2147483648|3:2147483647"},
        {{std::string("洗点字库")}, "8:洗点字库"},
        {{std::string()}, "8:"},
        {{0.25}, "5:0.25"},
        {{std::int32_t{0}, std::int32_t{0}, std::int32_t{1000}, std::int32_t{600},
          std::string("resources\\close.bmp"), std::string("101010"), 0.9, std::int32_t{1}},
         "3:0|3:0|3:1000|3:600|8:resources\\close.bmp|8:101010|5:0.90000000000000002|3:1"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        auto answer = plugin->Call("Describe", c.args);
        ASSERT_TRUE(answer.has_value()) << answer.error().text;
        EXPECT_EQ(*answer, Answer::Text(c.seen));
    }
}

// Spies on the task allocator, which holds the call's strings: counts the blocks the calling
// thread still holds, and fails the first allocation of at least kFailFrom bytes.
class StringSpy final : public IMallocSpy {
  public:
    static constexpr SIZE_T kFailFrom = 10000;
    long held = 0;  // blocks of the watched thread not yet freed
    bool failed = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override {
        failNext_ = watched() && !failed && size >= kFailFrom;
        return size;
    }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
        if (!watched()) return actual;
        if (failNext_) {
            failNext_ = false;
            failed = true;
            return nullptr;  // the block itself stays behind: a few bytes, in a test
        }
        if (actual) ++held;
        return actual;
    }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL spied) override {
        if (watched() && spied && request) --held;
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override {
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

  private:
    bool watched() const { return GetCurrentThreadId() == thread_; }
    DWORD thread_ = GetCurrentThreadId();
    bool failNext_ = false;
};

// The suite runs with the string cache off (OANOCACHE), so every string is its own block.
TEST_F(ComPluginTest, AStringThatCannotBeMadeLeavesNoEarlierStringBehind) {
    auto plugin = LoadPlatformPlugin();
    StringSpy spy;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    const Arg args[] = {std::string("first"), std::int32_t{1},
                        std::string(StringSpy::kFailFrom, 'x')};
    auto answer = plugin->Call("Describe", args);
    CoRevokeMallocSpy();
    ASSERT_TRUE(spy.failed) << "the long string was never allocated";
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().text.starts_with("Describe: ")) << answer.error().text;
    EXPECT_EQ(spy.held, 0) << "the first string was not freed";
}

TEST_F(ComPluginTest, AnswersKeepTheirTypeAndValue) {
    auto plugin = LoadPlatformPlugin();
    const struct {
        Arg given;
        Answer expected;
    } cases[] = {
        {std::int32_t{1}, Answer::Int(1)},
        {std::int32_t{-5}, Answer::Int(-5)},
        {std::string("0,10,10|0,50,50"), Answer::Text("0,10,10|0,50,50")},
        {std::string("剩余0"), Answer::Text("剩余0")},
        {0.65, Answer::Real(0.65)},
    };
    for (const auto& c : cases) {
        const Arg args[] = {c.given};
        auto answer = plugin->Call("Echo", args);
        ASSERT_TRUE(answer.has_value()) << answer.error().text;
        EXPECT_EQ(*answer, c.expected) << answer->Print();
    }
    auto version = plugin->Call("Ver", {});
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(version->IsText());
}

TEST_F(ComPluginTest, FailuresNameTheMethodAndTheReason) {
    auto plugin = LoadPlatformPlugin();
    const struct {
        const char* method;
        std::vector<Arg> args;
        const char* text;  // the start of the failure's text
    } cases[] = {
        {"Fail", {std::string("插件内部错误")}, "Fail: 插件内部错误"},  // a deferred exception
        {"SetDict", {std::string("slot"), std::string("file")}, "SetDict: Type mismatch."},
        {"NoSuchMethod", {}, "NoSuchMethod: "},
    };
    for (const auto& c : cases) {
        auto answer = plugin->Call(c.method, c.args);
        ASSERT_FALSE(answer.has_value()) << c.method;
        EXPECT_TRUE(answer.error().text.starts_with(c.text)) << answer.error().text;
    }
    EXPECT_NE(plugin->Call("NoSuchMethod", {}).error().text.find("0x80020006"), std::string::npos);
}

TEST_F(ComPluginTest, DmsoftDrivesTheSimulatedDesktopThroughCom) {
    auto dm = NewDmObj();
    const auto games = FindAllKRTWindow(*dm);
    ASSERT_EQ(games.size(), 2u) << "the default scenario has a game of each kind";
    EXPECT_EQ(dm->FindWindowLevel(games[0]), 5);
    EXPECT_EQ(dm->FindWindowLevel(games[1]), 4);
    EXPECT_EQ(dm->BindWindow(games[0], "gdi", "windows", "windows", 0).value(), 1);
    EXPECT_EQ(dm->GetHwnd(), games[0]);
    // A dictionary whose name is not ASCII: the stand-in opens it through a wide path.
    EXPECT_TRUE(dm->SetDict(5, "op-0.4.2\\tess_model\\洗点字库.txt").has_value());
    EXPECT_TRUE(dm->UseDict(5).has_value());
    EXPECT_EQ(dm->SetDict(4, "op-0.4.2\\tess_model\\没有这个字库.txt").error().text,
              "SetDict error: {3 0}");
    dm->Release();
}

TEST_F(ComPluginTest, ReleaseLeavesNoLiveObject) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (int i = 0; i < 3; ++i) plugins.push_back(LoadPlatformPlugin());
    EXPECT_EQ(LiveObjects(), 3);
    plugins.pop_back();
    EXPECT_EQ(LiveObjects(), 2);
    auto dm = NewDmObj(std::move(plugins.back()));
    plugins.pop_back();
    dm->Release();
    EXPECT_EQ(LiveObjects(), 1);
    plugins.clear();
    EXPECT_EQ(LiveObjects(), 0);
}

TEST_F(ComPluginTest, MissingDmDllIsAStopNamingTheProgIdAndThePath) {
    const fs::path empty = fs::current_path() / "no_dm_dll";
    fs::create_directories(empty);
    CopyFresh("DmReg.dll", empty / "DmReg.dll");
    std::string text;
    {
        InFolder in(empty);
        text = StopText([] { LoadPlatformPlugin(); });
    }
    const std::string path = (empty / "dm.dll").string();
    EXPECT_TRUE(text.starts_with("加载插件失败: " + path + ": dm.dmsoft: CoCreateInstance: "))
        << text;
}

TEST_F(ComPluginTest, MissingDmRegDllIsReportedAndLookedForAgainOnTheNextLoad) {
    if (GetModuleHandleW(L"DmReg.dll"))
        GTEST_SKIP() << "DmReg.dll was loaded by an earlier test of this process";
    const fs::path dir = fs::current_path() / "no_dmreg_dll";
    fs::remove_all(dir);  // the copy an earlier run laid in
    fs::create_directories(dir);
    CopyFresh("dm.dll", dir / "dm.dll");
    std::string text;
    testing::internal::CaptureStderr();
    {
        InFolder in(dir);
        text = StopText([] { LoadPlatformPlugin(); });
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("插件注册失败！\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DmReg.dll: "), std::string::npos) << log;
    const std::string path = (dir / "dm.dll").string();
    EXPECT_TRUE(text.starts_with("加载插件失败: " + path + ": dm.dmsoft: CLSIDFromProgID: "))
        << text;
    EXPECT_NE(text.find("; 插件注册失败: DmReg.dll: "), std::string::npos)
        << "the reason reaches the dialog: " << text;

    // The player copies DmReg.dll in and taps Run again.
    CopyFresh("DmReg.dll", dir / "DmReg.dll");
    InFolder in(dir);
    std::unique_ptr<Plugin> plugin;
    EXPECT_EQ(StopText([&] { plugin = LoadPlatformPlugin(); }), "no stop");
    EXPECT_EQ(LiveObjects(), 1);
}

// The head of a Windows image of the other bitness than this program: what the loader reads
// first, as a plug-in of the wrong download has it.
void WriteOtherBitnessImage(const fs::path& file) {
    const std::uint16_t machine = sizeof(void*) == 8 ? 0x14c : 0x8664;
    std::string bytes(0x200, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = static_cast<char>(machine & 0xff);
    bytes[0x85] = static_cast<char>(machine >> 8);
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST_F(ComPluginTest, PluginFileOfTheOtherBitnessIsNamedBeforeLoading) {
    const std::string bits = sizeof(void*) == 8 ? "32" : "64";
    for (const std::string name : {"dm.dll", "DmReg.dll"}) {
        const fs::path dir = fs::current_path() / ("other_bitness_" + name);
        fs::create_directories(dir);
        CopyFresh("dm.dll", dir / "dm.dll");
        CopyFresh("DmReg.dll", dir / "DmReg.dll");
        WriteOtherBitnessImage(dir / name);
        std::string text;
        {
            InFolder in(dir);
            text = StopText([] { LoadPlatformPlugin(); });
        }
        EXPECT_EQ(text, "加载插件失败: " + (dir / name).string() + ": " + name + " 是 " + bits +
                            " 位插件, 请使用 " + bits + " 位的 korvane.exe");
    }
}

// The program's own folder comes first in the search for a bare name: a DmReg.dll lying there
// (an old copy, another tool's) must not stand in for the one beside dm.dll.
TEST_F(ComPluginTest, DmRegDllIsTheOneBesideDmDll) {
    if (GetModuleHandleW(L"DmReg.dll"))
        GTEST_SKIP() << "DmReg.dll was loaded by an earlier test of this process";
    wchar_t own[MAX_PATH];
    const fs::path programFolder = fs::path(std::wstring(own, GetModuleFileNameW(nullptr, own, MAX_PATH))).parent_path();
    // Not the registrar: it has no SetDllPathW.
    struct Stray {
        fs::path file;
        ~Stray() {
            std::error_code ignored;  // still mapped when the wrong one was loaded
            fs::remove(file, ignored);
        }
    } stray{programFolder / "DmReg.dll"};
    CopyFresh("dm.dll", stray.file);
    const fs::path dir = fs::current_path() / "dmreg_beside";
    fs::create_directories(dir);
    CopyFresh("dm.dll", dir / "dm.dll");
    CopyFresh("DmReg.dll", dir / "DmReg.dll");
    InFolder in(dir);
    std::unique_ptr<Plugin> plugin;
    testing::internal::CaptureStderr();
    EXPECT_EQ(StopText([&] { plugin = LoadPlatformPlugin(); }), "no stop");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("插件注册失败"), std::string::npos) << log;
    wchar_t loaded[MAX_PATH];
    const DWORD n = GetModuleFileNameW(GetModuleHandleW(L"DmReg.dll"), loaded, MAX_PATH);
    EXPECT_TRUE(fs::equivalent(fs::path(std::wstring(loaded, n)), dir / "DmReg.dll"))
        << fs::path(std::wstring(loaded, n)).string();
}

}  // namespace
}  // namespace korvane
