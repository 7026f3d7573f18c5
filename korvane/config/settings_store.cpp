#include "config/settings_store.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvane::config {
namespace {

// yaml-cpp marks scalars it read in quotes with "!" and plain ones with "?"; nodes built in
// code carry no tag.
constexpr const char* kTextTag = "!";

bool isSpecialTag(const std::string& tag) { return tag.empty() || tag == "?" || tag == "!"; }

// True when the text, written plain, would read back as something other than a text.
bool readsAsNonText(const std::string& text) {
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return true;
    YAML::Node probe(text);
    bool b;
    long long i;
    double d;
    return YAML::convert<bool>::decode(probe, b) || YAML::convert<long long>::decode(probe, i) ||
           YAML::convert<double>::decode(probe, d);
}

void emitNode(YAML::Emitter& out, const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (!isSpecialTag(tag)) out << YAML::VerbatimTag(tag);
    // Keep the user's own flow layout ("[a, b]") of what the program does not rewrite.
    if (node.IsMap() || node.IsSequence())
        out << (node.Style() == YAML::EmitterStyle::Flow ? YAML::Flow : YAML::Block);
    switch (node.Type()) {
    case YAML::NodeType::Map:
        out << YAML::BeginMap;
        for (const auto& kv : node) {
            out << YAML::Key;
            emitNode(out, kv.first);
            out << YAML::Value;
            emitNode(out, kv.second);
        }
        out << YAML::EndMap;
        break;
    case YAML::NodeType::Sequence:
        out << YAML::BeginSeq;
        for (const auto& item : node) emitNode(out, item);
        out << YAML::EndSeq;
        break;
    case YAML::NodeType::Scalar: {
        const std::string& text = node.Scalar();
        if (tag == kTextTag && readsAsNonText(text))
            out << YAML::DoubleQuoted << text;
        else
            out << text;
        break;
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        out << YAML::Null;
        break;
    }
}

std::string systemError(const std::string& op, const std::filesystem::path& path, int err) {
    return op + " " + path.string() + ": " + std::strerror(err);
}

// Writes the whole text to a new file and flushes it to the disk.
Status writeNewFile(const std::filesystem::path& path, const std::string& text,
                    const std::filesystem::path& modeFrom) {
#ifdef _WIN32
    (void)modeFrom;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Fail("open " + path.string() + ": cannot create");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return Fail("write " + path.string() + ": failed");
    out.close();
    if (!out) return Fail("close " + path.string() + ": failed");
    return {};
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(systemError("open", path, errno));
    // Keep the permissions the user gave the settings file.
    struct stat st{};
    if (::stat(modeFrom.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return Fail(systemError("write", path, err));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        return Fail(systemError("sync", path, err));
    }
    if (::close(fd) != 0) return Fail(systemError("close", path, errno));
    return {};
#endif
}

long currentProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

}  // namespace

void SettingsStore::Configure(std::filesystem::path folder, std::string baseName) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    baseName_ = std::move(baseName);
}

void SettingsStore::Reset() {
    std::lock_guard lock(mutex_);
    folder_.clear();
    baseName_ = "config";
    values_ = YAML::Node(YAML::NodeType::Map);
    defaults_ = YAML::Node(YAML::NodeType::Map);
    beforeRename_ = nullptr;
}

std::filesystem::path SettingsStore::FilePath() const {
    std::lock_guard lock(mutex_);
    return folder_ / (baseName_ + ".yaml");
}

Status SettingsStore::ReadInConfig() {
    const std::filesystem::path path = FilePath();
    std::lock_guard lock(mutex_);
    values_ = YAML::Node(YAML::NodeType::Map);
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(systemError("open", path, errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Fail("read " + path.string() + ": failed");
    YAML::Node root;
    try {
        root = YAML::Load(text.str());
    } catch (const YAML::Exception& e) {
        return Fail(path.string() + ": " + e.what());
    }
    if (root.IsNull() || !root.IsDefined()) return {};  // an empty file holds no values
    if (!root.IsMap()) return Fail(path.string() + ": the top level is not a mapping");
    values_ = root;
    return {};
}

void SettingsStore::SetDefault(const std::string& key, YAML::Node value) {
    std::lock_guard lock(mutex_);
    defaults_[key] = YAML::Clone(value);
}

bool SettingsStore::IsSet(const std::string& key) const {
    YAML::Node value = Get(key);
    return value.IsDefined() && !value.IsNull();
}

YAML::Node SettingsStore::Get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const YAML::Node& values = values_;
    const YAML::Node& defaults = defaults_;
    if (YAML::Node v = values[key]; v.IsDefined()) return YAML::Clone(v);
    if (YAML::Node v = defaults[key]; v.IsDefined()) return YAML::Clone(v);
    return YAML::Node(YAML::NodeType::Undefined);
}

std::optional<std::string> SettingsStore::GetString(const std::string& key) const {
    YAML::Node value = Get(key);
    if (!value.IsScalar()) return std::nullopt;
    // A plain integer written in another base ("0x10") is still a number: give its decimal.
    if (value.Tag() != kTextTag) {
        long long number;
        if (YAML::convert<long long>::decode(value, number)) return std::to_string(number);
    }
    return value.Scalar();
}

void SettingsStore::Set(const std::string& key, YAML::Node value) {
    std::lock_guard lock(mutex_);
    values_[key] = YAML::Clone(value);
}

std::string SettingsStore::emitLocked() const {
    YAML::Emitter out;
    out << YAML::BeginMap;
    for (const auto& kv : values_) {
        out << YAML::Key;
        emitNode(out, kv.first);
        out << YAML::Value;
        emitNode(out, kv.second);
    }
    const YAML::Node& values = values_;
    for (const auto& kv : defaults_) {
        if (values[kv.first.Scalar()].IsDefined()) continue;
        out << YAML::Key;
        emitNode(out, kv.first);
        out << YAML::Value;
        emitNode(out, kv.second);
    }
    out << YAML::EndMap;
    return std::string(out.c_str()) + "\n";
}

std::string SettingsStore::Emit() const {
    std::lock_guard lock(mutex_);
    return emitLocked();
}

Status SettingsStore::WriteConfig() {
    const std::filesystem::path path = FilePath();
    std::lock_guard lock(mutex_);
    const std::string text = emitLocked();
    const std::filesystem::path temporary =
        path.parent_path() /
        ("." + path.filename().string() + "." + std::to_string(currentProcessId()) + ".tmp");
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);  // left by an earlier crash of this pid
    if (auto written = writeNewFile(temporary, text, path); !written) {
        std::filesystem::remove(temporary, ignored);
        return written;
    }
    if (beforeRename_) {
        if (auto go = beforeRename_(temporary); !go) return go;
    }
    // Retried while another program holds the file; the settings stay in memory for the next
    // save when it stays held.
    if (auto renamed = RenameIntoPlace(temporary, path, retry_); !renamed) {
        std::filesystem::remove(temporary, ignored);
        if (renamed.error().held) return Fail(renamed.error().text);
        return Fail("rename " + temporary.string() + " " + path.string() + ": " + renamed.error().reason);
    }
    return {};
}

void SettingsStore::SetBeforeRenameHook(BeforeRename hook) {
    std::lock_guard lock(mutex_);
    beforeRename_ = std::move(hook);
}

void SettingsStore::SetRenameRetry(RenameRetry retry) {
    std::lock_guard lock(mutex_);
    retry_ = std::move(retry);
}

YAML::Node SettingsStore::Text(const std::string& text) {
    YAML::Node node(text);
    node.SetTag(kTextTag);
    return node;
}

}  // namespace korvane::config
