#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

#include "tool/errors.h"
#include "tool/replace_file.h"

namespace korvane::config {

// A path from UTF-8 text; on Windows the narrow encoding of paths is not UTF-8.
inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// A key/value store over one YAML file whose top level is a mapping. Values come from the
// file, from Set, or from defaults; keys the program does not know are kept as read and
// written back. Every operation is atomic on its own; a caller that needs several to agree
// holds the settings lock around them.
class SettingsStore {
public:
    // Called between writing the temporary file and renaming it over the settings file.
    // An error abandons the write there, as a crash at that moment would.
    using BeforeRename = std::function<Status(const std::filesystem::path& temporary)>;

    // The file is <folder>/<baseName>.yaml.
    void Configure(std::filesystem::path folder, std::string baseName);
    // Forgets every value, default and hook, and the configuration.
    void Reset();
    std::filesystem::path FilePath() const;

    // Reads the file once. On failure (missing, unreadable, malformed, not a mapping) the
    // store holds no values from the file and the error says why.
    Status ReadInConfig();

    void SetDefault(const std::string& key, YAML::Node value);
    // True when the file, Set or a default gives the key a value other than null.
    bool IsSet(const std::string& key) const;
    // The value by precedence Set/file, then default; an undefined node when there is none.
    // The node is a deep copy: changing it does not change the store.
    YAML::Node Get(const std::string& key) const;
    // A scalar read as text (a number as its decimal text, a boolean as true/false).
    // Empty when the key has no value or the value is not a scalar.
    std::optional<std::string> GetString(const std::string& key) const;
    void Set(const std::string& key, YAML::Node value);

    // Every key the store holds, in file order followed by keys added later, then defaults
    // no other value hides, as the YAML text that WriteConfig writes.
    std::string Emit() const;
    // Replaces the file with Emit(): writes a temporary file beside it, flushes it to disk
    // and renames it over the file, so a failure at any point leaves the old file whole.
    // While another program holds the file the rename is retried (tool/replace_file.h); when
    // it stays held the error says so and the values stay here for the next write.
    Status WriteConfig();

    void SetBeforeRenameHook(BeforeRename hook);
    // The rename and the sleeps between its retries (tests); the system's when empty.
    void SetRenameRetry(RenameRetry retry);

    // A text node that is written quoted when it would otherwise read back as another
    // type ("36", "true", ""), so texts stay texts in the file.
    static YAML::Node Text(const std::string& text);

private:
    std::string emitLocked() const;

    mutable std::mutex mutex_;
    std::filesystem::path folder_;
    std::string baseName_ = "config";
    YAML::Node values_ = YAML::Node(YAML::NodeType::Map);
    YAML::Node defaults_ = YAML::Node(YAML::NodeType::Map);
    BeforeRename beforeRename_;
    RenameRetry retry_;
};

}  // namespace korvane::config
