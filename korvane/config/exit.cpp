#include "config/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/stop_notice.h"
#include "tool/diag_log.h"

namespace korvane::config {

void beautifulExit(const std::optional<Error>& err) {
    if (err) std::cout << err->text << '\n';
    std::cout << "按任意键退出..." << std::endl;
    // Closing the box stands for the key.
    if (err) ShowStopNotice(err->text);
    std::string line;
    std::getline(std::cin, line);  // fails at once when no input is attached
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    DiagLog().flush();
    // Other threads may still run (the GUI, a run); static destructors must not race them.
    std::_Exit(err ? -1 : 0);
}

}  // namespace korvane::config
