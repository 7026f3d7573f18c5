#pragma once

// A simulated window running the mail screens, with its object bound and the general
// dictionary in slot 2, on the virtual time of a SimDesk.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../card/sim_window.h"
#include "run/runner.h"
#include "screens/bag.h"
#include "screens/mail_game.h"

namespace korvane::testing {

struct MailWindow {
    std::int32_t hwnd = 0;
    std::shared_ptr<simgame::MailGame> game;
    std::shared_ptr<Dmsoft> dm;
};

inline MailWindow OpenMailWindow(SimDesk& sim, simgame::MailGame game, bool bind = true) {
    MailWindow w;
    if (sim.task.empty()) sim.task = "副本邮寄";
    w.hwnd = sim.desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
    w.game = simgame::InstallMailGame(sim.desk.ClientOf(w.hwnd), std::move(game));
    if (bind) {
        w.dm = sim.Bind(w.hwnd);
        (void)w.dm->SetDict(2, DictFileOf(2));
    }
    return w;
}

// Events of one kind, as "x,y" or their text.
inline std::vector<simgame::Event> EventsOf(SimDesk& sim, std::int32_t hwnd,
                                            const std::string& kind) {
    std::vector<simgame::Event> out;
    for (const auto& e : sim.desk.ClientOf(hwnd).Events())
        if (e.kind == kind) out.push_back(e);
    return out;
}

inline int ClicksAt(SimDesk& sim, std::int32_t hwnd, simgame::Pos at) {
    int n = 0;
    for (const auto& e : sim.desk.ClientOf(hwnd).Events())
        if (e.kind == "click" && e.at == at) ++n;
    return n;
}

// Every input of the window from `start` on, "time kind x,y -> what" with the time from
// `start` (typed text in place of the point).
inline std::vector<std::string> Timeline(SimDesk& sim, std::int32_t hwnd, std::int64_t start) {
    std::vector<std::string> out;
    for (const auto& e : sim.desk.ClientOf(hwnd).Events()) {
        if (e.kind == "move" || e.kind == "capture") continue;
        const std::string where =
            e.kind == "string" ? e.text : std::to_string(e.at.x) + "," + std::to_string(e.at.y);
        out.push_back(std::to_string(e.time - start) + " " + e.kind + " " + where + " -> " + e.hit);
    }
    return out;
}

}  // namespace korvane::testing
