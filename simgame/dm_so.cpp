// The simulated game as a shared-library plug-in ("dm.so"): the C interface of
// plugin_abi.h over one process-wide desktop built from the default scenario.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "simgame.h"
#include "tool/dm/plugin_abi.h"

#ifdef _WIN32
#define DMPLUG_EXPORT extern "C" __declspec(dllexport)
#else
#define DMPLUG_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

simgame::Desktop& SharedDesktop() {
    static simgame::Desktop* desktop = [] {
        auto* d = new simgame::Desktop;  // lives as long as the process: objects may outlive unload order
        simgame::BuildDefaultScenario(*d);
        return d;
    }();
    return *desktop;
}

char* Copy(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

DMPLUG_EXPORT uint32_t dmplug_abi_version(void) { return DMPLUG_ABI_VERSION; }

DMPLUG_EXPORT void* dmplug_create(char** error) {
    try {
        return SharedDesktop().NewPlugin().release();
    } catch (const std::exception& e) {
        if (error) *error = Copy(e.what());
        return nullptr;
    }
}

DMPLUG_EXPORT void dmplug_call(void* object, const char* method, const dmplug_arg* args, size_t count,
                               dmplug_answer* answer) {
    *answer = dmplug_answer{};
    try {
        std::vector<korvane::Arg> in;
        in.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            switch (args[i].kind) {
            case DMPLUG_ARG_I4: in.emplace_back(args[i].i4); break;
            case DMPLUG_ARG_R8: in.emplace_back(args[i].r8); break;
            default: in.emplace_back(std::string(args[i].text ? args[i].text : "")); break;
            }
        }
        auto result = static_cast<korvane::Plugin*>(object)->Call(method ? method : "", in);
        if (!result) {
            answer->text = Copy(result.error().text);
            return;
        }
        answer->ok = 1;
        answer->type = result->type;
        if (const auto* i = std::get_if<std::int64_t>(&result->value)) answer->i8 = *i;
        else if (const auto* d = std::get_if<double>(&result->value)) answer->r8 = *d;
        else if (const auto* t = std::get_if<std::string>(&result->value)) answer->text = Copy(*t);
    } catch (const std::exception& e) {
        answer->ok = 0;
        answer->text = Copy(e.what());
    }
}

DMPLUG_EXPORT void dmplug_free_answer(dmplug_answer* answer) {
    if (!answer) return;
    std::free(answer->text);
    answer->text = nullptr;
}

DMPLUG_EXPORT void dmplug_free_text(char* text) { std::free(text); }

DMPLUG_EXPORT void dmplug_release(void* object) { delete static_cast<korvane::Plugin*>(object); }
