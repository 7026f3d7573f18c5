// The Windows executables carry the project's icon, version block and manifest.
#include <windows.h>

#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::wstring wide(const char* utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), size);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

std::wstring versionValue(const std::wstring& file, const wchar_t* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return L"<no version block>";
    std::vector<char> block(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return L"<unreadable>";
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0)
        return L"<missing>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

// The manifest as the loader reads it.
std::string manifestText(HMODULE image) {
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(image, found)));
    return data ? std::string(data, SizeofResource(image, found)) : std::string();
}

struct Program {
    const char* name;
    const char* path;
    friend void PrintTo(const Program& program, std::ostream* out) { *out << program.path; }
};

class WindowsResources : public ::testing::TestWithParam<Program> {};

TEST_P(WindowsResources, IconVersionAndManifest) {
    const std::wstring file = wide(GetParam().path);
    EXPECT_EQ(versionValue(file, L"ProductName"), L"QVR");
    EXPECT_EQ(versionValue(file, L"FileVersion"), L"0.0.1.1");

    HMODULE image = LoadLibraryExW(file.c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << GetParam().path;
    // 24: the manifest, 14: the icon group (the narrow RT_ names do not convert to wide).
    const std::string manifest = manifestText(image);
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    // Run as the one who started it, never redirected into VirtualStore; Windows 10 and 11
    // treat it as written for them.
    EXPECT_TRUE(std::regex_search(manifest, std::regex(
        R"(<trustInfo[^>]*>\s*<security>\s*<requestedPrivileges>\s*)"
        R"(<requestedExecutionLevel\s+level="asInvoker"[^>]*/>)")))
        << manifest;
    EXPECT_TRUE(std::regex_search(manifest, std::regex(
        R"(<compatibility[^>]*>\s*<application>[\s\S]*)"
        R"(<supportedOS\s+Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"\s*/>[\s\S]*</application>)")))
        << manifest;
    HRSRC group = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(group, nullptr);
    // The icon group lists the four sizes; the largest is the 256-pixel picture.
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir[4] | dir[5] << 8, 4);
    HICON icon =
        static_cast<HICON>(LoadImageW(image, MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
    FreeLibrary(image);
}

const Program kPrograms[] = {
    {"KorvaneRun", QVR_KORVANE_RUN_EXE},
    {"Pelmark", QVR_PELMARK_EXE},
#ifdef QVR_SENTREL_EXE
    {"Sentrel", QVR_SENTREL_EXE},
#endif
#ifdef QVR_KORVANE_EXE
    {"Korvane", QVR_KORVANE_EXE},
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, WindowsResources, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
