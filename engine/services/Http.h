// The HTTP client library, with the one thing every caller of it in the game needs. The library on this system is
// prebuilt to send without MSG_NOSIGNAL, so a server closing its end between the library's liveness check and its
// next write raises SIGPIPE, whose default ends the whole process. Each exchange holds the signal back on its own
// thread and drops any it raised: the write then fails with EPIPE and the call reports the error.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <httplib.h>

namespace engine::services {

class SigpipeHeldBack {
public:
    SigpipeHeldBack() { pthread_sigmask(SIG_BLOCK, &Pipe(), &before_); }
    ~SigpipeHeldBack() {
        // A SIGPIPE raised by this thread's writes is pending on the thread; take it before the mask comes off.
        timespec now{};
        while (sigtimedwait(&Pipe(), nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

private:
    static const sigset_t& Pipe() {
        static const sigset_t set = [] {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGPIPE);
            return s;
        }();
        return set;
    }
    sigset_t before_{};
};

}  // namespace engine::services
