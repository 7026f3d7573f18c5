#include "screens/close_buttons.h"

#include <fmt/format.h>

#include <memory>

#include "screens/frame.h"

namespace simgame {

namespace {

Screen Build(const std::shared_ptr<std::vector<Pos>>& open) {
    Screen s = GameScreen("close_buttons");
    for (const Pos& b : *open) {
        s.ShowPicture(ClosePicture, b.x, b.y);
        s.OnClick(
            {b.x, b.y, b.x + 19, b.y + 19},
            [open, b](Client& client) {
                std::erase(*open, b);
                ++client.counters["closed"];
                client.Replace(Build(open));
            },
            "close");
    }
    const Rect& a = CloseCountArea;
    s.ShowOcr({a.x1 + 10, a.y1 + 5, a.x1 + 60, a.y1 + 25}, fmt::format("剩余{}", open->size()),
              "通用字库.txt");
    return s;
}

}  // namespace

Screen CloseButtonsScreen(std::vector<Pos> buttons) {
    return Build(std::make_shared<std::vector<Pos>>(std::move(buttons)));
}

}  // namespace simgame
