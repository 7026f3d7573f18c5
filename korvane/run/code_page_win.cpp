#include <windows.h>

#include <string>

#include "run/code_page.h"

namespace korvane {

unsigned AnsiCodePage() {
    return GetACP();
}

bool CodePageHolds(unsigned codePage, std::string_view text) {
    if (text.empty() || codePage == kUtf8CodePage) return true;
    const int size = static_cast<int>(text.size());
    const int wideSize = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wideSize <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideSize);
    // Without WC_NO_BEST_FIT_CHARS a look-alike ("C" for "Ĉ") counts as held, and the plug-in
    // would search for a picture of another name.
    BOOL usedDefault = FALSE;
    const int narrow = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, nullptr, 0,
                                           nullptr, &usedDefault);
    // A page that takes no used-default flag (GB18030) cannot say; it holds every character.
    if (narrow <= 0) return true;
    return !usedDefault;
}

}  // namespace korvane
