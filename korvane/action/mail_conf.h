#pragma once

// The settings of the loot chore: item rules and the chore's options. The YAML form uses the
// keys named beside each field; the jewelry chore takes its rules as Prop records too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tool/errors.h"

namespace korvane {

// One item rule.
struct Prop {
    bool Sail = false;       // "出售": read by no action
    bool Send = false;       // "邮寄"
    std::string To;          // "寄给": empty means the general recipient
    std::string Name;        // "名称"
    std::int32_t Price = 0;  // "付费邮寄价格": paid mail when above 0
    friend bool operator==(const Prop&, const Prop&) = default;
};

struct Options {
    bool C出售垃圾珠子 = false;          // "出售垃圾珠子"
    bool C出售红豆 = false;              // "出售红豆"
    bool C出售合成石123 = false;         // "出售合成石123"
    bool C出售垃圾宠物蛋 = false;        // "出售1~3星宠物蛋"
    bool C出售多余宠物粮 = false;        // "出售多余宠物粮"
    bool Z杂碎放仓库 = false;            // "杂碎放仓库"
    bool C出售s2伤害 = false;            // "出售s2伤害"
    bool S使用经验药水 = false;          // "使用经验药水"
    bool D打开灰色箱子 = false;          // "打开灰色箱子"
    bool J精炼s2 = false;                // "精炼s2"
    std::string T通用收件人;             // "通用收件人"
    std::vector<std::string> E二级密码;  // "二级密码": never printed
    bool S收邮件 = false;                // "收邮件"
    friend bool operator==(const Options&, const Options&) = default;
};

struct MailConf {
    std::vector<Prop> Props;   // "props"
    korvane::Options Options;  // "options"
    friend bool operator==(const MailConf&, const MailConf&) = default;
};

// The YAML form. Passwords are written as they are: keep the text away from logs.
std::string ToYaml(const MailConf& conf);
// Missing keys keep their defaults; a value of the wrong shape is an error naming its key.
Result<MailConf> MailConfFromYaml(std::string_view text);

// One line for progress output: the rule's fields with their names.
std::string FormatProp(const Prop& prop);
// The options on one line; the passwords only as their number.
std::string FormatOptions(const Options& options);

}  // namespace korvane
