// Renders the main window's two tabs and the thank-you window to PNG files. Driven by
// scripts/screenshots under a virtual X server; not a test.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTest>

#include "run/dispatcher.h"
#include "gui/main_window.h"
#include "gui/thanks_window.h"
#include "gui/toolkit.h"
#include "simgame.h"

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
    QDir out(QString::fromLocal8Bit(argv[1]));

    simgame::Desktop desk;
    korvane::setCurrentTab("软件说明");
    korvane::MainWindowParts parts;
    parts.finder = korvane::NewDmObj(desk.NewPlugin());
    korvane::MainWindow window(std::move(parts));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    bool ok = true;
    auto shoot = [&](QWidget* w, const char* name) {
        QTest::qWait(200);
        ok = w->grab().save(out.filePath(QString::fromLatin1(name))) && ok;
    };
    shoot(&window, "main_readme.png");
    window.SelectTab(QStringLiteral("开卡洗点"));
    shoot(&window, "main_card.png");
    QWidget* thanks = korvane::ShowThanksWindow();
    if (!QTest::qWaitForWindowExposed(thanks)) return 1;
    shoot(thanks, "thanks.png");
    delete thanks;
    return ok ? 0 : 1;
}
