#pragma once
#include "engine/core/Result.h"

#include <memory>
#include <string>
#include <string_view>

struct SDL_Window;

namespace engine {

/// How the game window opens.
struct WindowOptions {
    std::string title = "Roda Livre";
    int width = 1280;        ///< client size in screen points
    int height = 720;
    bool vsync = true;       ///< wait for the display between frames
    bool resizable = true;
    bool hidden = false;     ///< open without showing (tests)
    bool gles = false;       ///< ask for OpenGL ES 3.0 instead of desktop OpenGL 3.3 core
};

// The SDL window and its OpenGL context. One per process; closing it ends the video subsystem.
class Window {
public:
    /// Opens the window and makes its context current; an error says why (no display, no GL 3.3).
    static Result<std::unique_ptr<Window>> Open(const WindowOptions& options);
    /// True when a display can be reached at all (for tests that need one).
    static bool DisplayAvailable();
    /// False for SDL's video drivers that show nothing ("offscreen", "dummy", none at all).
    static bool IsRealVideoDriver(std::string_view driver);
    /// Shows a message in a box of its own and waits until the player closes it (before or without a game
    /// window). False when no box could be shown (no display).
    static bool ShowMessage(const std::string& title, const std::string& text);
    /// Refresh rate of the display the window is on, Hz (0 when unknown).
    int refreshRate() const;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* handle() const { return window_; }
    void* glContext() const { return context_; }
    bool isGles() const { return gles_; }
    /// Drawable size in pixels (may differ from points on high-density screens).
    int drawableWidth() const;
    int drawableHeight() const;
    /// Switches waiting for the display on or off; returns whether the driver accepted.
    bool SetVsync(bool on);
    void Swap();

private:
    Window() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool gles_ = false;
};

}  // namespace engine
