#pragma once
#include <string>

#include "engine/core/Result.h"

namespace engine::services {

// The embedded default: when nothing answers at a loopback services address, the game runs the same services
// inside its own process there (relay on the next port), so a second game window on this machine finds the first
// one's rooms. Blocking; call once at start-up, before the first World signs in.
class LocalServices {
public:
    /// True: started here; false: something already answers; an error for an address not on this machine
    static Result<bool> Ensure(const std::string& url, const std::string& dataDir);
    /// True when url is a plain http loopback address with a port, the only kind Ensure serves (no traffic)
    static bool ServedHere(const std::string& url);
    /// True when services answer at url within timeoutSeconds
    static bool Answers(const std::string& url, double timeoutSeconds = 0.5);
    /// Stops services started by Ensure (the process end does it too)
    static void Stop();
};

/// LocalServices::Ensure under the name the game's start-up calls
inline Result<bool> EnsureLocalServices(const std::string& url, const std::string& dataDir) {
    return LocalServices::Ensure(url, dataDir);
}

}  // namespace engine::services
