#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

class World;

/// The running program as the game sees it: version, frame rate, quit, focus, clipboard, links.
class Application {
public:
    explicit Application(World& world) : world_(world) {}

    /// Version of this build, dotted digits such as "1.0.3" (or the one OverrideVersion set).
    static const char* version();
    /// Replaces the version for this process, before any World starts (one build plays as two versions in tests).
    static void OverrideVersion(std::string version);
    int targetFrameRate() const;
    void SetTargetFrameRate(int fps);
    /// Asks the main loop to stop after this frame.
    void Quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }
    bool isFocused() const;
    bool headless = true;            ///< no window (tests, bots, --headless)
    std::string dataPath;            ///< the installation's data folder ("" = none)

    /// System clipboard text; the headless clipboard keeps text inside the process.
    std::string clipboard() const;
    void SetClipboard(const std::string& text);
    void SetClipboardBackend(std::function<std::string()> get, std::function<void(const std::string&)> set);

    /// Opens an http(s) address in the system browser (started without a shell). Anything else is refused
    /// with an error log and a failed Result. A headless run only logs the address.
    Result<void> OpenURL(std::string_view url);
    /// Replaces how addresses are opened (tests, headless runs).
    void SetUrlOpener(std::function<Result<void>(const std::string&)> opener) { opener_ = std::move(opener); }
    /// Whether url is an http or https address we are willing to hand to a browser.
    static bool IsOpenableUrl(std::string_view url);

private:
    World& world_;
    bool quitRequested_ = false;
    std::string localClipboard_;
    std::function<std::string()> clipGet_;
    std::function<void(const std::string&)> clipSet_;
    std::function<Result<void>(const std::string&)> opener_;
};

}  // namespace engine
