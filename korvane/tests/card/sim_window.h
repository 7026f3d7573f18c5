#pragma once

// Simulated game windows on virtual time, bound to real automation objects, with the
// program's standard output captured. A test fails when the game saw a miss (an input that
// hit nothing or came while a screen was still animating, a search for a picture file that
// does not exist), and when a chore runs on past a limit of virtual time: its objects are
// then aborted, so a wait that never ends fails instead of hanging.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screens/card_game.h"
#include "run/handed_texts.h"
#include "run/picture_searches.h"
#include "run/task_files.h"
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
        watcher_ = std::thread([this] { watch(); });
    }
    ~SimDesk() {
        stop_ = true;
        {
            // A sender still waiting for a worker that has gone gives up.
            std::lock_guard lock(objectsMutex_);
            if (overran_)
                for (const auto& dm : objects_) dm->StateChan.Close();
        }
        watcher_.join();
        if (!captured_) {
            // Failures raised while the output was captured were printed into it: show them.
            const std::string output = ::testing::internal::GetCapturedStdout();
            if (::testing::Test::HasFailure() || overran_)
                std::fprintf(stderr, "--- printed while the output was captured:\n%s---\n", output.c_str());
        }
        EXPECT_FALSE(overran_) << "still running after " << limitMs << " ms of virtual time";
        if (checkMisses) {
            EXPECT_EQ(desk.Misses(), std::vector<std::string>{})
                << "inputs or searches that missed";
        }
        if (!task.empty()) {
            std::vector<std::string> unlisted;
            for (const std::string& file : desk.FilesAsked())
                if (!TaskListsFile(task, file)) unlisted.push_back(file);
            EXPECT_EQ(unlisted, std::vector<std::string>{})
                << "files the chores read that the list of " << task << " lacks";
            std::vector<std::string> unknown;
            for (const auto& s : desk.PictureSearches())
                if (!SearchListed(s.file, s.area.x1, s.area.y1, s.area.x2, s.area.y2, s.delta, s.sim))
                    unknown.push_back(fmt::format("{} ({}, {}, {}, {}) {} {}", s.file, s.area.x1,
                                                  s.area.y1, s.area.x2, s.area.y2, s.delta, s.sim));
            EXPECT_EQ(unknown, std::vector<std::string>{})
                << "picture searches the table of where each picture is looked for lacks";
            // The words too: a run checks them against the system's code page.
            std::vector<std::string> unlistedWords;
            const auto& words = TaskSearchTexts(task);
            for (const std::string& word : desk.TextsSearched())
                if (std::find(words.begin(), words.end(), word) == words.end()) unlistedWords.push_back(word);
            EXPECT_EQ(unlistedWords, std::vector<std::string>{})
                << "words the chores search for that the texts of " << task << " lack";
        }
    }

    std::int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
    }

    // A game window running the card game; returns its handle.
    std::int32_t AddCardWindow(simgame::CardGame game,
                               std::shared_ptr<simgame::CardGame>* state = nullptr) {
        if (task.empty()) task = "开卡洗点";
        const std::int32_t hwnd = desk.AddGameBrowser(simgame::Browser::Tango, {100, 100});
        auto installed = simgame::InstallCardGame(desk.ClientOf(hwnd), std::move(game));
        if (state) *state = installed;
        return hwnd;
    }

    // A new object bound to the window, as a run makes it.
    std::shared_ptr<Dmsoft> Bind(std::int32_t hwnd) {
        auto dm = NewDmObj(desk.NewPlugin());
        (void)dm->BindWindow(hwnd, "gdi", "windows", "windows", 0);
        std::lock_guard lock(objectsMutex_);
        objects_.push_back(dm);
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
    bool checkMisses = true;
    // The task whose chores run here: every picture searched and dictionary set must be on
    // its list of files, which a run checks before it starts.
    std::string task;
    std::int64_t limitMs = 20 * 60 * 1000;

  private:
    void watch() {
        while (!stop_) {
            if (NowMs() > limitMs) {
                overran_ = true;
                std::vector<std::shared_ptr<Dmsoft>> objects;
                {
                    std::lock_guard lock(objectsMutex_);
                    objects = objects_;
                }
                for (const auto& dm : objects) (void)dm->StateChan.Send(StateAbort);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool captured_ = false;
    std::string output_;
    std::mutex objectsMutex_;
    std::vector<std::shared_ptr<Dmsoft>> objects_;
    std::atomic<bool> stop_{false}, overran_{false};
    std::thread watcher_;
};

// A call table written one call a line, "time Method(args)"; blank lines and lines starting
// with '#' (comments) are left out.
inline std::vector<std::string> CallTable(const char* table) {
    std::vector<std::string> calls;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() != '#') calls.push_back(line);
    return calls;
}

// Lines that hold `part`.
inline std::vector<std::string> Matching(const std::vector<std::string>& lines,
                                         const std::string& part) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

}  // namespace korvane::testing
