#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "task/settings.h"
#include "temp_dir.h"

namespace korvane {
namespace {

// The entry edits a bound text on the interface thread while a run reads it; every read
// sees one whole text and the last change is reported.
TEST(BoundTextThreads, ConcurrentEditsAndReadsSeeWholeTexts) {
    BoundText text{"80"};
    std::atomic<int> notices{0};
    text.AddListener([&] {
        (void)text.Get();  // listeners may read back
        ++notices;
    });
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) text.Set(i % 2 ? "12345678901234567890" : "9");
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string seen = text.Get();
        ASSERT_TRUE(seen == "80" || seen == "9" || seen == "12345678901234567890") << seen;
    }
    editor.join();
    EXPECT_EQ(notices.load(), 2000);
    EXPECT_EQ(text.Get(), "12345678901234567890");
}

// save() on the run thread while the interface thread edits entries and check boxes, and
// the Save button writes the file.
TEST(SettingsThreads, SaveFromTwoThreadsWhileTheInterfaceEdits) {
    korvane::testing::TempDir dir;
    config::SettingsStore store;
    store.Configure(dir.path(), "config");
    store.SetDefault("爬火时长", YAML::Node(2111));
    TaskSettings settings;
    initState(settings, store);
    DialogRecorder dialogs;

    std::atomic<bool> done{false};
    std::thread interface([&] {
        for (int i = 0; !done; ++i) {
            settings.lootItems[i % 14].Content.Set(std::to_string(i));
            settings.cardTarget.Set(std::to_string(i % 100));
            std::lock_guard lock(settingsLock());
            settings.lootChecks[i % 7].Check = i % 2;
            settings.windowType = i % 2 ? "36" : "糖果";
        }
    });
    std::thread run([&] {
        for (int i = 0; i < 40; ++i) save(settings, store, dialogs);
    });
    for (int i = 0; i < 8; ++i) onSave(settings, store, dialogs);
    run.join();
    done = true;
    interface.join();

    for (const auto& shown : dialogs.shown()) EXPECT_EQ(shown.message, "保存成功");
    EXPECT_EQ(dialogs.shown().size(), 8u);
    EXPECT_TRUE(YAML::LoadFile((dir / "config.yaml").string())["窗口类型"].IsScalar());
}

}  // namespace
}  // namespace korvane
