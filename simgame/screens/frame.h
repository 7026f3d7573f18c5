#pragma once

// What every screen of the game client has besides its own content: the strip at the right
// edge of the game area, which takes a click on any screen without changing it (returning
// to the main page clicks it first). Screen files start each screen from GameScreen.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "simgame.h"

namespace simgame {

inline constexpr Rect EdgeStrip{994, 124, 1002, 132};

Screen GameScreen(std::string name);

// The area of a button around the point the game reacts to: a click more than 3 px off is a
// miss, so a chore whose point has moved fails its tests.
inline Rect Around(int x, int y, int half = 3) {
    return {x - half, y - half, x + half, y + half};
}

// A button the chores press at more than one point (where a search for its picture lands, and
// its middle, which they click by position): each point takes clicks within 3 px.
inline Screen& OnClickAt(Screen& s, std::initializer_list<Pos> points, const Handler& handler,
                         const std::string& what) {
    for (const Pos p : points) s.OnClick(Around(p.x, p.y), handler, what);
    return s;
}

// A copy drawn further off its template than the game draws anything: only a search whose
// colour deviation reaches `shift` (wider than the chores') finds it.
inline constexpr int NearColourShift = 0x30;
inline Screen& ShowNearColour(Screen& s, std::string file, int x, int y,
                              int shift = NearColourShift) {
    s.pictures.push_back(Picture{std::move(file), {x, y}, std::nullopt, false, shift});
    return s;
}

// A handler that changes a screen file's state, then draws the new state with `render`.
// Drawing replaces the screen that holds the handler, so it works on copies only.
template <class Game, class Render>
Handler StateChange(const std::shared_ptr<Game>& game, std::function<void(Game&, Client&)> step,
                    Render render) {
    return [game, step = std::move(step), render](Client& c) {
        const std::shared_ptr<Game> g = game;
        const auto s = step;
        s(*g, c);
        render(c, g);
    };
}

}  // namespace simgame
