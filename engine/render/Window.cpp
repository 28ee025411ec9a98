/*
 * Opens an SDL window with an OpenGL context and owns both until destruction. Open brings up the
 * video subsystem, insists on a driver that shows something, sets the context attributes, and then
 * creates the window and the context in that order. Until the Window object exists, each failure
 * path undoes the earlier steps by hand; afterwards the destructor does it. The remaining methods
 * query or drive that window, while the display checks and the message box work without one.
 */
#include "engine/render/Window.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace engine {

bool Window::DisplayAvailable() {
    // Looks at the environment alone and makes no connection, so a true result does not promise
    // that the display accepts one. A variable set to empty text counts as unset.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

bool Window::IsRealVideoDriver(std::string_view driver) {
    return !driver.empty() && driver != "offscreen" && driver != "dummy" && driver != "evdev";
}

bool Window::ShowMessage(const std::string& title, const std::string& text) {
    if (!DisplayAvailable()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), text.c_str(), nullptr) == 0;
}

int Window::refreshRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    // The mode is read only after both calls succeed, since a failed query leaves it unset.
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
}

Result<std::unique_ptr<Window>> Window::Open(const WindowOptions& options) {
    using R = Result<std::unique_ptr<Window>>;
    // Touches arrive as touches only; the UI treats the mouse as one more pointer itself.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // SDL holds the screensaver off by default; this hint lets it run.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display SDL falls back to drivers that show nothing; a window there would be invisible. A display
    // that is there but refused one connection (seen when windows open and close quickly) is asked again.
    std::string driver;
    for (int attempt = 0;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return Error(std::string("cannot start the video system: ") + SDL_GetError());
        driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (IsRealVideoDriver(driver)) break;
        // Balances the init above, so the next attempt chooses a driver afresh and a failed Open
        // leaves nothing running.
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (!DisplayAvailable() || attempt >= 4)
            return Error("no display to show the window on (video driver \"" + (driver.empty() ? std::string("none") : driver) + "\")");
        // The waits double: 50, 100, 200 and 400 ms, so a display that keeps refusing costs 750 ms
        // of sleep over five attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
    }
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    if (options.gles) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    SDL_Window* sdlWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                             options.width, options.height, flags);
    if (!sdlWindow) {
        // Copied before the cleanup, whose own SDL calls could replace the error text.
        std::string error = std::string("cannot open the window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return Error(error);
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
    if (!context) {
        std::string error = std::string(options.gles ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(sdlWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return Error(error);
    }
    // The game is laid out for landscape; below this the controls would overlap.
    if (options.resizable) SDL_SetWindowMinimumSize(sdlWindow, 640, 360);
    // The constructor is private, which rules out make_unique. Once the handles below are stored,
    // the destructor releases them.
    std::unique_ptr<Window> w(new Window());
    w->window_ = sdlWindow;
    w->context_ = context;
    w->gles_ = options.gles;
    SDL_GL_MakeCurrent(sdlWindow, context);
    // The swap interval applies to the current context, hence after MakeCurrent. A refusal is
    // ignored and the window still opens.
    w->SetVsync(options.vsync);
    return R(std::move(w));
}

Window::~Window() {
    // The context goes before its window, and the video subsystem last, because both depend on it.
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

bool Window::SetVsync(bool on) { return SDL_GL_SetSwapInterval(on ? 1 : 0) == 0; }

void Window::Swap() { SDL_GL_SwapWindow(window_); }

}  // namespace engine
