#pragma once

// Mailing the loot that dungeon runs leave in a character's bag: card boxes and clothes from
// the bag's first tab, the props that the finders know from its second, each to the
// recipient its rule names. Every mailed piece is added to sentTally.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "action/mail_conf.h"
#include "tool/point.h"
#include "tool/tool.h"

namespace korvane {

struct findPicOption {
    std::int32_t x1 = 0, y1 = 0, x2 = 1000, y2 = 600;
    std::string delta = "101010";
    double sim = 0.9;
    std::int32_t dir = 1;
};

// One batch to mail: the pieces at `pos`, counted in the tally under `name`.
struct sendConf {
    std::string to;
    std::vector<Point> pos;
    std::string name;
    std::int32_t price = 0;
    bool needMove = false;
    friend bool operator==(const sendConf&, const sendConf&) = default;
};

// A card box or clothes item found in the bag.
struct cardProp {
    std::string name;
    Point pos;
};

// How one kind of item is found in the bag's second tab (shown in the compose view).
class Finder {
  public:
    virtual ~Finder() = default;
    virtual std::vector<sendConf> Find(Tool& tool, const Prop& rule) const = 0;
    // The picture files Find searches, for the check before a run.
    virtual std::vector<std::string> Pictures() const = 0;
};

// Each picture with one option; entries carry the finder's name.
class normalFinder : public Finder {
  public:
    normalFinder(std::string name, std::vector<std::string> picture, findPicOption option);
    std::vector<sendConf> Find(Tool& tool, const Prop& rule) const override;
    std::vector<std::string> Pictures() const override { return picture; }

    std::string name;
    std::vector<std::string> picture;
    findPicOption option;

  protected:
    virtual std::string entryName(const std::string& picturePath) const;
};

// The same, but entries are named after each picture ("合4_2", "3级经验").
class filenameFinder : public normalFinder {
  public:
    using normalFinder::normalFinder;

  protected:
    std::string entryName(const std::string& picturePath) const override;
};

// Beads kept only when their information shows the damage line; one entry per bead.
class s3伤害Finder : public Finder {
  public:
    std::vector<sendConf> Find(Tool& tool, const Prop& rule) const override;
    std::vector<std::string> Pictures() const override;

  protected:
    virtual const char* bead() const { return "resources/mail/BZ3_6.bmp"; }
    virtual const char* entry() const { return "s3伤害"; }
};

class 伤害4Finder : public s3伤害Finder {
  protected:
    const char* bead() const override { return "resources\\mail\\垃圾4圆.bmp"; }
    const char* entry() const override { return "伤害4"; }
};

// The rule names mailed by a finder, built once; read-only afterwards.
const std::map<std::string, std::unique_ptr<const Finder>>& finderTable();

// The pictures of the rule "s3和lv3宝珠", which bag upkeep sells too.
const std::vector<std::string>& s3AndLv3BeadPictures();

// True for the rule names the settings accept: the finders' and "卡牌", "s2伤害", "副本衣服".
bool isLootRuleName(const std::string& name);

// From any screen: opens the compose view, mails card boxes and clothes, then props, and
// goes back to the main page. Skipped while the mailbox is closed.
void send(Tool& tool, const MailConf& conf);
void sendZhuangbei(Tool& tool, const MailConf& conf);
void sendProp(Tool& tool, const MailConf& conf);

// "resources/mail/副本衣物/" + name of every file directly in that folder, by name. A listing
// error stops the task with its text.
std::vector<std::string> getGameClothFiles();

}  // namespace korvane
