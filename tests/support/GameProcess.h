#pragma once
// Runs the real rodalivre binary for a test: its own data folder, its standard output and log in files, extra
// environment (a game version) and a way to wait for what it logs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/services/ServerProcess.h"

extern char** environ;

namespace roomtest {

class GameProcess {
public:
    GameProcess(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
        dir_ = servicestest::TempDir(name);
        std::vector<std::string> all{RL_GAME_BINARY, "--headless", "--data-dir", dir_ + "/data"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start rodalivre");
        posix_spawn_file_actions_destroy(&actions);
    }
    ~GameProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    GameProcess(const GameProcess&) = delete;

    std::string Log() const { return Read("/log"); }
    std::string Stdout() const { return Read("/stdout"); }
    size_t Count(const std::string& text) const {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }
    /// Waits (real time) until pred holds; false after limitSeconds or once the process has ended without it.
    bool WaitFor(const std::function<bool()>& pred, double limitSeconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            if (!Alive()) return pred();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred();
    }
    bool WaitForLog(const std::string& text, double limitSeconds = 20) {
        return WaitFor([&] { return Log().find(text) != std::string::npos; }, limitSeconds);
    }
    /// The stored preference under key ("" when absent), as the process last wrote its preferences file.
    std::string Pref(const std::string& key) const {
        nlohmann::json j = nlohmann::json::parse(Read("/data/prefs.json"), nullptr, false);
        if (j.is_discarded() || !j.contains("values") || !j["values"].contains(key)) return {};
        const nlohmann::json& v = j["values"][key];
        if (v.contains("s")) return v["s"].get<std::string>();
        if (v.contains("i")) return std::to_string(v["i"].get<int>());
        return {};
    }
    bool Alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    /// Asks the game to quit (as closing the window does) and returns its exit status
    int Stop(double limitSeconds = 10) {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        return Wait(limitSeconds);
    }
    /// Waits for the process to end by itself; its exit status, or -1 when it is still running
    int Wait(double limitSeconds = 20) {
        WaitFor([] { return false; }, limitSeconds);
        return Alive() ? -1 : exit_;
    }

private:
    std::string Read(const std::string& file) const {
        std::ifstream in(dir_ + file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    pid_t pid_ = -1;
    int exit_ = -1;
    std::string dir_;
};

}  // namespace roomtest
