#include "tool/dm/plugin.h"

#include <mutex>

namespace korvane {

namespace {

std::mutex factoryMutex;
PluginFactory factory;

}  // namespace

void SetPluginFactory(PluginFactory f) {
    std::lock_guard lock(factoryMutex);
    factory = std::move(f);
}

std::unique_ptr<Plugin> MakePlugin() {
    PluginFactory f;
    {
        std::lock_guard lock(factoryMutex);
        f = factory;
    }
    return f ? f() : LoadPlatformPlugin();
}

}  // namespace korvane
