#pragma once

// The texts a run of a task hands the plug-in: the names of its pictures and dictionaries,
// the words its chores search for on screen, and the recipients and passwords of its
// settings. A plug-in that works in the system's ANSI code page reads what that page cannot
// hold as "?", and then nothing matches while the waits go on for ever; a run says so once,
// at its start, with the setting that mends it.
//
//   auto notice = CodePageNotice(TaskHandedTexts(task, root), AnsiCodePage(), CodePageHolds);
//   if (!notice.empty()) PrintLine(notice);

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct HandedText {
    std::string text;   // as the plug-in gets it
    std::string shown;  // how a notice names it: the text, or a name for a password
};

// The words the task's chores search for on screen (FindStrEx).
const std::vector<std::string>& TaskSearchTexts(const std::string& task);

// Every text of the task: each file of its list under `root` (a listed folder's pictures
// one by one), its search words, then what the settings hold for it now: the recipients of
// the ticked mail rules and the general recipient, and the level-2 passwords (named by their
// line, never shown).
std::vector<HandedText> TaskHandedTexts(const std::string& task, const std::filesystem::path& root);

using CodePageTest = std::function<bool(unsigned codePage, std::string_view text)>;

// Empty when code page `codePage` holds every text; otherwise one line naming those it
// cannot hold (at most ten, then the count) and the Windows setting that mends it.
std::string CodePageNotice(const std::vector<HandedText>& texts, unsigned codePage,
                           const CodePageTest& holds);

// The notice for the task in the working folder `root` and the system's code page.
std::string SystemCodePageNotice(const std::string& task, const std::filesystem::path& root);

}  // namespace korvane
