#pragma once

// Simulated game windows on virtual time, bound to real automation objects, with the
// program's standard output captured.

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "screens/card_game.h"
#include "simgame.h"
#include "tool/clock.h"
#include "tool/dm/dmsoft.h"

namespace korvane::testing {

// Desktop and clock first, so that they outlive every object and thread of a test.
class SimDesk {
public:
    SimDesk() {
        desk.SetTimeSource([this] { return NowMs(); });
        ::testing::internal::CaptureStdout();
    }
    ~SimDesk() {
        if (!captured_) (void)::testing::internal::GetCapturedStdout();
    }

    std::int64_t NowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count(); }

    // A game window running the card game; returns its handle.
    std::int32_t AddCardWindow(simgame::CardGame game, std::shared_ptr<simgame::CardGame>* state = nullptr) {
        const std::int32_t hwnd = desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
        auto installed = simgame::InstallCardGame(desk.ClientOf(hwnd), std::move(game));
        if (state) *state = installed;
        return hwnd;
    }

    // A new object bound to the window, as a run makes it.
    std::shared_ptr<Dmsoft> Bind(std::int32_t hwnd) {
        auto dm = NewDmObj(desk.NewPlugin());
        (void)dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
        return dm;
    }

    // The lines printed since the start of the test (ends the capture).
    std::vector<std::string> Lines() {
        if (!captured_) {
            output_ = ::testing::internal::GetCapturedStdout();
            captured_ = true;
        }
        std::vector<std::string> lines;
        std::istringstream in(output_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    VirtualClock clock;
    ScopedClock useClock{clock};
    simgame::Desktop desk;

private:
    bool captured_ = false;
    std::string output_;
};

// Lines that hold `part`.
inline std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

}  // namespace korvane::testing
