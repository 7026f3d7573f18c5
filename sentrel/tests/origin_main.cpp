// The test origin as a program of its own, for the benchmark: serves on 127.0.0.1:<port>.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "origin.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: sentrel_origin <port> [threads]\n";
        return 2;
    }
    unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 2;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the serving threads inherit the mask
    sentrel::testing::HttpOrigin origin(threads, false);
    origin.Start(static_cast<unsigned short>(std::atoi(argv[1])));
    std::cout << "listening on 127.0.0.1:" << origin.Port() << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
