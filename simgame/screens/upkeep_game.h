#pragma once

// The screens of bag upkeep and the level-2 unlock, over one shared state: the main page,
// the bag, the bag's level-2 lock prompt and its password dialog, which takes one password.
//
//   auto game = InstallUpkeepGame(desk.ClientOf(flash), UpkeepGame{.password = "..."});
//   ... run the chore ...
//   std::lock_guard lock(desk.Mutex());
//   EXPECT_TRUE(game->unlocked);
//
// Panels come up a moment after the click that opens them; the dialog answers a password a
// moment after its confirm button. A double-click on the password field selects what it
// holds, so the next text typed replaces it; without it the text is added to the end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simgame.h"

namespace simgame {

struct UpkeepGame {
    enum class View {
        Main,            // no panel open
        Bag,             // the bag panel
        LockPrompt,      // "the bag is locked" prompt over the bag
        PasswordDialog,  // the level-2 password dialog
        Unlocked,        // "unlocked" notice over the bag
        Stuck,           // a panel whose close button never closes it
    };

    std::vector<View> views{View::Main};  // bottom to top

    int panelDelayMs = 150;   // from a click to the panel it opens
    int answerDelayMs = 100;  // from the confirm button to the dialog's answer

    std::string password;  // the one the dialog takes
    bool unlocked = false;

    // What happened.
    int confirms = 0;  // passwords submitted
    int wrong = 0;     // of them refused
    std::weak_ptr<UpkeepGame> self;

    std::string TopName() const;
};

const char* ViewName(UpkeepGame::View view);

// The password dialog's field, as its events name it.
inline constexpr const char* PasswordField = "二级密码";

std::shared_ptr<UpkeepGame> InstallUpkeepGame(Client& client, UpkeepGame initial);
void RenderUpkeepGame(Client& client, const std::shared_ptr<UpkeepGame>& game);

}  // namespace simgame
