#include "action/mail_conf.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <exception>

namespace korvane {

namespace {

// Each boolean option with its key, in the record's order.
struct Flag {
    const char* key;
    bool Options::*field;
};
constexpr Flag flags[] = {
    {"出售垃圾珠子", &Options::C出售垃圾珠子},     {"出售红豆", &Options::C出售红豆},
    {"出售合成石123", &Options::C出售合成石123},   {"出售1~3星宠物蛋", &Options::C出售垃圾宠物蛋},
    {"出售多余宠物粮", &Options::C出售多余宠物粮}, {"杂碎放仓库", &Options::Z杂碎放仓库},
    {"出售s2伤害", &Options::C出售s2伤害},         {"使用经验药水", &Options::S使用经验药水},
    {"打开灰色箱子", &Options::D打开灰色箱子},     {"精炼s2", &Options::J精炼s2},
};

template <class T>
void read(const YAML::Node& map, const char* key, T& out) {
    if (const YAML::Node n = map[key]; n && !n.IsNull()) {
        try {
            out = n.as<T>();
        } catch (const YAML::Exception&) {
            throw std::runtime_error(fmt::format("{}: 类型错误", key));
        }
    }
}

}  // namespace

std::string ToYaml(const MailConf& conf) {
    YAML::Emitter out;
    out << YAML::BeginMap << YAML::Key << "props" << YAML::Value << YAML::BeginSeq;
    for (const Prop& p : conf.Props) {
        out << YAML::BeginMap;
        out << YAML::Key << "出售" << YAML::Value << p.Sail;
        out << YAML::Key << "邮寄" << YAML::Value << p.Send;
        out << YAML::Key << "寄给" << YAML::Value << YAML::DoubleQuoted << p.To;
        out << YAML::Key << "名称" << YAML::Value << YAML::DoubleQuoted << p.Name;
        out << YAML::Key << "付费邮寄价格" << YAML::Value << p.Price;
        out << YAML::EndMap;
    }
    out << YAML::EndSeq << YAML::Key << "options" << YAML::Value << YAML::BeginMap;
    const Options& o = conf.Options;
    for (const Flag& f : flags) out << YAML::Key << f.key << YAML::Value << o.*f.field;
    out << YAML::Key << "通用收件人" << YAML::Value << YAML::DoubleQuoted << o.T通用收件人;
    out << YAML::Key << "二级密码" << YAML::Value << YAML::BeginSeq;
    for (const std::string& pw : o.E二级密码) out << YAML::DoubleQuoted << pw;
    out << YAML::EndSeq;
    out << YAML::Key << "收邮件" << YAML::Value << o.S收邮件;
    out << YAML::EndMap << YAML::EndMap;
    return out.c_str();
}

Result<MailConf> MailConfFromYaml(std::string_view text) {
    MailConf conf;
    try {
        const YAML::Node root = YAML::Load(std::string(text));
        if (const YAML::Node props = root["props"]; props && !props.IsNull()) {
            if (!props.IsSequence()) return Fail("props: 类型错误");
            for (const YAML::Node& n : props) {
                Prop p;
                read(n, "出售", p.Sail);
                read(n, "邮寄", p.Send);
                read(n, "寄给", p.To);
                read(n, "名称", p.Name);
                read(n, "付费邮寄价格", p.Price);
                conf.Props.push_back(std::move(p));
            }
        }
        if (const YAML::Node o = root["options"]; o && !o.IsNull()) {
            if (!o.IsMap()) return Fail("options: 类型错误");
            for (const Flag& f : flags) read(o, f.key, conf.Options.*f.field);
            read(o, "通用收件人", conf.Options.T通用收件人);
            read(o, "二级密码", conf.Options.E二级密码);
            read(o, "收邮件", conf.Options.S收邮件);
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return conf;
}

std::string FormatProp(const Prop& p) {
    return fmt::format("{{Sail:{} Send:{} To:{} Name:{} Price:{}}}", p.Sail, p.Send, p.To, p.Name,
                       p.Price);
}

std::string FormatOptions(const Options& o) {
    std::string line = "{";
    for (const Flag& f : flags) line += fmt::format("{}:{} ", f.key, o.*f.field);
    line += fmt::format("通用收件人:{} 二级密码:{}个 收邮件:{}}}", o.T通用收件人,
                        o.E二级密码.size(), o.S收邮件);
    return line;
}

}  // namespace korvane
