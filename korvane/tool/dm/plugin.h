#pragma once

// The one narrow interface through which korvane reaches the screen-automation plug-in:
// a late-bound call by method name with 32-bit integers, UTF-8 strings and doubles,
// answering a typed value or a failure carrying the system's own text.
//
// Implementations: COM on Windows (plugin_com.cpp), a shared library loaded at run time
// elsewhere (plugin_dl.cpp, see plugin_abi.h), and any in-process class for tests
// (ScriptedPlugin in scripted_plugin.h, the simulated game).
//
// Standard library only: this header builds with the Windows cross-compiler as well.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "tool/errors.h"

namespace korvane {

// One argument of a call.
using Arg = std::variant<std::int32_t, std::string, double>;

// Variant type codes as automation reports them; the ones the system meets.
enum VarType : std::uint16_t {
    VtEmpty = 0,
    VtNull = 1,
    VtI2 = 2,
    VtI4 = 3,
    VtR8 = 5,
    VtBstr = 8,
    VtBool = 11,
    VtI8 = 20,
    VtInt = 22,
};

// A typed answer: its variant type code and its value.
struct Answer {
    std::uint16_t type = VtEmpty;
    std::variant<std::monostate, std::int64_t, double, std::string> value;

    static Answer Int(std::int32_t v) { return {VtI4, std::int64_t{v}}; }
    static Answer Text(std::string v) { return {VtBstr, std::move(v)}; }
    static Answer Real(double v) { return {VtR8, v}; }
    static Answer Empty() { return {}; }

    bool IsInt32() const { return type == VtI4 && std::holds_alternative<std::int64_t>(value); }
    bool IsText() const { return type == VtBstr && std::holds_alternative<std::string>(value); }
    // The value as a 32-bit integer whatever the type: integers cut to 32 bits, anything
    // else 0.
    std::int32_t Int32() const {
        if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<std::int32_t>(*i);
        return 0;
    }
    // The text; empty unless IsText().
    const std::string& TextValue() const {
        static const std::string none;
        const auto* t = std::get_if<std::string>(&value);
        return t ? *t : none;
    }
    // Printed form for error texts: "{3 1}" for the integer 1, "{8 \"abc\"}" for a text,
    // "{0}" when empty.
    std::string Print() const {
        // Appends only: g++ 12 warns falsely on "literal" + std::string temporaries.
        std::string out = "{";
        out += std::to_string(type);
        if (const auto* i = std::get_if<std::int64_t>(&value)) {
            out += ' ';
            out += std::to_string(*i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            std::ostringstream s;
            s << *d;
            out += ' ';
            out += s.str();
        } else if (const auto* t = std::get_if<std::string>(&value)) {
            out += " \"";
            out += *t;
            out += '"';
        }
        out += '}';
        return out;
    }

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The late-bound plug-in object. Calls on one object may come from several threads but
// never overlap where it matters (Dmsoft's lock); implementations let no exception out.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual Result<Answer> Call(std::string_view method, std::span<const Arg> args) noexcept = 0;
};

// Makes one plug-in instance per automation object.
using PluginFactory = std::function<std::unique_ptr<Plugin>()>;

// The platform's loader: COM on Windows ("dm.dmsoft" in "dm.dll" of the working
// directory), "dm.so" of the working directory through dlopen elsewhere. A plug-in that
// cannot be loaded is an abnormal stop naming the path and the loader's reason.
std::unique_ptr<Plugin> LoadPlatformPlugin();

// How the latest object of LoadPlatformPlugin was made, for the diagnostic log: the class's
// threading model as registered, the apartment its objects live in and whether they are
// called through a proxy. Empty before the first, and where there is no such thing.
std::string PluginLoadNote();

// The shared-library loader on its own, for a given file.
std::unique_ptr<Plugin> LoadSharedPlugin(const std::string& path);

// The factory NewDmObj() uses: LoadPlatformPlugin unless a test or the demo installed
// another (nullptr restores the platform loader).
void SetPluginFactory(PluginFactory factory);
std::unique_ptr<Plugin> MakePlugin();

}  // namespace korvane
