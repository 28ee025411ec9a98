/*
 * Gives the game process-level services, taking frame rate, focus and the log from its World.
 * Clipboard calls go to an installed backend or else to a string kept here. A link is checked
 * first, then handed to the installed opener, only logged in a headless run, or passed to
 * xdg-open.
 */
#include "engine/core/Application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "engine/core/World.h"

#ifndef RL_VERSION
#define RL_VERSION "0.0.0"
#endif

extern char** environ;

namespace engine {

namespace {
std::string& VersionOverride() {
    static std::string v;
    return v;
}
}  // namespace

// While an override is set the pointer leads into its string, so it must not be kept across
// OverrideVersion. An empty override brings RL_VERSION back.
const char* Application::version() { return VersionOverride().empty() ? RL_VERSION : VersionOverride().c_str(); }
void Application::OverrideVersion(std::string version) { VersionOverride() = std::move(version); }

int Application::targetFrameRate() const { return world_.time().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { world_.time().targetFrameRate = fps; }
bool Application::isFocused() const { return world_.focused(); }

std::string Application::clipboard() const { return clipGet_ ? clipGet_() : localClipboard_; }

void Application::SetClipboard(const std::string& text) {
    if (clipSet_)
        clipSet_(text);
    else
        localClipboard_ = text;
}

// Reading and writing each test their own callback, so installing just one would split the
// clipboard between the backend and localClipboard_.
void Application::SetClipboardBackend(std::function<std::string()> get, std::function<void(const std::string&)> set) {
    clipGet_ = std::move(get);
    clipSet_ = std::move(set);
}

bool Application::IsOpenableUrl(std::string_view url) {
    auto startsWith = [&](std::string_view p) {
        if (url.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    size_t rest;
    if (startsWith("https://")) rest = 8;
    else if (startsWith("http://")) rest = 7;
    else return false;
    if (url.size() <= rest || url.size() > 2048) return false;
    // A host must follow; no spaces or control characters anywhere (they would change the meaning).
    if (url[rest] == '/' || url[rest] == '?' || url[rest] == '#') return false;
    // As unsigned values, UTF-8 bytes above 0x7f pass; as negative chars they would fail the first
    // test.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

Result<void> Application::OpenURL(std::string_view url) {
    std::string u(url);
    if (!IsOpenableUrl(u)) {
        std::string e = "Refused to open \"" + u + "\": only http and https addresses are opened";
        world_.log().Error(e);
        return Error(e);
    }
    // Tested before headless, so an installed opener is used in headless runs as well.
    if (opener_) {
        Result<void> r = opener_(u);
        if (!r.ok()) world_.log().Error("Could not open " + u + ": " + r.error);
        return r;
    }
    if (headless) {
        // Tests, bots and servers never start a browser.
        world_.log().Info("Headless run: not opening " + u);
        return Ok();
    }
    // The browser is started directly (no shell), with the address as a single argument.
    const char* argv[] = {"xdg-open", u.c_str(), nullptr};
    pid_t pid = 0;
    // The call returns its error number instead of setting errno. Success means that xdg-open was
    // started, not that a page opened.
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        std::string e = "Could not open " + u + ": " + std::strerror(rc);
        world_.log().Error(e);
        return Error(e);
    }
    // Reap it in the background so no zombie remains.
    world_.workers().Run([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    world_.log().Info("Opened " + u);
    return Ok();
}

}  // namespace engine
