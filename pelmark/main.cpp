#include <iostream>

#include "year_monster.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main() {
#ifdef _WIN32
    // The dialogue is Chinese text in UTF-8; the console's own code page would garble it.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
    return pelmark::runYearMonster(std::cin, std::cout, std::cerr, "ym.json");
}
