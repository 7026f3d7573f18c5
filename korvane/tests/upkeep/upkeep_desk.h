#pragma once

// Simulated upkeep windows on virtual time (see card/sim_window.h). The game records what
// was typed, passwords included, so its misses are shown here with the passwords masked:
// no failure message of these tests carries one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/sim_window.h"
#include "screens/upkeep_game.h"

namespace korvane::testing {

// `text` with every secret replaced by "***".
inline std::string Masked(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

class UpkeepDesk {
  public:
    explicit UpkeepDesk(std::vector<std::string> secrets = {}) : secrets_(std::move(secrets)) {
        sim.checkMisses = false;
        sim.task = "副本邮寄";
        sim.clock.SetAutoAdvance(true);
    }
    ~UpkeepDesk() {
        std::string misses;
        for (const auto& m : sim.desk.Misses()) misses += Masked(m, secrets_) + "\n";
        EXPECT_TRUE(misses.empty()) << "inputs or searches that missed:\n" << misses;
    }

    std::int32_t AddWindow(simgame::UpkeepGame game,
                           std::shared_ptr<simgame::UpkeepGame>* state = nullptr) {
        const std::int32_t hwnd = sim.desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
        auto installed = simgame::InstallUpkeepGame(sim.desk.ClientOf(hwnd), std::move(game));
        if (state) *state = installed;
        return hwnd;
    }

    // What was typed into the window, in order.
    std::vector<std::string> Typed(std::int32_t hwnd) {
        std::vector<std::string> typed;
        for (const auto& e : sim.desk.ClientOf(hwnd).Events())
            if (e.kind == "string") typed.push_back(e.text);
        return typed;
    }

    SimDesk sim;

  private:
    std::vector<std::string> secrets_;
};

}  // namespace korvane::testing
