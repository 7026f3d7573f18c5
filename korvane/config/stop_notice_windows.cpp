#include "config/stop_notice.h"

#include <windows.h>

#include <cstdio>

namespace korvane::config {

namespace {

constexpr const wchar_t* kTitle = L"QVR";

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Started from Explorer, a window program has no standard handles at all.
bool standardErrorIsSeen() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
        case FILE_TYPE_DISK:
        case FILE_TYPE_PIPE:
            return true;
        default:
            return false;
    }
}

std::wstring recordFile() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QVR_STOP_NOTICE_RECORD", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

void ShowStopNotice(const std::string& text) {
    if (standardErrorIsSeen()) return;
    if (const std::wstring record = recordFile(); !record.empty()) {
        if (FILE* out = _wfopen(record.c_str(), L"ab")) {
            std::fprintf(out, "QVR\n%s\n", text.c_str());
            std::fclose(out);
        }
        return;
    }
    MessageBoxW(nullptr, widen(text).c_str(), kTitle, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace korvane::config
