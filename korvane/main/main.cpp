// The korvane entry: start-up services, the lock, the main window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <QApplication>

#include "action/console.h"
#include "config/config.h"
#include "config/exit.h"
#include "config/instance_lock.h"
#include "gui/main_window.h"
#include "gui/page/handler/error_log.h"
#include "gui/toolkit.h"
#include "tool/errors.h"

#ifndef KORVANE_APP_ID
#define KORVANE_APP_ID "org.qvr.korvane"
#endif

namespace {

[[noreturn]] void stopBeforeWindow(const std::string& message) {
    std::cerr << message << std::endl;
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
        korvane::config::beautifulExit(korvane::Error{"程序已经在运行中"});
    }

    try {
        korvane::Start(app);
    } catch (const korvane::AbnormalStop& stop) {
        lock->Release();
        stopBeforeWindow(stop.what());
    }
    app.exec();
    lock->Release();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto font = korvane::PrepareToolkit();
    korvane::InstallStackCapture();
    Init(argc, argv, font);
    // Workers may still be running: end here without waiting for them and without running
    // destructors under their feet.
    std::fflush(nullptr);
    std::cout.flush();
    std::_Exit(0);
}
