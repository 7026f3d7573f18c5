// The COM path across threads and apartments: the discovery object made on an interface
// thread (single-threaded apartment) and used from the run thread, workers that never
// joined COM, and apartments left as they were found.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "com_support.h"
#include "tool/dm/dmsoft.h"

namespace korvane {
namespace {

using namespace comtest;

APTTYPE Apartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? type : APTTYPE_CURRENT;
}

// A single-threaded apartment; the process's first one is its main STA.
bool InSta() {
    const APTTYPE type = Apartment();
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

bool InApartment() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier));
}

// Runs f on a new thread and waits for it.
template <class F>
void OnThread(F&& f) {
    std::thread(std::forward<F>(f)).join();
}

// Runs f on a new thread and waits for it as an interface thread does: its messages keep
// flowing, so an object that lives in its apartment can serve the other thread meanwhile.
template <class F>
void OnThreadPumping(F&& f) {
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ended, nullptr);
    std::thread thread([&] {
        f();
        SetEvent(ended);
    });
    DWORD index = 0;
    while (CoWaitForMultipleHandles(0, INFINITE, 1, &ended, &index) == RPC_S_CALLPENDING) {
    }
    thread.join();
    CloseHandle(ended);
}

class ThreadingModel : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ForgetRegistration();
        UseThreadingModel(GetParam());
    }
};

// The main window's case: the interface thread has joined a single-threaded apartment
// (OleInitialize) before it makes the discovery object; the run thread, which never joined
// COM, lists the windows with it; the picker asks it on the interface thread.
TEST_P(ThreadingModel, DiscoveryObjectMadeOnTheInterfaceThreadServesTheRunThread) {
    OnThread([] {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        {
            auto finder = NewDmObj();
            std::vector<std::int32_t> found;
            OnThreadPumping([&] { found = FindAllKRTWindow(*finder); });
            EXPECT_EQ(found.size(), 2u);
            OnThreadPumping([&] { found = FindAllTangoKRTWindow(*finder); });
            EXPECT_EQ(found.size(), 1u);
            EXPECT_EQ(FindAll36KRTWindow(*finder).size(), 1u) << "on the interface thread too";
        }
        EXPECT_EQ(LiveObjects(), 0);
        EXPECT_EQ(Apartment(), APTTYPE_MAINSTA) << "the interface thread's OLE is left alone";
        OleUninitialize();
    });
}

// Run objects are made on the run thread and used by workers that never joined COM.
TEST_P(ThreadingModel, WorkersThatNeverJoinedComCallTheirObjects) {
    std::vector<std::shared_ptr<Dmsoft>> objects;
    OnThread([&] {
        for (int i = 0; i < 2; ++i) objects.push_back(NewDmObj());
    });
    std::vector<std::thread> workers;
    std::vector<std::size_t> found(objects.size());
    std::vector<char> joined(objects.size(), 1);  // not vector<bool>: one bit per worker would race
    for (std::size_t i = 0; i < objects.size(); ++i)
        workers.emplace_back([&, i] {
            joined[i] = InApartment() && Apartment() != APTTYPE_MTA;
            found[i] = FindAllKRTWindow(*objects[i]).size();
            objects[i]->Release();  // the card worker releases its own object
        });
    for (auto& w : workers) w.join();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_FALSE(joined[i]);
        EXPECT_EQ(found[i], 2u);
    }
    EXPECT_EQ(LiveObjects(), 0);
}

// Two windows' workers each make a 100 ms call at once: whatever the model, the calls run
// side by side instead of one after the other in a shared apartment.
TEST_P(ThreadingModel, TwoWindowsCallsRunSideBySide) {
    std::vector<std::unique_ptr<Plugin>> objects;
    OnThread([&] {
        for (int i = 0; i < 2; ++i) objects.push_back(LoadPlatformPlugin());
    });
    std::mutex mutex;
    std::condition_variable cv;
    int ready = 0;
    std::vector<std::string> spans(objects.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < objects.size(); ++i)
        workers.emplace_back([&, i] {
            {
                std::unique_lock lock(mutex);
                ++ready;
                cv.notify_all();
                cv.wait(lock, [&] { return ready == 2; });
            }
            const std::array<Arg, 1> ms{std::int32_t{100}};
            auto answer = objects[i]->Call("Delay", ms);
            spans[i] = answer ? answer->TextValue() : answer.error().text;
        });
    for (auto& w : workers) w.join();
    long long begin[2], end[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(std::sscanf(spans[i].c_str(), "%lld,%lld", &begin[i], &end[i]), 2) << spans[i];
    EXPECT_LT(begin[1], end[0]) << "the second call waited for the first";
    EXPECT_LT(begin[0], end[1]) << "the first call waited for the second";
    std::printf("two 100 ms calls took %.1f ms together\n",
                static_cast<double>(std::max(end[0], end[1]) - std::min(begin[0], begin[1])) / 1000.0);
    objects.clear();
    EXPECT_EQ(LiveObjects(), 0);
}

// What the diagnostic log says of the objects: the model as registered, where they live, and
// that no call goes through a proxy.
TEST_P(ThreadingModel, LoadNoteNamesTheModelAndTheApartment) {
    const std::string model = GetParam();
    const bool own = model == "Apartment" || model == "none";
    OnThread([] { (void)LoadPlatformPlugin(); });
    const std::string note = PluginLoadNote();
    EXPECT_NE(note.find(model == "none" ? "threading model none" : "threading model \"" + model + "\""),
              std::string::npos)
        << note;
    EXPECT_NE(note.find(own ? "each object in an apartment of its own" : "objects in the multithreaded apartment"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("called directly"), std::string::npos) << note;
}

// Each method's id is asked once per object, not on every call.
TEST_P(ThreadingModel, MethodIdsAreAskedOncePerObject) {
    auto first = LoadPlatformPlugin();
    auto second = LoadPlatformPlugin();
    const long before = NamesAsked();
    const std::array<Arg, 1> one{std::int32_t{1}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(first->Call("Echo", one).has_value());
        ASSERT_TRUE(first->Call("Describe", one).has_value());
        ASSERT_TRUE(second->Call("Echo", one).has_value());
    }
    EXPECT_EQ(NamesAsked() - before, 3) << "Echo and Describe on the first, Echo on the second";
    // An unknown name is asked again each time: it is not kept.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(first->Call("NoSuchMethod", one).has_value());
    EXPECT_EQ(NamesAsked() - before, 5);
}

// "none": a class registered without a model lives in the main single-threaded apartment.
INSTANTIATE_TEST_SUITE_P(EveryModel, ThreadingModel,
                         ::testing::Values("Apartment", "Free", "Both", "none"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ComApartments, ReleaseLeavesOnlyTheJoinItsCreationMade) {
    ForgetRegistration();
    OnThread([] {
        // A thread in a single-threaded apartment: creation could not join the MTA, so
        // dropping the object must not leave the thread's own apartment.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        NewDmObj()->Release();
        EXPECT_TRUE(InSta()) << Apartment();
        CoUninitialize();
    });
    OnThread([] {
        // Made on a thread that joined the MTA for it, dropped on another thread: the other
        // thread's apartment stays as it was.
        std::shared_ptr<Dmsoft> dm;
        OnThread([&] { dm = NewDmObj(); });
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        dm->Release();
        dm.reset();
        EXPECT_TRUE(InSta()) << Apartment();
        CoUninitialize();
    });
    OnThread([] {
        // Made and dropped on the same thread: the thread leaves the MTA it joined, so joining
        // now is a first join (S_OK), not a second one (S_FALSE).
        NewDmObj()->Release();
        const HRESULT join = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(join, S_OK) << "the join of the object's creation was left in place";
        if (SUCCEEDED(join)) CoUninitialize();
    });
    EXPECT_EQ(LiveObjects(), 0);
}

}  // namespace
}  // namespace korvane
