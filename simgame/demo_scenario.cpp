// The demo's desktop: with QVR_SIM_SCENARIO=demo in the environment, the default scenario
// becomes two "糖果" game windows and one "36" game window, each running the card game, so
// a run of the card task has something to do. Without it the default scenario is unchanged.

#include <cstdlib>
#include <string_view>

#include "screens/card_game.h"
#include "simgame.h"

namespace simgame {
namespace {

CardGame DemoCardGame() {
    CardGame g;
    g.boxes = {{"resources/mail/神秘卡盒.bmp", 1}, {"resources/mail/随机卡盒.bmp", 1}};
    g.materialsPerBox = 3;
    g.materials = 6;
    g.points = {10, 12, 9};
    // A few rolls that climb past the card page's default target of 80.
    g.scriptedRolls = {{14, 15, 13}, {22, 18, 20}, {12, 11, 10}, {25, 26, 24}, {28, 27, 27}};
    return g;
}

void BuildDemo(Desktop& desktop) {
    const char* scenario = std::getenv("QVR_SIM_SCENARIO");
    if (!scenario || std::string_view(scenario) != "demo") return;
    desktop.AddGameBrowser(Browser::Tango, {1100, 100});
    for (const auto& window : desktop.Windows())
        if (desktop.HasClient(window.hwnd)) InstallCardGame(desktop.ClientOf(window.hwnd), DemoCardGame());
}

const bool registered = [] {
    AddToDefaultScenario(BuildDemo);
    return true;
}();

}  // namespace
}  // namespace simgame
