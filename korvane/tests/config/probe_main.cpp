// A stand-in for the program's start-up and shutdown, so tests can run real copies of it:
//   probe hold             Init, print the lock path, take the lock, print "locked", wait
//                          for one line of input, release, print "released"
//   probe exit [message]   beautifulExit with the message, or with none
#include <iostream>
#include <string>

#include "config/config.h"
#include "config/exit.h"
#include "config/instance_lock.h"

using namespace korvane;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit") {
        if (argc > 2) config::beautifulExit(Error{argv[2]});
        config::beautifulExit(std::nullopt);
    }
    if (mode != "hold") return 2;
    try {
        config::Init();
    } catch (const AbnormalStop& stop) {
        std::cerr << stop.what() << std::endl;
        return 1;
    }
    const std::string path = config::lockPath();
    std::cout << path << std::endl;
    auto lock = config::InstanceLock::Acquire(path);
    if (!lock) {
        std::cout << lock.error().text << std::endl;
        config::beautifulExit(Error{"程序已经在运行中"});
    }
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    lock->Release();
    std::cout << "released" << std::endl;
    return 0;
}
