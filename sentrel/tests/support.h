#pragma once

// Real processes and sockets for the proxy's tests: a child process with its output captured,
// commands run to completion, a raw TCP client, and /proc readings of a process.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sentrel::testing {

using namespace std::chrono_literals;

class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    std::string Out() const;
    std::string Err() const;
    // Waits until pred(stdout, stderr) holds; false on time-out or when the child has ended without it.
    bool WaitFor(const std::function<bool(const std::string&, const std::string&)>& pred,
                 std::chrono::milliseconds timeout);
    // The exit status once the child ends; nothing on time-out.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Terminate();

private:
    void Reader(int fd, std::string& into);
    pid_t pid_ = -1;
    std::optional<int> status_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string out_, err_;
    int openPipes_ = 2;
    std::thread outReader_, errReader_;
};

struct CommandResult {
    int status = -1;  // exit status; -1 when killed on time-out
    std::string out;
};
// Runs a program to completion (argv[0] looked up on PATH), standard output captured.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 60s);

// A blocking TCP client on loopback with a time-out on every wait.
class RawClient {
public:
    explicit RawClient(unsigned short port);
    ~RawClient();
    bool Connected() const { return fd_ >= 0; }
    bool Send(std::string_view bytes);
    void ShutdownSend();
    // Reads until the text contains what, the peer closes, or the time-out.
    std::string ReadUntil(std::string_view what, std::chrono::milliseconds timeout = 10s);
    // Reads until the peer closes (true) or the time-out (false).
    bool ReadToClose(std::string& into, std::chrono::milliseconds timeout = 10s);
    int Fd() const { return fd_; }
    // Appends what arrives next; false when the peer has closed or on time-out.
    bool ReadMore(std::string& into, std::chrono::steady_clock::time_point deadline);

private:
    enum class Read { data, closed, timedOut };
    // One piece of the answer, or why none came before the deadline.
    Read ReadOnce(std::string& into, std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
};

// One HTTP answer read off a raw connection; framing by Beast's parser.
struct HttpAnswer {
    int status = 0;
    unsigned version = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
    bool complete = false;
    std::string Field(std::string_view name) const;  // first of that name, any case; "" if none
    bool Has(std::string_view name) const;
};
// Interim (1xx) answers are returned like any other; unread bytes stay in pending.
HttpAnswer ReadAnswer(RawClient& c, std::string& pending, bool headRequest = false,
                      std::chrono::milliseconds timeout = 10s);

int OpenFdCount(pid_t pid);
long PeakRssKiB(pid_t pid);
long RssKiB(pid_t pid);
// Polls a reading until it meets pred or the time-out; returns the last value.
template <class F, class P>
auto PollUntil(F read, P pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto v = read();
    while (!pred(v) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        v = read();
    }
    return v;
}

// A started sentrel on a free loopback port (bound by sentrel itself, port 0).
struct ProxyProcess {
    explicit ProxyProcess(const std::map<std::string, std::string>& env = {}, std::vector<std::string> extra = {});
    std::unique_ptr<Child> child;
    unsigned short port = 0;
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};

}  // namespace sentrel::testing
