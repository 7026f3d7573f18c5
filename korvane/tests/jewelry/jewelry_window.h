#pragma once

// Simulated windows running the mail and jewelry screens, bound, with the general dictionary
// in slot 2, on the virtual time of a SimDesk; and a JewelryMailConf with a rule for every
// jewelry name.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../card/sim_window.h"
#include "action/jewelry.h"
#include "action/navigation.h"
#include "run/runner.h"
#include "screens/jewelry_game.h"

namespace korvane::testing {

struct JewelryWindow {
    std::int32_t hwnd = 0;
    std::shared_ptr<simgame::MailGame> mail;
    std::shared_ptr<simgame::JewelryGame> game;
    std::shared_ptr<Dmsoft> dm;
};

// Pieces of one kind and level, e.g. {"维纳斯", 3, 7}.
struct Pieces {
    std::string kind;
    int level = 0;
    int count = 1;
};

inline std::string Jewel(const std::string& kind, int level) {
    return simgame::JewelryPicture(kind, level);
}

inline JewelryWindow OpenJewelryWindow(SimDesk& sim, const std::string& character,
                                       const std::shared_ptr<simgame::PostOffice>& post,
                                       const std::vector<Pieces>& bag = {},
                                       simgame::JewelryGame game = {}, bool loadDict = true) {
    JewelryWindow w;
    if (sim.task.empty()) sim.task = "首饰邮寄";
    w.hwnd = sim.desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
    {
        // Binding takes the object's lock, which is taken before the desktop's.
        std::lock_guard lock(sim.desk.Mutex());
        simgame::Client& client = sim.desk.ClientOf(w.hwnd);
        simgame::MailGame mail;
        mail.character = character;
        mail.post = post;
        w.mail = simgame::InstallMailGame(client, std::move(mail));
        w.game = simgame::InstallJewelryGame(client, w.mail, std::move(game));
        int slot = 0;
        for (const Pieces& p : bag)
            for (int i = 0; i < p.count; ++i)
                simgame::BagOf(client).Set(simgame::Bag::EquipTab, slot++,
                                           simgame::BagItem{Jewel(p.kind, p.level)});
        simgame::RenderMailGame(client, w.mail);
    }
    w.dm = sim.Bind(w.hwnd);
    if (loadDict) (void)w.dm->SetDict(2, DictFileOf(2));
    return w;
}

// Fills storage slots from slot 0 on.
inline void Store(simgame::JewelryGame::Storage& storage, const std::vector<Pieces>& pieces) {
    std::size_t slot = 0;
    for (const Pieces& p : pieces)
        for (int i = 0; i < p.count; ++i) storage[slot++] = Jewel(p.kind, p.level);
}

// A rule for every jewelry name, mailing it to `to`.
inline JewelryMailConf MailEverything(const std::string& to) {
    JewelryMailConf conf;
    for (const std::string& name : jewelryNames)
        conf.Props.push_back(Prop{false, true, to, name, 0});
    return conf;
}

// The pieces of a picture left in the window's bag.
inline int InBag(SimDesk& sim, const JewelryWindow& w, const std::string& picture) {
    std::lock_guard lock(sim.desk.Mutex());
    return simgame::BagOf(sim.desk.ClientOf(w.hwnd)).Count(picture);
}

}  // namespace korvane::testing
