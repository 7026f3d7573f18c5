#include "tool/replace_file.h"

#include <windows.h>

namespace korvane {

namespace {

std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring wide(buffer ? buffer : L"", n);
    if (buffer) LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ' ||
                             wide.back() == L'.' || wide.back() == L'\x3002'))
        wide.pop_back();
    std::string text(static_cast<std::size_t>(WideCharToMultiByte(
                         CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                        static_cast<int>(text.size()), nullptr, nullptr);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

}  // namespace

// MoveFileExW itself: std::filesystem::rename turns a sharing violation into "Input/output
// error", and the two refusals a held file gives must be told from the others.
RenameAnswer RenameOnce(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD code = GetLastError();
    RenameAnswer answer{RenameAnswer::Kind::Failed, systemText(code)};
    // A read-only file or a folder in the way is refused with access denied too, and waiting
    // never changes that.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool fixed = attributes != INVALID_FILE_ATTRIBUTES &&
                       (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    if ((code == ERROR_ACCESS_DENIED && !fixed) || code == ERROR_SHARING_VIOLATION)
        answer.kind = RenameAnswer::Kind::Held;
    return answer;
}

}  // namespace korvane
