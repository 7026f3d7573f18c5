#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace korvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // create_directory fails on a name that exists, so a folder is never shared.
        std::random_device seed;
        std::mt19937_64 pick(seed());
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("korvane-config-" + std::to_string(pick() % 1000000000000ULL));
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value removes the variable there.
        (void)::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
#endif
    }

    std::string name_;
    std::optional<std::string> old_;
};

// A test-case name made from a fault's description: "blank text saved" -> "blank_text_saved".
inline std::string caseName(const char* fault) {
    std::string name;
    for (const char* p = fault; *p; ++p) {
        const char c = *p;
        name += (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128) ? c : '_';
    }
    return name;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A working folder of the test's own (the records of parallel tests stay apart), with the
// pictures and dictionaries of the staged one the test started in.
class OwnWorkdir {
public:
    OwnWorkdir() : staged_(std::filesystem::current_path()) {
        for (const char* tree : {"resources", "op-0.4.2"}) {
            std::error_code ec;
            std::filesystem::create_directory_symlink(staged_ / tree, dir_ / tree, ec);
            // Where links cannot be made (Wine), a copy: the trees are small.
            if (ec)
                std::filesystem::copy(staged_ / tree, dir_ / tree, std::filesystem::copy_options::recursive);
        }
        std::filesystem::current_path(dir_.path());
    }
    ~OwnWorkdir() { std::filesystem::current_path(staged_); }

private:
    std::filesystem::path staged_;
    TempDir dir_;
};

}  // namespace korvane::testing
