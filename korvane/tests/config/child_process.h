#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace korvane::testing {

// A real child process with pipes on its standard input and output; its standard error
// goes to the test's own.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills the child if it still runs

    // Reads standard output until it contains `text` or the child closes it; false on
    // timeout or end of output without the text.
    bool readUntil(const std::string& text, int timeoutMs = 10000);
    // Reads standard output to its end.
    std::string readAll(int timeoutMs = 10000);
    const std::string& output() const { return output_; }

    void writeInput(const std::string& text);
    void closeInput();

    // Waits for the child and returns its exit status, or 128 + signal; -1 on timeout.
    int wait(int timeoutMs = 10000);
    void kill(int signal);
    pid_t pid() const { return pid_; }

private:
    bool readSome(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

}  // namespace korvane::testing
