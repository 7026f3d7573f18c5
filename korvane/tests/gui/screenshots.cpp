// Renders the windows to PNG files for review by eye: the free window's two tabs and its pane
// open (with the whole screen around it), every page
// of the full edition (the passwords hidden and shown, a plan's check with its faulty line
// marked, the resource check of the shared page), the log pane during a card run on the
// simulated game, the window-state pane with windows in each state, the income chart over a
// small "收益" folder, and the thank-you window. Driven by scripts/screenshots
// under a virtual X server from the project root (the pictures and dictionaries are found
// there); not a test.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "action/console.h"
#include "config/config.h"
#include "config/settings_store.h"
#include "gui/income_view.h"
#include "gui/main_window.h"
#include "gui/page/plan_editor.h"
#include "gui/page/resource_check.h"
#include "gui/page/task_notes.h"
#include "gui/thanks_window.h"
#include "gui/toolkit.h"
#include "run/dispatcher.h"
#include "run/worker_board.h"
#include "screens/card_game.h"
#include "simgame.h"
#include "task/settings.h"

namespace {

using korvane::MainWindow;

class Shooter {
  public:
    explicit Shooter(QDir out) : out_(std::move(out)) {}
    void Shoot(QWidget* w, const QString& name) {
        QTest::qWait(250);
        const bool saved = w->grab().save(out_.filePath(name));
        if (!saved) std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        ok_ = ok_ && saved;
    }
    // The screen the window is on, as a user sees it.
    void ShootScreen(QWidget* w, const QString& name) {
        QTest::qWait(250);
        QScreen* screen = w->screen();
        const bool saved = screen && screen->grabWindow(0).save(out_.filePath(name));
        if (!saved) std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        ok_ = ok_ && saved;
    }
    bool Ok() const { return ok_; }

  private:
    QDir out_;
    bool ok_ = true;
};

korvane::MainWindowParts Parts(simgame::Desktop& desk, bool full) {
    korvane::MainWindowParts parts;
    parts.finder = korvane::NewDmObj(desk.NewPlugin());
    parts.newObject = [&desk] { return korvane::NewDmObj(desk.NewPlugin()); };
    parts.usage = [](const std::string&, std::int64_t) {};
    parts.full = full;
    return parts;
}

bool SelectPane(MainWindow& window, const QString& caption) {
    QTabWidget* panes = window.Panes();
    for (int i = 0; i < panes->count(); ++i)
        if (panes->tabText(i) == caption) {
            window.SetPanesOpen(true);
            panes->setCurrentIndex(i);
            return true;
        }
    std::fprintf(stderr, "no pane %s\n", qPrintable(caption));
    return false;
}

// A few days of loot and jewelry records, as the mail runs write them.
void WriteIncome(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / korvane::config::pathFromUtf8(name), std::ios::binary) << text;
    };
    write("副本2026-12-13.csv", "物品,数量\n合成石45,12\n经验药水,30\ns2伤害,2\n卡牌,4\n");
    write("副本2026-12-14.csv", "物品,数量\n合成石45,9\n经验药水,22\n钻头1,6\n卡牌,1\n");
    write("副本2026-12-15.csv", "物品,数量\n合成石45,15\n经验药水,41\ns2伤害,5\n钻头1,3\n");
    write("首饰2026-12-15 20-11-05.csv", "物品,数量\n沉稳0,8\n蓝海1,4\n幸福4,0\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    auto font = korvane::PrepareToolkit();
    korvane::AppMetadata metadata;
    metadata.ID = QStringLiteral("org.qvr.korvane");
    korvane::ApplyMetadata(metadata);
    QApplication app(argc, argv);
    korvane::ApplyToolkit(app, metadata, font);
    // Absolute: the income shots are taken from another working directory.
    QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    if (!out.mkpath(QStringLiteral("."))) return 1;
    Shooter shots{out};

    // A settings folder of its own, with a password file and two world-boss plans.
    const auto appData = std::filesystem::temp_directory_path() / "korvane_screenshots_settings";
    std::filesystem::remove_all(appData);
    qputenv("LOCALAPPDATA", QByteArray::fromStdString(appData.string()));
    korvane::config::Init();
    {
        const auto conf = korvane::config::pathFromUtf8(korvane::config::configDir());
        std::ofstream(conf / "level2_password.txt", std::ios::binary)
            << "example\r\n\r\nsecond-try\r\n";
        std::ofstream(conf / korvane::config::pathFromUtf8("世界boss_0.txt")) << "购买:否\n1\n";
        std::ofstream(conf / korvane::config::pathFromUtf8("世界boss_8000.txt"))
            << "购买:否\n道具:[激怒 激怒 血包]\n1\nhp>6000,777 hp>0,B\n";
        // A plan with an item the room does not have, for the check's mark.
        std::ofstream(conf / korvane::config::pathFromUtf8("世界boss_12000.txt"))
            << "购买:是 // 先买\n道具:[冰 火 冰]\n1\nhp>20000,777 hp>0,B\nr7\n";
    }

    // Two game windows running the card game, on the real clock.
    simgame::Desktop desk;
    simgame::CardGame card;
    card.boxes = {{"resources/mail/神秘卡盒.bmp", 1}, {"resources/mail/随机卡盒.bmp", 1}};
    card.points = {10, 12, 9};
    for (simgame::Pos at : {simgame::Pos{40, 100}, simgame::Pos{1100, 100}})
        simgame::InstallCardGame(desk.ClientOf(desk.AddGameBrowser(simgame::Browser::Tango, at)), card);

    {
        korvane::setCurrentTab("软件说明");
        MainWindow free(Parts(desk, false));
        free.show();
        if (!QTest::qWaitForWindowExposed(&free)) return 1;
        shots.Shoot(&free, QStringLiteral("free_readme.png"));
        free.SelectTab(QStringLiteral("开卡洗点"));
        shots.Shoot(&free, QStringLiteral("free_card.png"));
        // The pane open, and the whole screen around it: the window must fit it.
        free.SetPanesOpen(true);
        shots.Shoot(&free, QStringLiteral("free_pane_open.png"));
        shots.ShootScreen(&free, QStringLiteral("free_pane_open_screen.png"));
        free.SetPanesOpen(false);
    }

    {
        std::lock_guard lock(korvane::settingsLock());
        auto& settings = korvane::taskSettings();
        settings.defaultRecipient = "通用号";
        settings.lootItems[0].Check = true;
        settings.lootItems[0].Content.Set("卡主");
        settings.jewelryGroupText = "2";
    }
    korvane::setCurrentTab("软件说明");
    MainWindow full(Parts(desk, true));
    full.show();
    if (!QTest::qWaitForWindowExposed(&full)) return 1;
    const char* pages[][2] = {
        {"软件说明", "full_readme.png"},   {"开卡洗点", "full_card.png"},
        {"首饰邮寄", "full_jewelry.png"},  {"副本邮寄", "full_loot.png"},
        {"解锁二级", "full_unlock.png"},   {"血量识别测试", "full_hp.png"},
        {"世界boss", "full_boss.png"},     {"通用配置", "full_shared.png"},
    };
    full.SetPanesOpen(false);
    for (const auto& [tab, file] : pages) {
        if (!full.SelectTab(QString::fromUtf8(tab))) {
            std::fprintf(stderr, "no tab %s\n", tab);
            return 1;
        }
        if (QString::fromUtf8(tab) == QStringLiteral("世界boss")) {
            // Which plan a panel HP would take, and a plan picked in the list.
            if (auto* hp = full.findChild<QLineEdit*>(QStringLiteral("planHpEntry")))
                hp->setText(QStringLiteral("9500"));
            if (auto* table = full.findChild<QTableWidget*>(QStringLiteral("planTable")))
                table->selectRow(2);
        }
        shots.Shoot(&full, QString::fromLatin1(file));
    }

    // The passwords shown, and a plan checked with its faulty line marked.
    full.SelectTab(QStringLiteral("解锁二级"));
    if (auto* reveal = full.findChild<QCheckBox*>(QStringLiteral("showPasswords"))) {
        reveal->setChecked(true);
        shots.Shoot(&full, QStringLiteral("full_unlock_shown.png"));
        reveal->setChecked(false);
    }
    full.SelectTab(QStringLiteral("世界boss"));
    if (auto* plans = full.findChild<korvane::WorldBossPlans*>()) {
        korvane::PlanEditor* editor = plans->Edit(QStringLiteral("世界boss_12000.txt"));
        if (!QTest::qWaitForWindowExposed(editor)) return 1;
        editor->Check();
        shots.Shoot(editor, QStringLiteral("full_boss_plan_check.png"));
        editor->close();
    }

    // What each task reads, checked in the project's own folder.
    full.SelectTab(QStringLiteral("通用配置"));
    if (auto* check = full.findChild<korvane::ResourceCheck*>()) {
        check->Check();
        shots.Shoot(&full, QStringLiteral("full_shared_resources.png"));
    }

    // The log pane while the card task runs on the first window.
    full.SelectTab(QStringLiteral("开卡洗点"));
    if (SelectPane(full, QStringLiteral("日志"))) {
        full.Control().TapRun();
        QTest::qWait(4000);
        shots.Shoot(&full, QStringLiteral("full_log_during_run.png"));
        full.Control().TapAbort();
        if (!QTest::qWaitFor([&] { return full.Control().State() == korvane::RunState::Idle; }, 60000))
            std::fprintf(stderr, "the run did not end\n");
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &full && w->isVisible()) w->close();  // the thank-you window

    // The window-state pane: four windows of a loot run, one running, one paused, one stopped
    // with its dialog's text, one ended; a second apart, so their times differ.
    if (SelectPane(full, QStringLiteral("窗口状态"))) {
        korvane::WorkerBoard& board = korvane::Board();
        board.Clear();
        const struct {
            std::int32_t handle;
            const char* line;
        } windows[] = {{132456, "合成石45 12"}, {132790, "背包未满"},
                       {133012, "(823,105) (610,95)"}, {133344, "没有邮件"}};
        std::vector<korvane::WorkerBoard::RowId> rows;
        for (int i = 0; i < 4; ++i) {
            rows.push_back(board.Add(i, windows[i].handle, "副本邮寄"));
            korvane::ScopedLineTag tag(i, windows[i].handle);
            korvane::PrintLine(windows[i].line);
        }
        QTest::qWait(1100);
        board.SetPaused(rows[1], true);
        QTest::qWait(1000);
        board.Finish(rows[2], korvane::WorkerState::Failed, "邮寄异常: 回到主界面失败");
        QTest::qWait(1000);
        board.Finish(rows[3], korvane::WorkerState::Ended);
        QTest::qWait(1000);
        shots.Shoot(&full, QStringLiteral("full_window_states.png"));
        board.Clear();
    }

    // The income chart and table over a few days of records.
    const auto work = std::filesystem::temp_directory_path() / "korvane_screenshots";
    std::filesystem::remove_all(work);
    WriteIncome(work / korvane::config::pathFromUtf8("收益"));
    const auto root = std::filesystem::current_path();
    std::filesystem::current_path(work);
    if (SelectPane(full, QStringLiteral("收益"))) {
        if (auto* income = full.findChild<korvane::IncomeView*>()) {
            income->Refresh();
            shots.Shoot(&full, QStringLiteral("full_income_chart.png"));
            QTest::mouseClick(income->TableButton(), Qt::LeftButton);
            shots.Shoot(&full, QStringLiteral("full_income_table.png"));
        }
    }
    std::filesystem::current_path(root);
    std::filesystem::remove_all(work);

    QWidget* thanks = korvane::ShowThanksWindow();
    if (!QTest::qWaitForWindowExposed(thanks)) return 1;
    shots.Shoot(thanks, QStringLiteral("thanks.png"));
    delete thanks;
    std::filesystem::remove_all(appData);
    return shots.Ok() ? 0 : 1;
}
