#include "run/failure_shot.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "action/console.h"
#include "action/paths.h"
#include "tool/local_time.h"

namespace korvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWindowWord = " 窗口";
constexpr std::size_t kStampLength = 19;  // "2026-12-16 10-11-12"

// Naming and pruning, so two windows stopping at once neither take one name nor delete
// each other's picture.
std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A free name in the folder, reserved by creating it empty.
Result<std::string> reserveName(const std::string& stem) {
    for (int n = 1; n < 1000; ++n) {
        std::string name = stem + (n == 1 ? "" : fmt::format(" ({})", n)) + ".bmp";
        std::string file = std::string(kFailureShotFolder) + "/" + name;
        std::error_code ec;
        if (fs::exists(FsPath(file), ec) || ec) continue;
        std::ofstream placeholder(FsPath(file), std::ios::binary);
        if (!placeholder) return Fail("无法创建文件 " + file);
        return file;
    }
    return Fail("同一秒内的截图过多");
}

// Deletes the oldest pictures past the number kept.
void prune() {
    struct Shot {
        std::string stamp;
        fs::file_time_type written;
        fs::path path;
    };
    std::vector<Shot> shots;
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(kFailureShotFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = Utf8Name(it->path().filename());
        if (!IsFailureShotName(name)) continue;
        std::error_code timeError;
        shots.push_back({name.substr(0, kStampLength), it->last_write_time(timeError), it->path()});
    }
    if (shots.size() <= kFailureShotsKept) return;
    // Newest first: by the time in the name, then by when the file was written.
    std::sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) {
        if (a.stamp != b.stamp) return a.stamp > b.stamp;
        if (a.written != b.written) return a.written > b.written;
        return a.path > b.path;
    });
    for (std::size_t i = kFailureShotsKept; i < shots.size(); ++i) {
        std::error_code removeError;
        fs::remove(shots[i].path, removeError);
    }
}

Result<std::string> save(Dmsoft& dm, int window) {
    std::string file;
    {
        std::lock_guard lock(folderMutex());
        std::error_code ec;
        fs::create_directories(FsPath(kFailureShotFolder), ec);
        if (ec)
            return Fail("无法创建文件夹 " + std::string(kFailureShotFolder) + ": " + ec.message());
        auto reserved = reserveName(FormatDateTimeForFile(LocalNow()) + std::string(kWindowWord) +
                                    std::to_string(window));
        if (!reserved) return std::unexpected(reserved.error());
        file = *reserved;
    }

    auto drop = [&file] {
        std::error_code ignored;
        fs::remove(FsPath(file), ignored);
    };
    Status captured;
    try {
        captured = dm.Capture(0, 0, 1000, 600, file);
    } catch (const WorkerEnded&) {
        captured = Fail("中止");
    } catch (const std::exception& e) {
        captured = Fail(e.what());
    }
    if (!captured) {
        drop();
        return std::unexpected(captured.error());
    }
    // The plug-in's answer says nothing; the file does.
    std::error_code ec;
    if (fs::file_size(FsPath(file), ec) == 0 || ec) {
        drop();
        return Fail("截图未写入 " + file);
    }

    std::lock_guard lock(folderMutex());
    prune();
    return file;
}

}  // namespace

bool IsFailureShotName(const std::string& name) {
    std::string_view rest(name);
    if (rest.size() < kStampLength || !rest.ends_with(".bmp")) return false;
    const std::string_view stamp = rest.substr(0, kStampLength);
    // "YYYY-MM-DD HH-MM-SS"
    for (std::size_t i = 0; i < kStampLength; ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        const char want = i == 10 ? ' ' : '-';
        if (separator ? stamp[i] != want : !digits(stamp.substr(i, 1))) return false;
    }
    rest.remove_prefix(kStampLength);
    rest.remove_suffix(4);
    if (!rest.starts_with(kWindowWord)) return false;
    rest.remove_prefix(kWindowWord.size());
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return digits(rest);
    // " (n)" after a clash
    const std::string_view number = rest.substr(0, space), clash = rest.substr(space + 1);
    return digits(number) && clash.size() > 2 && clash.front() == '(' && clash.back() == ')' &&
           digits(clash.substr(1, clash.size() - 2));
}

Result<std::string> SaveFailureShot(Dmsoft& dm, int window) {
    Result<std::string> saved = Fail("");
    try {
        saved = save(dm, window);
    } catch (const std::exception& e) {
        saved = Fail(e.what());
    } catch (...) {
        saved = Fail("unknown failure");
    }
    try {
        if (saved)
            LogNote("失败截图: " + *saved);
        else
            LogNote("失败截图未保存: " + saved.error().text);
    } catch (...) {
    }
    return saved;
}

}  // namespace korvane
