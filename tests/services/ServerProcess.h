/*
 * Runs the services program as a child process for the length of a test and talks to it over plain
 * HTTP. ServerProcess starts the binary on ports the system picks, reads those ports from the
 * program's log and returns from its constructor only when both are known, so a test can use them
 * at once. Its destructor ends the child and then removes the folder with the log. Api sends
 * requests to such a port and turns each answer, or the lack of one, into a Reply. The folders
 * come from TempDir, which keeps them under one root per test process.
 */
#pragma once
// Starts the real rodalivre-services program on free loopback ports for a test and stops it afterwards.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/Http.h"
#include <nlohmann/json.hpp>

#include "RedisProcess.h"
#include "tests/support/RealTime.h"

// POSIX leaves it to the program to declare this; it is passed on so that the child inherits the
// test's environment.
extern char** environ;

namespace servicestest {

using nlohmann::json;

// Every folder a test makes lives under one root per test process, removed when the process ends.
inline std::string TempDir(const std::string& tag) {
    // The process id in the name keeps test processes that run side by side apart. The static
    // instance below is destroyed at normal exit, and the error_code form of remove_all keeps a
    // failed removal from throwing there.
    struct Root {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("rl-services-" + std::to_string(::getpid()));
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Root root;
    static int counter = 0;
    // The counter makes every call give a new folder even for the same tag, for example proc-1 and
    // then proc-2.
    auto dir = root.path / (tag + "-" + std::to_string(++counter));
    std::filesystem::create_directories(dir);
    return dir.string();
}

class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> extra = {}, std::string dataDir = {}) {
        dir_ = TempDir("proc");
        // A data folder given by the caller lies outside dir_ and so outlives this object, which
        // lets a second server carry on with the same data. The default one lies inside dir_ and
        // goes with it.
        dataDir_ = dataDir.empty() ? dir_ + "/data" : dataDir;
        logPath_ = dir_ + "/server.log";
        std::vector<std::string> args{RL_SERVICES_BINARY, "--http", "127.0.0.1:0", "--relay", "127.0.0.1:0",
                                      "--data-dir", dataDir_};
        // On the Redis run every server without a storage of its own gets its own redis-server.
        if (SuiteOnRedis() && std::find(extra.begin(), extra.end(), "--storage") == extra.end()) {
            redis_ = std::make_unique<RedisProcess>();
            args.insert(args.end(), {"--storage", redis_->url()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        // argv points into the strings of args, so args must not change from here until the
        // process is started.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error becomes the log file that the port search below reads; standard output is
        // thrown away.
        posix_spawn_file_actions_addopen(&actions, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start rodalivre-services");
        posix_spawn_file_actions_destroy(&actions);
        // The server logs its bound ports once it serves (10 s at the most, stretched under emulation).
        std::regex listening("\"http\":\"127\\.0\\.0\\.1:([0-9]+)\".*\"relay\":\"127\\.0\\.0\\.1:([0-9]+)\"");
        const auto until = support::RealDeadline(std::chrono::seconds(10));
        while (std::chrono::steady_clock::now() < until) {
            std::smatch m;
            // The whole log is read again each round, so a line caught half written simply matches
            // on a later one.
            std::string text = Log();
            if (std::regex_search(text, m, listening)) {
                httpPort = std::stoi(m[1]);
                relayPort = std::stoi(m[2]);
                return;
            }
            int status = 0;
            // A child that ended early is noticed at once instead of after the full wait, and its
            // log goes into the error. waitpid has collected it, so the pid is cleared.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("rodalivre-services exited: " + text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("rodalivre-services did not start: " + Log());
    }
    ~ServerProcess() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ServerProcess(const ServerProcess&) = delete;

    /// Ends the process (SIGTERM) and returns its exit status
    int Stop() {
        // Makes repeated calls harmless: the destructor calls Stop too, and after an explicit stop
        // it gets the stored status without a signal being sent.
        if (pid_ <= 0) return exitStatus_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // A death by signal is reported the way shells do it, so signal 9 gives 128 + 9 = 137 and
        // differs from a normal exit with 0.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus_;
    }
    /// True while the process runs
    bool Alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string Log() const {
        std::ifstream in(logPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    const std::string& dataDir() const { return dataDir_; }
    pid_t pid() const { return pid_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(httpPort); }

    int httpPort = 0;
    int relayPort = 0;

private:
    // Members are destroyed after the destructor's body, so the server is stopped before its Redis
    // goes away.
    std::unique_ptr<RedisProcess> redis_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;
    std::string dir_, dataDir_, logPath_;
};

/// An answer: status and parsed body (null when empty or not JSON).
struct Reply {
    // Stays 0 when no HTTP answer came at all, for instance when the connection was refused.
    int status = 0;
    json body;
    std::string raw;
};

// Plain HTTP calls against the server, as any client would send them.
class Api {
public:
    explicit Api(int port) : client_("127.0.0.1", port) {
        client_.set_tcp_nodelay(true);
        client_.set_connection_timeout(2);
        client_.set_read_timeout(5);
    }
    Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& token = "") {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        engine::services::SigpipeHeldBack quiet;
        // Any method other than GET, DELETE and PUT is sent as POST, and a body given with GET is
        // ignored.
        httplib::Result r = method == "GET"      ? client_.Get(path.c_str(), headers)
                            : method == "DELETE" ? client_.Delete(path.c_str(), headers, body, "application/json")
                            : method == "PUT"    ? client_.Put(path.c_str(), headers, body, "application/json")
                                                 : client_.Post(path.c_str(), headers, body, "application/json");
        Reply reply;
        if (!r) return reply;
        reply.status = r->status;
        reply.raw = r->body;
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // which the next line turns into null.
        reply.body = json::parse(r->body, nullptr, false);
        if (reply.body.is_discarded()) reply.body = nullptr;
        return reply;
    }
    Reply Post(const std::string& path, const json& body, const std::string& token = "") {
        return Call("POST", path, body.dump(), token);
    }

    /// Signs in anonymously; returns the whole answer (playerId, credential, token)
    json SignIn(const std::string& credential = "") {
        json body = json::object();
        if (!credential.empty()) body["credential"] = credential;
        Reply r = Post("/v1/auth/anonymous", body);
        if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.raw);
        return r.body;
    }

private:
    httplib::Client client_;
};

}  // namespace servicestest
