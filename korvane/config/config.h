#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/settings_store.h"
#include "tool/errors.h"

namespace korvane::config {

// The settings folder as the environment names it: LOCALAPPDATA + "\QVR\conf" on Windows.
// Elsewhere LOCALAPPDATA + "/QVR/conf" when it is set, else the per-user data folder
// ($XDG_DATA_HOME, else ~/.local/share) + "/QVR/conf". Fails with
// "未找到环境变量LOCALAPPDATA" when no folder can be named.
Result<std::string> locateConfigDir();

// Creates dir with its missing parents and an empty "config.yaml" in it when missing.
// An existing file is left untouched. Errors carry the messages the user sees:
// "创建配置文件目录失败, err: ..." and "创建配置文件失败, err: ...".
Status prepareConfigDir(const std::string& dir);

// Start-up: sets configDir, prepares the folder and the file, configures settingsStore,
// reads the file (a failed read is logged and ignored; a file that exists is first set aside,
// see TakeSettingsFileNotice) and sets the default
// "爬火时长" = 2111. Failures throw AbnormalStop with the user's message; the entry lets it
// end the program (message on the error stream, non-zero status). Runs once in the entry
// on the main thread; a later call starts over with the current environment.
void Init();

// What Init found wrong with the settings file, once: that it could not be read, why (with
// the line where that is the reason) and where its copy is. Empty after the first call and
// when the file was read.
std::optional<std::string> TakeSettingsFileNotice();

// Valid after Init.
const std::string& configDir();
// configDir + the native separator + "config.yaml".
std::string settingsFilePath();
// configDir + "/lock": the text the entry prints; the file system accepts both separators.
std::string lockPath();

// The one process-wide settings store.
SettingsStore& settingsStore();

}  // namespace korvane::config
