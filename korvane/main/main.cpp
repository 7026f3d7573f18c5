// The korvane entry: start-up services, the lock, the main window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QTimer>

#ifndef _WIN32
#include <csignal>

#include <QSocketNotifier>
#include <unistd.h>
#endif

#include "action/console.h"
#include "action/navigation.h"
#include "config/config.h"
#include "config/exit.h"
#include "config/instance_lock.h"
#include "config/stop_notice.h"
#include "gui/main_window.h"
#include "run/error_log.h"
#include "gui/toolkit.h"
#include "tool/errors.h"
#include "utf8_console.h"

#ifndef KORVANE_APP_ID
#define KORVANE_APP_ID "org.qvr.korvane"
#endif

namespace {

#ifndef _WIN32
// A terminal's Ctrl-C or a termination request closes the main window, as its close
// button does, so the lock is released on the way out.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void closeOnSignals(QWidget* window) {
    if (::pipe(signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        (void)!::read(signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
#else
void closeOnSignals(QWidget*) {}
#endif

bool hasSwitch(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == name) return true;
    return false;
}

// What the entry reads: "--full", "--run", "--tab NAME". Qt has taken its own by now.
void reportUnknownArguments() {
    const QStringList arguments = QCoreApplication::arguments();
    QStringList unknown;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--tab"))
            ++i;
        else if (argument != QLatin1String("--full") && argument != QLatin1String("--run"))
            unknown << argument;
    }
    if (!unknown.isEmpty()) std::cerr << "未知参数: " << unknown.join(' ').toStdString() << std::endl;
}

[[noreturn]] void stopBeforeWindow(const std::string& message) {
    std::cerr << message << std::endl;
    korvane::config::ShowStopNotice(message);
    std::exit(1);
}

// Init in main, in its order.
int Init(int argc, char** argv, const std::optional<std::string>& font) {
    try {
        korvane::config::Init();
    } catch (const korvane::AbnormalStop& stop) {
        stopBeforeWindow(stop.what());
    }
    std::string lockPath = korvane::config::lockPath();
    korvane::PrintLine(lockPath);

    korvane::AppMetadata metadata;
    metadata.ID = QStringLiteral(KORVANE_APP_ID);
    korvane::ApplyMetadata(metadata);
    QApplication app(argc, argv);
    korvane::ApplyToolkit(app, metadata, font);

    auto lock = korvane::config::InstanceLock::Acquire(lockPath);
    if (!lock) {
        korvane::PrintLine(lock.error().text);
        // Another copy only when its lock file is there; otherwise the reason stands alone.
        korvane::config::beautifulExit(korvane::Error{
            korvane::config::LockFileExists(lockPath) ? "程序已经在运行中" : "创建锁文件失败"});
    }
    reportUnknownArguments();

    korvane::MainWindow* window = nullptr;
    try {
        window = korvane::Start(app, hasSwitch(argc, argv, "--full"));
    } catch (const korvane::AbnormalStop& stop) {
        lock->Release();
        stopBeforeWindow(stop.what());
    }
    closeOnSignals(window);
    // "--tab NAME" opens that task's tab; "--run" then starts it as soon as the event loop
    // runs (the card task when no tab is named): the demo, scripted starts.
    // Qt's own copy of the arguments: on Windows it is read as wide text, so Chinese survives.
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype tabAt = arguments.indexOf(QStringLiteral("--tab"));
    const bool named = tabAt >= 0 && tabAt + 1 < arguments.size();
    if (named && !window->SelectTab(arguments[tabAt + 1]))
        korvane::PrintLine("没有这个标签页: " + arguments[tabAt + 1].toStdString());
    if (hasSwitch(argc, argv, "--run"))
        QTimer::singleShot(0, window, [window, named] {
            if (!named) window->SelectTab(QStringLiteral("开卡洗点"));
            window->Control().TapRun();
        });
    app.exec();
    lock->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Redirected, the lines go out as the bytes they are (no CR); on a console, as Chinese.
    qvr::UseUtf8Console();
    auto font = korvane::PrepareToolkit();
    korvane::InstallStackCapture();
    korvane::StackDumpEntry dumpEntry("interface thread");
    // The jewelry tables are read once at program load; without them nothing can start.
    if (auto tables = korvane::InitJewelryTables(); !tables) stopBeforeWindow(tables.error().text);
    Init(argc, argv, font);
    // Workers may still be running: end here without waiting for them and without running
    // destructors under their feet.
    std::fflush(nullptr);
    std::cout.flush();
    std::_Exit(0);
}
