#include "screens/frame.h"

namespace simgame {

Screen GameScreen(std::string name) {
    Screen s(std::move(name));
    s.OnClick(EdgeStrip, {}, "edge strip");
    return s;
}

}  // namespace simgame
