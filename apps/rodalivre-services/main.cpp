// rodalivre-services: the sign-in, lobby and relay server. `rodalivre-services --help` lists every option.
#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "services/ServicesServer.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = services::ServerOptions::Parse(args);
    if (!options.ok()) {
        std::fprintf(stderr, "rodalivre-services: %s\n", options.error.c_str());
        return 2;
    }
    if (options.value().help) {
        std::fputs(services::ServerOptions::Help().c_str(), stdout);
        return 0;
    }
    if (options.value().version) {
        std::printf("rodalivre-services %s\n", RL_SERVICES_VERSION);
        return 0;
    }
    // Every open connection is a descriptor: use all the system grants, not the small default.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    services::ServicesServer server(options.value());
    auto started = server.Start();
    if (!started.ok()) {
        server.log().Error("cannot start", {{"error", started.error}});
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    // Signals only set a flag; the main thread notices it and stops the server outside the handler.
    while (!stopRequested) {
        struct timespec ts {0, 50'000'000};
        nanosleep(&ts, nullptr);
    }
    server.log().Info("stopping");
    server.Stop();
    return 0;
}
