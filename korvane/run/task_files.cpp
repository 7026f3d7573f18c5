#include "run/task_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "action/loot.h"
#include "action/paths.h"
#include "action/upkeep.h"
#include "run/runner.h"

namespace korvane {

namespace {

using Kind = TaskFile::Kind;
using List = std::vector<TaskFile>;

std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void pictures(List& list, std::initializer_list<const char*> names) {
    for (const char* name : names) list.push_back({Kind::Picture, slashed(name), {}});
}
void pictures(List& list, const std::vector<std::string>& names) {
    for (const std::string& name : names) list.push_back({Kind::Picture, slashed(name), {}});
}
void dictionaries(List& list, std::initializer_list<std::int32_t> slots) {
    for (std::int32_t slot : slots) list.push_back({Kind::Dictionary, slashed(DictFileOf(slot)), {}});
}

// Going back to the main page and opening the bag, which every task does.
void navigation(List& list) {
    pictures(list, {"resources/close.bmp", "resources/close1.bmp", "resources/无法删除.bmp",
                    "resources/背包内.bmp"});
}
void mailing(List& list) {
    pictures(list, {"resources/mail/主题为空.bmp", "resources/mail/没有附件.bmp", "resources/没有邮件.bmp"});
}
void cardBoxes(List& list) {
    list.push_back({Kind::Folder, "resources/mail", "卡盒"});
}

List cardTask() {
    List list;
    navigation(list);
    pictures(list, {"resources/公会俱乐部内.bmp", "resources/开卡界面.bmp", "resources/连续开启未打钩.bmp",
                    "resources/套卡.bmp", "resources/升级或洗点.bmp", "resources/卡牌升级.bmp",
                    "resources/卡牌洗点.bmp", "resources/卡牌满级.bmp", "resources/卡牌不足.bmp"});
    cardBoxes(list);
    dictionaries(list, {2, 5});
    return list;
}

List jewelryTask() {
    List list;
    navigation(list);
    mailing(list);
    pictures(list, {"resources/熔炼空位.bmp"});
    list.push_back({Kind::Folder, "resources/mail/首饰", {}});
    dictionaries(list, {2});
    return list;
}

List lootTask() {
    List list;
    navigation(list);
    mailing(list);
    for (const auto& [name, finder] : finderTable()) pictures(list, finder->Pictures());
    cardBoxes(list);
    list.push_back({Kind::Folder, "resources/mail/副本衣物", {}});
    pictures(list, BagUpkeepPictures());
    pictures(list, {"resources/解锁二级.bmp"});
    // Refining.
    pictures(list, {"resources/个人资料界面.bmp", "resources/精炼界面.bmp", "resources/金币不足.bmp",
                    "resources/shengshi1.bmp", "resources/s2伤害.bmp", "resources/s2fang.bmp",
                    "resources/s2sanjiao.bmp", "resources/s2yuan.bmp", "resources/s3fang.bmp",
                    "resources/s3sanjiao.bmp", "resources/s3yuan.bmp", "resources/lv2fang.bmp",
                    "resources/lv2sanjiao.bmp", "resources/lv2yuan.bmp", "resources/lv3fang.bmp",
                    "resources/lv3sanjiao.bmp", "resources/lv3yuan.bmp"});
    dictionaries(list, {2});
    return list;
}

List unlockTask() {
    List list;
    navigation(list);
    pictures(list, {"resources/解锁二级.bmp"});
    return list;
}

List hpTestTask() {
    List list;
    navigation(list);
    pictures(list, {"resources/游戏内.bmp"});
    dictionaries(list, {3, 4});
    return list;
}

List worldBossTask() {
    List list;
    navigation(list);
    pictures(list, {"resources/游戏大厅.bmp", "resources/公会俱乐部.bmp", "resources/世界boss图标.bmp",
                    "resources/世界boss界面.bmp", "resources/世界boss结束.bmp", "resources/立即充值.bmp",
                    "resources/邀请.bmp", "resources/房间z道具空.bmp", "resources/房间x道具空.bmp",
                    "resources/房间c道具空.bmp", "resources/三角.bmp", "resources/三角2.bmp",
                    "resources/pass.bmp", "resources/prop6.bmp"});
    dictionaries(list, {0, 1, 2, 3, 4});
    return list;
}

// Each entry once, in the order first listed.
List once(List list) {
    List out;
    for (TaskFile& file : list)
        if (std::none_of(out.begin(), out.end(),
                         [&](const TaskFile& f) { return f.kind == file.kind && f.path == file.path; }))
            out.push_back(std::move(file));
    return out;
}

const std::map<std::string, List>& table() {
    static const std::map<std::string, List> t = [] {
        std::map<std::string, List> m;
        m["开卡洗点"] = once(cardTask());
        m["首饰邮寄"] = once(jewelryTask());
        m["副本邮寄"] = once(lootTask());
        m["解锁二级"] = once(unlockTask());
        m["血量识别测试"] = once(hpTestTask());
        m["世界boss"] = once(worldBossTask());
        return m;
    }();
    return t;
}

std::uint32_t u16(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const unsigned char* p) {
    return u16(p) | u16(p + 2) << 16;
}

// The file's name (the last part of its path) holds `part`.
bool nameHolds(const std::string& path, const std::string& part) {
    const auto slash = path.rfind('/');
    return path.find(part, slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

bool readableDictionary(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char first = 0;
    return in && in.get(first);
}

}  // namespace

const std::vector<std::string>& FileCheckedTasks() {
    static const std::vector<std::string> tasks{"开卡洗点", "首饰邮寄", "副本邮寄",
                                                "解锁二级", "血量识别测试", "世界boss"};
    return tasks;
}

const std::vector<TaskFile>& TaskFiles(const std::string& task) {
    static const List none;
    const auto it = table().find(task);
    return it == table().end() ? none : it->second;
}

bool TaskListsFile(const std::string& task, const std::string& file) {
    const std::string path = slashed(file);
    for (const TaskFile& entry : TaskFiles(task)) {
        if (entry.kind != Kind::Folder) {
            if (entry.path == path) return true;
            continue;
        }
        const std::string folder = entry.path + "/";
        if (path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos &&
            nameHolds(path, entry.nameHolds))
            return true;
    }
    return false;
}

bool ReadableBitmap(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char h[54] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M') return false;
    const std::uint32_t offset = u32(h + 10), header = u32(h + 14);
    const auto width = static_cast<std::int32_t>(u32(h + 18));
    const auto height = static_cast<std::int32_t>(u32(h + 22));
    const std::uint32_t planes = u16(h + 26), depth = u16(h + 28), compression = u32(h + 30);
    constexpr std::array depths{1u, 4u, 8u, 16u, 24u, 32u};
    if (header < 40 || offset < 14 + header || width <= 0 || height == 0 || planes != 1 ||
        std::find(depths.begin(), depths.end(), depth) == depths.end())
        return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return false;
    // Uncompressed rows are padded to four bytes; a compressed image has some data at least.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    const std::uint64_t row = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
    const std::uint64_t pixels = compression == 0 || compression == 3 ? row * rows : 1;
    return size >= offset + pixels;
}

std::vector<FileState> TaskFileStates(const std::string& task,
                                      const std::filesystem::path& root) {
    std::vector<FileState> states;
    for (const TaskFile& entry : TaskFiles(task)) {
        const std::filesystem::path where = root / FsPath(entry.path);
        switch (entry.kind) {
        case Kind::Picture:
            states.push_back({entry.path, ReadableBitmap(where)});
            break;
        case Kind::Dictionary:
            states.push_back({entry.path, readableDictionary(where)});
            break;
        case Kind::Folder: {
            auto entries = ListFolder(Utf8Name(where));
            if (!entries) {
                states.push_back({entry.path + "/", false});
                break;
            }
            for (const DirEntry& file : *entries)
                if (!file.isDir && nameHolds(file.name, entry.nameHolds))
                    states.push_back({entry.path + "/" + file.name, ReadableBitmap(where / FsPath(file.name))});
            break;
        }
        }
    }
    return states;
}

std::vector<std::string> MissingTaskFiles(const std::string& task,
                                          const std::filesystem::path& root) {
    std::vector<std::string> missing;
    for (FileState& state : TaskFileStates(task, root))
        if (!state.ok) missing.push_back(std::move(state.path));
    return missing;
}

std::string MissingFilesMessage(const std::vector<std::string>& missing) {
    constexpr std::size_t kShown = 20;
    std::string text = "缺少以下文件, 无法开始: ";
    for (std::size_t i = 0; i < missing.size() && i < kShown; ++i) {
        if (i) text += ", ";
        text += missing[i];
    }
    if (missing.size() > kShown) text += fmt::format(" 等 {} 个", missing.size());
    return text;
}

}  // namespace korvane
