#include "support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace sentrel::testing {

namespace {

std::vector<char*> Pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos && extra.count(entry.substr(0, eq)))
            continue;
        env.push_back(entry);
    }
    for (auto const& [k, v] : extra)
        env.push_back(k + "=" + v);
    return env;
}

pid_t Spawn(const std::string& program, std::vector<std::string> argv, const std::map<std::string, std::string>& extra,
            int outFd, int errFd, int closeA, int closeB, bool searchPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    for (int fd : {closeA, closeB, outFd, errFd})
        if (fd > 2)
            posix_spawn_file_actions_addclose(&actions, fd);
    auto env = Environment(extra);
    auto argp = Pointers(argv);
    auto envp = Pointers(env);
    pid_t pid = -1;
    int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data())
                        : posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    return pid;
}

std::optional<int> StatusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return std::nullopt;
}

long StatusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Spawn(program, argv, env, out[1], err[1], out[0], err[0], false);
    close(out[1]);
    close(err[1]);
    outReader_ = std::thread([this, fd = out[0]] { Reader(fd, out_); });
    errReader_ = std::thread([this, fd = err[0]] { Reader(fd, err_); });
}

Child::~Child() {
    Terminate();
    if (!Wait(10s)) {
        kill(pid_, SIGKILL);
        Wait(10s);
    }
    outReader_.join();
    errReader_.join();
}

void Child::Reader(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard g(lock_);
        if (n <= 0) {
            --openPipes_;
            changed_.notify_all();
            break;
        }
        into.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    close(fd);
}

std::string Child::Out() const {
    std::lock_guard g(lock_);
    return out_;
}

std::string Child::Err() const {
    std::lock_guard g(lock_);
    return err_;
}

bool Child::WaitFor(const std::function<bool(const std::string&, const std::string&)>& pred,
                    std::chrono::milliseconds timeout) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, timeout, [&] { return pred(out_, err_) || openPipes_ == 0; }) && pred(out_, err_);
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
    if (status_)
        return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = StatusOf(raw);
            // What the child wrote before it ended is read to the end before anyone looks.
            std::unique_lock g(lock_);
            changed_.wait_for(g, 5s, [&] { return openPipes_ == 0; });
            return status_;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

void Child::Terminate() {
    if (!status_)
        kill(pid_, SIGTERM);
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn(argv.at(0), argv, {}, out[1], devnull, out[0], -1, true);
    close(out[1]);
    close(devnull);
    CommandResult result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    bool killed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    result.status = killed ? -1 : StatusOf(raw).value_or(-1);
    return result;
}

RawClient::RawClient(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() {
    if (fd_ >= 0)
        close(fd_);
}

bool RawClient::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void RawClient::ShutdownSend() { shutdown(fd_, SHUT_WR); }

std::string RawClient::ReadUntil(std::string_view what, std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.find(what) == std::string::npos && ReadOnce(got, deadline) == Read::data) {
    }
    return got;
}

RawClient::Read RawClient::ReadOnce(std::string& into, std::chrono::steady_clock::time_point deadline) {
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Read::timedOut;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return Read::closed;
        into.append(buf, static_cast<std::size_t>(n));
        return Read::data;
    }
}

bool RawClient::ReadToClose(std::string& into, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        switch (ReadOnce(into, deadline)) {
        case Read::data: continue;
        case Read::closed: return true;
        case Read::timedOut: return false;
        }
    }
}

bool RawClient::ReadMore(std::string& into, std::chrono::steady_clock::time_point deadline) {
    return ReadOnce(into, deadline) == Read::data;
}

std::string HttpAnswer::Field(std::string_view name) const {
    for (auto const& [k, v] : fields)
        if (boost::beast::iequals(k, name))
            return v;
    return {};
}

bool HttpAnswer::Has(std::string_view name) const {
    for (auto const& [k, v] : fields)
        if (boost::beast::iequals(k, name))
            return true;
    return false;
}

HttpAnswer ReadAnswer(RawClient& c, std::string& pending, bool headRequest, std::chrono::milliseconds timeout) {
    namespace http = boost::beast::http;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    http::response_parser<http::string_body> p;
    p.body_limit(boost::none);
    p.eager(true);
    if (headRequest)
        p.skip(true);
    HttpAnswer answer;
    for (;;) {
        boost::system::error_code ec;
        if (!pending.empty()) {
            std::size_t used = p.put(boost::asio::buffer(pending), ec);
            pending.erase(0, used);
            if (ec && ec != http::error::need_more)
                return answer;
            if (p.is_done())
                break;
            if (!ec && used > 0)
                continue;
        }
        if (!c.ReadMore(pending, deadline)) {
            if (pending.empty() && p.got_some()) {
                p.put_eof(ec);
                if (!ec && p.is_done())
                    break;
            }
            return answer;
        }
    }
    auto& res = p.get();
    answer.status = static_cast<int>(res.result_int());
    answer.version = res.version();
    for (auto const& f : res)
        answer.fields.emplace_back(std::string(f.name_string()), std::string(f.value()));
    answer.body = res.body();
    answer.complete = true;
    return answer;
}

int OpenFdCount(pid_t pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    closedir(d);
    return n;
}

long PeakRssKiB(pid_t pid) { return StatusField(pid, "VmHWM"); }
long RssKiB(pid_t pid) { return StatusField(pid, "VmRSS"); }

ProxyProcess::ProxyProcess(const std::map<std::string, std::string>& env, std::vector<std::string> extra) {
    std::vector<std::string> args{"-v", "-addr", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    child = std::make_unique<Child>(SENTREL_BINARY, args, env);
    static const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    if (!child->WaitFor([&](const std::string&, const std::string& err) { return std::regex_search(err, m, listening); },
                        10s))
        throw std::runtime_error("sentrel did not start: " + child->Err());
    std::string err = child->Err();
    std::regex_search(err, m, listening);
    port = static_cast<unsigned short>(std::stoi(m[1].str()));
}

}  // namespace sentrel::testing
