#include <iostream>

#include "utf8_console.h"
#include "year_monster.h"

int main() {
    // The dialogue is Chinese text in UTF-8: redirected, the bytes go out as written; on a
    // Windows console, as the console's own wide characters.
    qvr::UseUtf8Console();
    return pelmark::runYearMonster(std::cin, std::cout, std::cerr, "ym.json");
}
