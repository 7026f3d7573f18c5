#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tool/errors.h"

namespace korvane {

// Picture and folder paths are written with "\" or "/" alike; only where one meets the
// file system is it turned into a native path. Texts are UTF-8.
std::filesystem::path FsPath(const std::string& path);

// The UTF-8 text of a file name.
std::string Utf8Name(const std::filesystem::path& name);

// Makes the folder and any missing above it; an existing folder is success.
Status MakeFolder(const std::string& folder);

struct DirEntry {
    std::string name;
    bool isDir = false;
};

// The entries of a folder, sorted by name (byte value). The error reads
// "open <folder>: <reason>", with the folder as given.
Result<std::vector<DirEntry>> ListFolder(const std::string& folder);

}  // namespace korvane
