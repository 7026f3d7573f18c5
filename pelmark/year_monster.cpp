#include "year_monster.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

namespace pelmark {
namespace {

using nlohmann::json;

bool readDouble(const json& value, double& field) {
    if (value.is_null()) return true;  // null leaves the field as it is, like a missing key
    if (!value.is_number()) return false;
    field = value.get<double>();
    return true;
}

bool readInt(const json& value, std::int64_t& field) {
    if (value.is_null()) return true;
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return false;
        field = static_cast<std::int64_t>(value.get<std::uint64_t>());
        return true;
    }
    if (!value.is_number_integer()) return false;  // fractions and exponents are not whole numbers
    field = value.get<std::int64_t>();
    return true;
}

bool readBool(const json& value, bool& field) {
    if (value.is_null()) return true;
    if (!value.is_boolean()) return false;
    field = value.get<bool>();
    return true;
}

bool readString(const json& value, std::string& field) {
    if (value.is_null()) return true;
    if (!value.is_string()) return false;
    field = value.get<std::string>();
    return true;
}

bool readRound(const json& value, round& r) {
    if (value.is_null()) return true;
    if (!value.is_object()) return false;
    for (const auto& [key, item] : value.items()) {
        const bool ok = key == "回合"              ? readInt(item, r.ID)
                        : key == "道具"            ? readString(item, r.Props)
                        : key == "回合结束后的d值" ? readDouble(item, r.DValue)
                                                   : true;
        if (!ok) return false;
    }
    return true;
}

bool readRounds(const json& value, std::vector<round>& rounds) {
    if (value.is_null()) return true;
    if (!value.is_array()) return false;
    std::vector<round> read;
    for (const json& item : value) {
        if (!readRound(item, read.emplace_back())) return false;
    }
    rounds = std::move(read);
    return true;
}

// Whole-valued figures print without a fraction.
json number(double value) {
    if (std::trunc(value) == value && std::abs(value) < 9007199254740992.0)
        return static_cast<std::int64_t>(value);
    return value;
}

bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < line.size()) {
        const std::size_t here = pos;
        const bool space = isSpace(nextCodePoint(line, pos));
        if (space && start != std::string_view::npos) {
            result.push_back(line.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) result.push_back(line.substr(start));
    return result;
}

std::optional<double> parseNumber(std::string_view word) {
    if (word.size() > 1 && word.front() == '+' && word[1] != '-') word.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc{} || end != word.data() + word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return text;
}

// HP sums stop at the ends of the 64-bit range instead of wrapping round to the other sign.
struct Hp {
    std::int64_t value;
    bool clamped;
};

Hp addHp(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return {sum, false};
    return {
        b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min(),
        true};
}

Hp subtractHp(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference)) return {difference, false};
    return {
        b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min(),
        true};
}

// The line that follows a sum which stopped at an end of the range.
std::string_view clampNote(const Hp& hp) {
    if (!hp.clamped) return "";
    return hp.value > 0 ? "血量超出范围, 已按最大值计\n" : "血量超出范围, 已按最小值计\n";
}

// The monster adds 2400 a turn. A player's d value that lies more than this many monster turns
// ahead comes from absurd figures: following it would print turns for ever (once the monster's
// step no longer changes a d value that large, literally so).
constexpr double kMonsterTurnsInARow = 1000;
constexpr double kMonsterStep = 2400;

constexpr std::string_view kUsage =
    "使用说明\n"
    "ym.json配置文件中输入参数, 其中武器d值:\n"
    "\t200: 雀神, 烈火等绝大多数武器\n"
    "\t190: 所有标类武器\n"
    "\t160: 琴\n"
    "\t120: 小鸡 伯爵 刀子\n"
    "道具输入\n"
    "\t空a输入a\n"
    "\t游戏内存在的道具用快捷键表示(如1~8pfb, r是天使)\n"
    "\t冰块->B\n"
    "\t天使->r\n"
    "\t激怒->777\n"
    "\n";

struct MonsterAction {
    std::string_view name;
    std::int64_t player::*damage;  // null: no damage
};

constexpr std::array<MonsterAction, 4> kMonsterCycle{{{"普攻", &player::YearMonsterAttack},
                                                      {"火堆", &player::YearMonsterAttack},
                                                      {"反甲", nullptr},
                                                      {"大招", &player::YearMonsterPow}}};

enum class Actor { none, monster, me };

class Fight {
  public:
    Fight(player& me, player& monster, std::istream& in, std::ostream& out, std::ostream& err)
        : me_(me), monster_(monster), in_(in), out_(out), err_(err) {}

    int run() {
        for (;;) {
            start();
            if (auto status = follow()) return *status;
        }
    }

  private:
    void start() {
        monster_.Rounds = {round{0, "", 0}};
        monster_.Quick = 4800;
        monster_.Attack = 15600;
        monster_.WeaponDValue = 0;
        me_.init();
        id_ = 1;
        hp_ = me_.HP;
        monsterActions_ = 0;
        last_ = Actor::none;
        out_ << kSeparator << '\n';
    }

    // Follows one fight; a status when the program ends, none when the fight restarts.
    std::optional<int> follow() {
        for (;;) {
            if (monster_.dValue() < me_.dValue()) {
                if (me_.dValue() - monster_.dValue() > kMonsterTurnsInARow * kMonsterStep) {
                    out_ << std::flush;
                    err_ << (std::isinf(me_.dValue()) ? "我方d值无穷大, 无法继续\n"
                                                      : "我方d值过大, 无法继续\n")
                         << std::flush;
                    return 1;
                }
                monsterActs();
            } else {
                out_ << "我方d值: " << formatWhole(me_.dValue())
                     << ", 敌方d值: " << formatWhole(monster_.dValue()) << '\n';
                out_ << (me_.cheetah() ? "我方豹速回合" : "我方回合");
                if (me_.NeedRecommend) out_ << me_.recommand(monster_);
                out_ << "请输入我方道具: " << std::flush;
                std::string line;
                if (!std::getline(in_, line)) {
                    out_ << '\n' << std::flush;
                    return 0;
                }
                const std::string_view answer = firstWord(line);
                if (answer == "back") {
                    if (last_ == Actor::none) {
                        out_ << std::flush;
                        err_ << "无法回退\n" << std::flush;
                        return 1;
                    }
                    (last_ == Actor::monster ? monster_ : me_).rollback();
                    last_ = Actor::me;
                } else if (answer == "clear" || answer == "remake") {
                    if (answer == "remake") monster_.CheetahRate = 1.3;
                    out_ << kSeparator << '\n';
                    return std::nullopt;
                } else {
                    if (answer == "r") {
                        const Hp healed = addHp(hp_, me_.Angel);
                        out_ << "剩余血量" << hp_ << " + " << me_.Angel << " = " << healed.value
                             << '\n';
                        out_ << clampNote(healed);
                        hp_ = healed.value;
                    }
                    me_.next(answer, id_);
                    last_ = Actor::me;
                }
            }
            out_ << kSeparator << '\n';
        }
    }

    void monsterActs() {
        const MonsterAction& action = kMonsterCycle[monsterActions_ % kMonsterCycle.size()];
        out_ << "年兽回合:  " << action.name << '\n';
        std::int64_t damage = action.damage ? me_.*action.damage : 0;
        if (!me_.Rounds.empty() && me_.Rounds.back().Props == "B") damage = 0;
        const Hp left = subtractHp(hp_, damage);
        out_ << "剩余血量" << hp_ << " - " << damage << " = " << left.value << '\n';
        out_ << clampNote(left);
        hp_ = left.value;
        monster_.next("a", id_);
        ++monsterActions_;
        last_ = Actor::monster;
    }

    player& me_;
    player& monster_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    std::int64_t id_ = 1;
    std::int64_t hp_ = 0;
    std::uint64_t monsterActions_ = 0;
    Actor last_ = Actor::none;
};

}  // namespace

std::optional<player> decodePlayer(std::string_view text) {
    // JSON has no place for a raw NUL byte, but the reader takes one as the end of its input and
    // would accept whatever follows.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    player p;
    for (const auto& [key, item] : value.items()) {
        const bool ok = key == "敏捷"               ? readDouble(item, p.Quick)
                        : key == "攻击"             ? readDouble(item, p.Attack)
                        : key == "武器d值"          ? readDouble(item, p.WeaponDValue)
                        : key == "回合"             ? readRounds(item, p.Rounds)
                        : key == "是否需要推荐道具" ? readBool(item, p.NeedRecommend)
                        : key == "豹速d值倍率"      ? readDouble(item, p.CheetahRate)
                        : key == "天使奶量"         ? readInt(item, p.Angel)
                        : key == "人物血量"         ? readInt(item, p.HP)
                        : key == "年兽普攻"         ? readInt(item, p.YearMonsterAttack)
                        : key == "年兽大招"         ? readInt(item, p.YearMonsterPow)
                                                    : true;
        if (!ok) return std::nullopt;
    }
    return p;
}

std::string encodePlayer(const player& p) {
    nlohmann::ordered_json rounds = nlohmann::ordered_json::array();
    for (const round& r : p.Rounds) {
        nlohmann::ordered_json entry;
        entry["回合"] = r.ID;
        entry["道具"] = r.Props;
        entry["回合结束后的d值"] = number(r.DValue);
        rounds.push_back(std::move(entry));
    }
    nlohmann::ordered_json record;
    record["敏捷"] = number(p.Quick);
    record["攻击"] = number(p.Attack);
    record["武器d值"] = number(p.WeaponDValue);
    record["回合"] = std::move(rounds);
    record["是否需要推荐道具"] = p.NeedRecommend;
    record["豹速d值倍率"] = number(p.CheetahRate);
    record["天使奶量"] = p.Angel;
    record["人物血量"] = p.HP;
    record["年兽普攻"] = p.YearMonsterAttack;
    record["年兽大招"] = p.YearMonsterPow;
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string_view firstWord(std::string_view line) {
    std::size_t pos = 0, start = line.size();
    while (pos < line.size()) {
        const std::size_t here = pos;
        if (!isSpace(nextCodePoint(line, pos))) {
            start = here;
            break;
        }
    }
    for (pos = start; pos < line.size();) {
        const std::size_t here = pos;
        if (isSpace(nextCodePoint(line, pos))) return line.substr(start, here - start);
    }
    return line.substr(start);
}

int runYearMonster(std::istream& in, std::ostream& out, std::ostream& err,
                   const std::filesystem::path& configFile) {
    const std::optional<std::string> file = readFile(configFile);
    out << kUsage;
    player me;
    std::optional<player> decoded = file ? decodePlayer(*file) : std::nullopt;
    if (decoded) {
        me = std::move(*decoded);
        out << "自身参数: " << encodePlayer(me) << '\n';
    } else {
        out << "请输入3个数字, 分别表示自己的武器d值, 攻击, 敏捷, "
               "空格隔开(直接回车表示使用默认值)\n"
            << std::flush;
        std::string line;
        if (!std::getline(in, line)) {
            out << '\n' << std::flush;
            return 0;
        }
        const std::array<double player::*, 3> fields{&player::WeaponDValue, &player::Attack,
                                                     &player::Quick};
        const std::vector<std::string_view> typed = words(line);
        for (std::size_t i = 0; i < fields.size() && i < typed.size(); ++i) {
            const std::optional<double> value = parseNumber(typed[i]);
            if (!value) break;
            me.*fields[i] = *value;
        }
        me.CheetahRate = 1.35;
    }
    player monster;
    monster.CheetahRate = 1.3;
    return Fight(me, monster, in, out, err).run();
}

}  // namespace pelmark
