// Writes the program's Windows icon file at build time.
#include <cstdio>
#include <fstream>

#include "icon_art.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon file>\n", argv[0]);
        return 2;
    }
    const std::string ico = korvane::IcoFile({256, 48, 32, 16});
    std::ofstream out(argv[1], std::ios::binary);
    out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
