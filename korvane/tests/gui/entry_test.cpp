// The real korvane binary as a user starts it: a second copy is refused, and closing the
// main window (here through a termination request, which closes it the same way) ends the
// program with status 0 and its lock gone, also in the middle of a run.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern "C" char** environ;

// A child process with its standard output on a pipe and no standard input.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env) {
        int out[2];
        if (::pipe(out) != 0) return;
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const auto& mine : env)
                if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
            if (!replaced) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string dir = cwd.string();

        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Child() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    bool readUntil(const std::string& text, std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (output_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(int(left.count()))) return false;
        }
        return true;
    }
    // Exit status as the shell shows it, 128 + signal, or -1 on timeout.
    int wait(std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && std::chrono::steady_clock::now() < end) {
            int raw = 0;
            pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            else readSome(20);
        }
        while (readSome(0)) {
        }
        return status_;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    const std::string& output() const { return output_; }

private:
    bool readSome(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, std::size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    std::string output_;
};

class Entry : public ::testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("korvane_entry_" + std::to_string(::getpid()));
    fs::path work = root / "work";
    fs::path appData = root / "appdata";
    fs::path lock = appData / "QVR" / "conf" / "lock";

    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(work);
        fs::copy(KORVANE_STAGED_WORKDIR, work, fs::copy_options::recursive);
        fs::copy_file(SIMGAME_DM_SO, work / "dm.so");
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<Child> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{KORVANE_BINARY};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(argv, work,
                                       std::vector<std::string>{"LOCALAPPDATA=" + appData.string(),
                                                                "QT_QPA_PLATFORM=offscreen", "QVR_SIM_SCENARIO=demo",
                                                                "QVR_USAGE_ENDPOINT="});
    }
};

TEST_F(Entry, SecondCopyIsRefusedWithMinusOneAndTheFirstKeepsItsLock) {
    auto first = start();
    ASSERT_TRUE(first->readUntil("软件说明")) << first->output();
    EXPECT_EQ(first->output().substr(0, first->output().find('\n')), lock.string()) << "the lock path comes first";
    ASSERT_TRUE(fs::exists(lock));

    auto second = start();
    EXPECT_EQ(second->wait(), 255) << second->output();
    EXPECT_NE(second->output().find("程序已经在运行中\n按任意键退出..."), std::string::npos) << second->output();
    EXPECT_TRUE(fs::exists(lock)) << "the running copy's lock is untouched";

    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(), 0) << first->output();
    EXPECT_FALSE(fs::exists(lock));
}

TEST_F(Entry, ClosingTheMainWindowDuringARunEndsWithZeroAndReleasesTheLock) {
    auto program = start({"--run"});
    // The card chore is at work on the first window when the window is closed.
    ASSERT_TRUE(program->readUntil("目标: 80")) << program->output();
    ASSERT_TRUE(fs::exists(lock));
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << program->output();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(program->output().find("done"), std::string::npos) << "the run was cut short, not awaited";
}

TEST_F(Entry, MissingJewelryFolderStopsTheStartWithTheFolderError) {
    fs::remove_all(work / "resources" / "mail" / "首饰");
    auto program = start();
    EXPECT_EQ(program->wait(), 1) << program->output();
    EXPECT_EQ(program->output().find(lock.string()), std::string::npos) << "stopped before the settings folder";
    EXPECT_FALSE(fs::exists(lock));
}

}  // namespace
