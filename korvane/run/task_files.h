#pragma once

// What each task reads from the working folder: its pictures, the folders whose pictures it
// lists at run time, and its OCR dictionaries. A run checks them before any worker starts,
// so a missing or broken picture stops the run with a list instead of a wait that never
// ends (or a wait for a picture to go that is met at once).
//
//   auto missing = MissingTaskFiles("开卡洗点", std::filesystem::current_path());
//   if (!missing.empty()) view.ShowError(MissingFilesMessage(missing));

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

struct TaskFile {
    enum class Kind { Picture, Folder, Dictionary };
    Kind kind = Kind::Picture;
    // Relative to the working folder, "/"-separated.
    std::string path;
    // Folder: only the pictures whose name holds this text belong to the task ("" : all).
    std::string nameHolds;
};

// The task names that run chores: "开卡洗点", "首饰邮寄", "副本邮寄", "解锁二级",
// "血量识别测试", "世界boss".
const std::vector<std::string>& FileCheckedTasks();

// The files of a task; empty for a name that runs no chore ("软件说明", "通用配置").
const std::vector<TaskFile>& TaskFiles(const std::string& task);

// Whether `file` (as a chore names it, "\" or "/") is one the task's list holds: a picture or
// dictionary listed by name, or a picture of a listed folder.
bool TaskListsFile(const std::string& task, const std::string& file);

// Each file of the task's list under `root`, as listed, and whether it can be used; a folder
// gives a line for each of its pictures (and one for itself, "<folder>/", when it is not there).
struct FileState {
    std::string path;
    bool ok = false;
};
std::vector<FileState> TaskFileStates(const std::string& task, const std::filesystem::path& root);

// The entries of the task's list that `root` lacks or holds broken, as listed: a picture that
// is not a readable bitmap, a dictionary that cannot be read or is empty, a folder that is not
// there or holds such a picture (then that picture is named).
std::vector<std::string> MissingTaskFiles(const std::string& task,
                                          const std::filesystem::path& root);

// "缺少以下文件, 无法开始: a, b", at most 20 names, then "等 N 个" for the whole count.
std::string MissingFilesMessage(const std::vector<std::string>& missing);

// Whether the file is a bitmap a picture search can load: "BM", a known header, a size and
// a depth, and the pixel data it announces.
bool ReadableBitmap(const std::filesystem::path& file);

}  // namespace korvane
