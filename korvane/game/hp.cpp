#include "game/hp.h"

#include <string>

#include "action/console.h"
#include "action/parse.h"

namespace korvane {

namespace {

struct Reading {
    std::int32_t slot;
    std::int32_t x1, y1, x2, y2;
    const char* color;
};

std::int32_t read(Dmsoft& dm, const Reading& r) {
    (void)dm.UseDict(r.slot);
    auto text = dm.Ocr(r.x1, r.y1, r.x2, r.y2, r.color, 0.9);
    if (!text) {
        PrintLine(text.error().text);
        return -1;
    }
    PrintLine(*text);
    auto hp = ParseInt32(TrimSpace(*text));
    return hp ? *hp : -1;
}

}  // namespace

std::int32_t GetHP(Dmsoft& dm) {
    return read(dm, {3, 825, 578, 876, 597, "ffffff-000000"});
}

std::int32_t GetHPBag(Dmsoft& dm) {
    return read(dm, {4, 402, 497, 467, 511, "fff4ba-000000"});
}

}  // namespace korvane
