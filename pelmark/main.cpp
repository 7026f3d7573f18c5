#include <iostream>

#include "year_monster.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

int main() {
#ifdef _WIN32
    // The dialogue is Chinese text in UTF-8; the console's own code page would garble it.
    // Binary output: the bytes go out as written, without a CR before each line feed
    // (text mode would also split UTF-8 sequences on their way to the console).
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return pelmark::runYearMonster(std::cin, std::cout, std::cerr, "ym.json");
}
