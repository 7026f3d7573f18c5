#include "config/instance_lock.h"
#include "config/settings_store.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <system_error>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::config {

#ifdef _WIN32

Result<InstanceLock> InstanceLock::Acquire(const std::string& path) {
    const std::filesystem::path native = pathFromUtf8(path);
    std::error_code ignored;
    // A file left by a copy that died is removed here; a running copy's open file is not.
    std::filesystem::remove(native, ignored);
    HANDLE h = ::CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Fail("open " + path + ": " + std::system_category().message(::GetLastError()));
    return InstanceLock(path, reinterpret_cast<long long>(h));
}

void InstanceLock::Release() noexcept {
    if (handle_ == -1) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    std::error_code ignored;
    std::filesystem::remove(pathFromUtf8(path_), ignored);
}

#else

Result<InstanceLock> InstanceLock::Acquire(const std::string& path) {
    // The file is never deleted before locking: that would take the lock away from a
    // running copy. A file left by a dead copy is simply locked again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EINTR) continue;
            return Fail("lock " + path + ": " + std::strerror(err));
        }
        // The copy that held it may have deleted the file between our open and our lock;
        // then we hold a file nobody else can see, so start again on the current one.
        struct stat held{}, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return InstanceLock(path, fd);
        ::close(fd);
    }
    return Fail("lock " + path + ": the lock file keeps changing");
}

void InstanceLock::Release() noexcept {
    if (handle_ == -1) return;
    // Delete while still holding the lock, so no other copy locks the file being removed.
    ::unlink(path_.c_str());
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

#endif

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::held() const noexcept { return handle_ != -1; }

bool LockFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFromUtf8(path), ec);
}

}  // namespace korvane::config
