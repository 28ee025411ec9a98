#pragma once
// Starts Debian's redis-server for a test: no TCP port at all, a unix socket in its own temporary folder, nothing
// written to disk; stopped (and the folder removed) when the test ends. Stop() and Start() again keep the socket's
// path, as a Redis restart on the same address does.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace servicestest {

class RedisProcess {
public:
    /// `extra` goes on redis-server's command line (a password, say)
    explicit RedisProcess(std::vector<std::string> extra = {}) : extra_(std::move(extra)) {
        char pattern[] = "/tmp/rl-redis-XXXXXX";  // short: a unix socket path holds at most 107 bytes
        if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a folder for redis-server");
        dir_ = pattern;
        Start();
    }
    ~RedisProcess() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    void Start() {
        if (pid_ > 0) return;
        std::vector<std::string> args{"redis-server", "--port", "0", "--unixsocket", socket(), "--unixsocketperm", "700",
                                      "--dir", dir_, "--save", "", "--appendonly", "no", "--logfile",
                                      dir_ + "/redis.log", "--databases", "16"};
        args.insert(args.end(), extra_.begin(), extra_.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start redis-server (scripts/setup installs it)");
        for (int i = 0; i < 500; ++i) {
            if (Answers()) return;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("redis-server exited at start; see " + dir_ + "/redis.log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("redis-server did not start");
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);  // as a crash or a lost machine would: nothing is saved
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::error_code ec;
        std::filesystem::remove(socket(), ec);
    }
    /// What --storage takes for this server, database `db`
    std::string url(int db = 0) const { return "unix:" + socket() + (db ? "?db=" + std::to_string(db) : ""); }
    std::string socket() const { return dir_ + "/redis.sock"; }
    pid_t pid() const { return pid_; }

private:
    bool Answers() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socket().c_str(), sizeof a.sun_path - 1);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (ok) {
            const char ping[] = "PING\r\n";
            char answer[16] = {};
            ok = ::write(fd, ping, sizeof ping - 1) == sizeof ping - 1 && ::read(fd, answer, sizeof answer) > 0 &&
                 (std::strncmp(answer, "+PONG", 5) == 0 || std::strncmp(answer, "-NOAUTH", 7) == 0);  // up, with a password
        }
        ::close(fd);
        return ok;
    }

    std::vector<std::string> extra_;
    std::string dir_;
    pid_t pid_ = -1;
};

/// True when the services suite runs against Redis (the same tests, a second time, as ctest's *_redis entries)
inline bool SuiteOnRedis() {
    const char* s = std::getenv("RL_SERVICES_STORAGE");
    return s && std::string(s) == "redis";
}

}  // namespace servicestest
