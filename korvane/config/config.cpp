#include "config/config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/environment.h"
#include "config/set_aside.h"
#include "tool/diag_log.h"
#include "tool/local_time.h"

namespace korvane::config {
namespace {

std::string& configDirSlot() {
    static std::string dir;
    return dir;
}

std::optional<std::string>& noticeSlot() {
    static std::optional<std::string> notice;
    return notice;
}

// A settings file that exists but cannot be used is kept from the next Save.
std::string setAsideNotice(const std::string& file, const std::string& reason) {
    auto copy = SetAside(file, FormatDateTimeForFile(LocalNow()));
    if (!copy) return "配置文件无法读取, 已使用默认配置, 另存原文件失败 (" + copy.error().text + "): " + reason;
    return "配置文件无法读取, 已使用默认配置, 原文件已另存为 " + *copy + ": " + reason;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

Status makeFolders(const std::string& dir) {
#ifdef _WIN32
    std::error_code ec;
    std::filesystem::create_directories(pathFromUtf8(dir), ec);
    if (ec) return Fail("mkdir " + dir + ": " + ec.message());
    return {};
#else
    // Each missing level with 0755, as a user's own settings folder should be.
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) == 0) continue;
        int err = errno;
        struct stat st{};
        if (err == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (err == EEXIST) err = ENOTDIR;
        return Fail("mkdir " + partial + ": " + std::strerror(err));
    }
    return {};
#endif
}

Status createEmptyFile(const std::string& file) {
#ifdef _WIN32
    const std::filesystem::path native = pathFromUtf8(file);
    std::error_code ec;
    if (std::filesystem::exists(native, ec)) return {};
    std::ofstream created(native, std::ios::binary | std::ios::trunc);
    if (!created) return Fail("open " + file + ": cannot create");
    return {};
#else
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 || errno != ENOENT) return {};
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("open " + file + ": " + std::strerror(errno));
    ::close(fd);
    return {};
#endif
}

}  // namespace

Result<std::string> locateConfigDir() {
    const std::string local = LocalAppDataFolder();
#ifdef _WIN32
    if (local.empty()) return Fail("未找到环境变量LOCALAPPDATA");
    return local + "\\QVR\\conf";
#else
    if (!local.empty()) return local + "/QVR/conf";
    // An ordinary user here has no LOCALAPPDATA; use the per-user data folder instead.
    const std::string xdg = EnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') return xdg + "/QVR/conf";
    const std::string home = EnvironmentVariable("HOME");
    if (!home.empty()) return home + "/.local/share/QVR/conf";
    return Fail("未找到环境变量LOCALAPPDATA");
#endif
}

Status prepareConfigDir(const std::string& dir) {
    if (auto made = makeFolders(dir); !made)
        return Fail("创建配置文件目录失败, err: " + made.error().text);
    if (auto created = createEmptyFile(dir + kSeparator + "config.yaml"); !created)
        return Fail("创建配置文件失败, err: " + created.error().text);
    return {};
}

void Init() {
    auto dir = locateConfigDir();
    if (!dir) StopAbnormally(dir.error());
    configDirSlot() = *dir;
    if (auto prepared = prepareConfigDir(*dir); !prepared) StopAbnormally(prepared.error());

    SettingsStore& store = settingsStore();
    store.Reset();
    store.Configure(pathFromUtf8(*dir), "config");
    noticeSlot().reset();
    if (auto read = store.ReadInConfig(); !read) {
        DiagLog().warn("读取配置文件失败, 使用默认配置: {}", read.error().text);
        std::error_code ec;
        const std::string file = settingsFilePath();
        if (std::filesystem::exists(std::filesystem::symlink_status(pathFromUtf8(file), ec))) {
            noticeSlot() = setAsideNotice(file, read.error().text);
            DiagLog().warn("{}", *noticeSlot());
            // A file moved aside leaves none: the folder holds one, as at every start.
            if (auto again = prepareConfigDir(*dir); !again) DiagLog().warn("{}", again.error().text);
        }
    }
    store.SetDefault("爬火时长", YAML::Node(2111));
}

const std::string& configDir() { return configDirSlot(); }

std::optional<std::string> TakeSettingsFileNotice() { return std::exchange(noticeSlot(), std::nullopt); }

std::string settingsFilePath() { return configDirSlot() + kSeparator + "config.yaml"; }

std::string lockPath() { return configDirSlot() + "/lock"; }

SettingsStore& settingsStore() {
    static SettingsStore store;
    return store;
}

}  // namespace korvane::config
