#pragma once
// The class of the stand-in "dm.dmsoft", shared by "dm.dll" and "DmReg.dll".
#include <windows.h>

namespace simgame::com {

// {5B0E3C51-6D2A-4F7E-9C1B-3A8D2E4F6071}
inline constexpr CLSID ClsidDmsoft = {
    0x5b0e3c51, 0x6d2a, 0x4f7e, {0x9c, 0x1b, 0x3a, 0x8d, 0x2e, 0x4f, 0x60, 0x71}};
inline constexpr const wchar_t* ClsidText = L"{5B0E3C51-6D2A-4F7E-9C1B-3A8D2E4F6071}";
inline constexpr const wchar_t* ProgId = L"dm.dmsoft";

}  // namespace simgame::com
