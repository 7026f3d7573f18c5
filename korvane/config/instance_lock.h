#pragma once

#include <string>
#include <utility>

#include "tool/errors.h"

namespace korvane::config {

// Refuses a second copy of the program. Held from Acquire until Release (or destruction);
// the entry holds it while the event loop runs. A lock left by a process that no longer
// runs never blocks the next start: on Windows the stale file is deleted first and the
// running copy's open file cannot be deleted; elsewhere an advisory lock on the open
// file ends with the process.
class InstanceLock {
public:
    // The error's text is the system's reason; the entry prints it and then ends through
    // beautifulExit, with "程序已经在运行中" when LockFileExists says another copy's is there.
    static Result<InstanceLock> Acquire(const std::string& path);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // Closes and deletes the lock file. Safe to call twice.
    void Release() noexcept;
    bool held() const noexcept;

private:
    InstanceLock(std::string path, long long handle) : path_(std::move(path)), handle_(handle) {}

    std::string path_;
    long long handle_ = -1;  // file descriptor, or HANDLE on Windows
};

// Whether a lock file (a plain file, not a folder in its place) is at `path` (UTF-8).
bool LockFileExists(const std::string& path);

}  // namespace korvane::config
