// The toolkit preparation: the text font search, the scale, the metadata and the pictures
// the program carries.
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "gui/log_view.h"
#include "gui/toolkit.h"
#include "main/pictures.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class FontFolders : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() /
                    ("korvane_fonts_" + std::to_string(QCoreApplication::applicationPid()));
    void SetUp() override { fs::create_directories(root); }
    void TearDown() override { fs::remove_all(root); }
    fs::path file(const fs::path& relative) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "font";
        return root / relative;
    }
};

struct FontCase {
    const char* fault;
    std::vector<const char*> files;
    const char* expected;  // relative to the root, or nullptr for none
};

TEST_F(FontFolders, FirstPathHoldingSimheiTtfWins) {
    const FontCase cases[] = {
        {"no match keeps the toolkit's font", {"a/DejaVuSans.ttf", "b/NotoSans.otf"}, nullptr},
        {"a nested file is found", {"a/DejaVuSans.ttf", "cjk/deep/simhei.ttf"}, "cjk/deep/simhei.ttf"},
        {"the match is case-sensitive", {"SimHei.ttf", "SIMHEI.TTF"}, nullptr},
        {"a substring of a longer name matches", {"x/simhei.ttf.bak"}, "x/simhei.ttf.bak"},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const char* f : c.files) file(f);
        auto found = FindTextFont({root});
        if (c.expected) {
            ASSERT_TRUE(found) << c.fault;
            EXPECT_EQ(*found, (root / c.expected).make_preferred().string()) << c.fault;
        } else {
            EXPECT_FALSE(found) << c.fault << ": " << found.value_or("");
        }
    }
}

TEST_F(FontFolders, MissingFolderIsSkipped) {
    file("later/simhei.ttf");
    auto found = FindTextFont({root / "missing", root / "later"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (root / "later/simhei.ttf").make_preferred().string());
}

#ifdef _WIN32
// A user's own fonts lie under their LOCALAPPDATA, whose name is often outside the ANSI code
// page. Set in the process's environment as Windows keeps it (the C library's copy is made once
// at start and, for a program entered through main, in the ANSI code page).
TEST_F(FontFolders, UsersOwnFontsAreFoundUnderAFolderNameOutsideTheCodePage) {
    const fs::path local = root / fs::path(u8"用户的本地数据");
    const fs::path font = local / "Microsoft" / "Windows" / "Fonts" / "simhei.ttf";
    fs::create_directories(font.parent_path());
    std::ofstream(font) << "font";
    wchar_t before[MAX_PATH] = L"";
    const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", before, MAX_PATH);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str()));
    const auto found = FindTextFont(SystemFontFolders());
    SetEnvironmentVariableW(L"LOCALAPPDATA", had ? before : nullptr);
    ASSERT_TRUE(found);
    const std::u8string want = font.u8string();
    EXPECT_EQ(*found, std::string(want.begin(), want.end())) << "UTF-8, the text the toolkit reads";
}
#endif

TEST(Toolkit, ScaleIsOneQuarterUpWhateverTheFont) {
    qunsetenv("QT_SCALE_FACTOR");
    (void)PrepareToolkit();
    EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), "1.25");
}

TEST(Toolkit, MetadataAndIconReachTheApplication) {
    AppMetadata metadata;
    metadata.ID = QStringLiteral("org.example.test");
    ApplyToolkit(*qApp, metadata, std::nullopt);
    EXPECT_EQ(QApplication::applicationName(), "QVR");
    EXPECT_EQ(QApplication::applicationVersion(), "0.0.1");
    EXPECT_EQ(QApplication::organizationDomain(), "org.example.test");
    EXPECT_EQ(qApp->property("build").toInt(), 1);
    EXPECT_TRUE(qApp->property("release").toBool());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Qt's own dialogs after the start-up's toolkit preparation: the log pane's save dialog and a
// message box's button read in Chinese, as everything else the user sees.
TEST(Toolkit, QtsOwnDialogsSpeakChinese) {
    AppMetadata metadata;
    metadata.ID = QStringLiteral("org.example.test");
    ApplyToolkit(*qApp, metadata, std::nullopt);

    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("x"), QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

    LogView log;
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    QStringList buttons;
    bool seen = false;
    // The dialog runs its own loop: look at it from there, then close it.
    std::function<void()> inspect = [&] {
        QFileDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) {
            QTimer::singleShot(20, inspect);
            return;
        }
        seen = true;
        for (auto* b : dialog->findChildren<QDialogButtonBox*>())
            for (auto* button : b->buttons()) buttons << button->text();
        dialog->reject();
    };
    QTimer::singleShot(0, inspect);
    QTest::mouseClick(log.findChild<QPushButton*>(QStringLiteral("logSaveButton")), Qt::LeftButton);
    ASSERT_TRUE(seen) << "no save dialog opened";
    EXPECT_TRUE(buttons.filter(QStringLiteral("保存")).size() == 1) << buttons.join(',').toStdString();
    EXPECT_TRUE(buttons.filter(QStringLiteral("取消")).size() == 1) << buttons.join(',').toStdString();
}

TEST(Pictures, BuiltInAtTheirSizes) {
    ASSERT_TRUE(PicturesBuiltIn());
    QImage icon(QStringLiteral(":/icon.png"));
    EXPECT_EQ(icon.size(), QSize(508, 508));
    // Black outline on white: the corner is white and some pixels are black.
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::white));
    bool black = false;
    for (int x = 0; x < icon.width() && !black; ++x) black = icon.pixelColor(x, 254) == QColor(Qt::black);
    EXPECT_TRUE(black);
    EXPECT_EQ(QImage(QStringLiteral(":/support.png")).size(), QSize(602, 445));
}

}  // namespace
}  // namespace korvane
