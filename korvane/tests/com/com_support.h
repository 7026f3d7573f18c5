#pragma once
// Helpers of the COM suite: the stand-in's registration and its count of live objects.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace korvane::comtest {

// Forgets "dm.dmsoft", so only what the test registers counts.
inline void ForgetRegistration() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"dm.dmsoft");
}

// Objects of the stand-in not yet released; -1 while "dm.dll" is not loaded.
inline long LiveObjects() {
    HMODULE dm = GetModuleHandleW(L"dm.dll");
    if (!dm) return -1;
    using Count = long (*)();
    auto count =
        reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(dm, "DmLiveObjects")));
    return count ? count() : -1;
}

// Names the stand-in has looked up with GetIDsOfNames; -1 while "dm.dll" is not loaded.
inline long NamesAsked() {
    HMODULE dm = GetModuleHandleW(L"dm.dll");
    if (!dm) return -1;
    using Count = long (*)();
    auto count =
        reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(dm, "DmNamesAsked")));
    return count ? count() : -1;
}

// The threading model DmReg.dll registers from now on.
inline void UseThreadingModel(const char* model) {
    _putenv_s("QVR_DM_THREADING_MODEL", model);
}

// Copies a file over an older copy. libstdc++'s copy_file with overwrite_existing fails
// with "File exists" on Windows, so the old copy goes first.
inline void CopyFresh(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
}

// Changes the working directory for the life of the object.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(before_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path before_;
};

}  // namespace korvane::comtest
