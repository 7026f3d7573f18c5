// The plug-in as a shared library loaded at run time: "dm.so" elsewhere, any DLL with the
// same exports on Windows (where the product's own path is COM, plugin_com.cpp). The system
// calls sit behind three functions, one branch per system.
#include <array>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "tool/dm/plugin.h"
#include "tool/dm/plugin_abi.h"
#include "tool/dm/plugin_files.h"

namespace korvane {

namespace {

struct Exports {
#define KORVANE_DMPLUG_FIELD(name) dmplug_##name##_fn name = nullptr;
    DMPLUG_SYMBOLS(KORVANE_DMPLUG_FIELD)
#undef KORVANE_DMPLUG_FIELD
};

[[noreturn]] void LoadFailed(const std::string& path, const std::string& reason) {
    StopAbnormally("加载插件失败: " + path + ": " + reason);
}

#ifdef _WIN32
// The system's text for `code`; a "%1" in it is the library's path.
std::string SystemText(DWORD code, const std::string& path) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n && buffer) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0,
                                            nullptr, nullptr);
        text.resize(static_cast<std::size_t>(len));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), len, nullptr,
                            nullptr);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        text = FillInserts(text, path);
    }
    if (buffer) LocalFree(buffer);
    const std::string code_text = "error " + std::to_string(code);
    return text.empty() ? code_text : text + " (" + code_text + ")";
}

// UTF-8 path to the wide form the system reads; a narrow path would be read in the ANSI code page.
void* OpenLibrary(const std::string& path, std::string& reason) {
    const std::wstring wide =
        std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module) reason = SystemText(GetLastError(), path);
    return reinterpret_cast<void*>(module);
}
void* Symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void* OpenLibrary(const std::string& path, std::string& reason) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        reason = text ? text : "dlopen failed";
    }
    return handle;
}
void* Symbol(void* library, const char* name) {
    return dlsym(library, name);
}
void CloseLibrary(void* library) {
    dlclose(library);
}
#endif

class SharedPlugin final : public Plugin {
  public:
    SharedPlugin(std::shared_ptr<void> library, Exports exports, void* object)
        : library_(std::move(library)), exports_(exports), object_(object) {}
    ~SharedPlugin() override { exports_.release(object_); }

    Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept override {
        try {
            std::array<dmplug_arg, 8> small{};
            std::vector<dmplug_arg> large;
            dmplug_arg* out = small.data();
            if (args.size() > small.size()) {
                large.resize(args.size());
                out = large.data();
            }
            for (std::size_t i = 0; i < args.size(); ++i) {
                dmplug_arg& a = out[i];
                if (const auto* v = std::get_if<std::int32_t>(&args[i])) {
                    a.kind = DMPLUG_ARG_I4;
                    a.i4 = *v;
                } else if (const auto* d = std::get_if<double>(&args[i])) {
                    a.kind = DMPLUG_ARG_R8;
                    a.r8 = *d;
                } else {
                    a.kind = DMPLUG_ARG_TEXT;
                    a.text = std::get<std::string>(args[i]).c_str();
                }
            }
            const std::string name(method);
            dmplug_answer raw{};
            exports_.call(object_, name.c_str(), out, args.size(), &raw);
            Result<Answer> answer = Decode(raw);
            exports_.free_answer(&raw);
            return answer;
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

  private:
    static Result<Answer> Decode(const dmplug_answer& raw) {
        if (!raw.ok) return Fail(raw.text ? raw.text : "plug-in call failed");
        Answer a;
        a.type = raw.type;
        switch (raw.type) {
            case VtEmpty:
            case VtNull:
                break;
            case VtR8:
                a.value = raw.r8;
                break;
            case VtBstr:
                a.value = std::string(raw.text ? raw.text : "");
                break;
            default:
                a.value = raw.i8;
                break;
        }
        return a;
    }

    std::shared_ptr<void> library_;  // kept open while any object of it lives
    Exports exports_;
    void* object_;
};

}  // namespace

std::unique_ptr<Plugin> LoadSharedPlugin(const std::string& path) {
    std::string reason;
    void* handle = OpenLibrary(path, reason);
    if (!handle) LoadFailed(path, reason);
    std::shared_ptr<void> library(handle, [](void* h) { CloseLibrary(h); });

    Exports exports;
#define KORVANE_DMPLUG_LOOKUP(name)                                                       \
    exports.name = reinterpret_cast<dmplug_##name##_fn>(Symbol(handle, "dmplug_" #name)); \
    if (!exports.name) LoadFailed(path, "missing export dmplug_" #name);
    DMPLUG_SYMBOLS(KORVANE_DMPLUG_LOOKUP)
#undef KORVANE_DMPLUG_LOOKUP

    if (const auto version = exports.abi_version(); version != DMPLUG_ABI_VERSION)
        LoadFailed(path, "interface version " + std::to_string(version) + ", expected " +
                             std::to_string(DMPLUG_ABI_VERSION));

    char* error = nullptr;
    void* object = exports.create(&error);
    if (!object) {
        std::string reason = error ? error : "no object";
        if (error) exports.free_text(error);
        LoadFailed(path, reason);
    }
    return std::make_unique<SharedPlugin>(std::move(library), exports, object);
}

#ifndef _WIN32
std::unique_ptr<Plugin> LoadPlatformPlugin() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return LoadSharedPlugin((dir / "dm.so").string());
}

// A shared library's objects are called directly on the caller's thread.
std::string PluginLoadNote() { return {}; }
#endif

}  // namespace korvane
