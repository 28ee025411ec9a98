/*
 * Turns SDL events into calls on the World's InputState, translating key codes, coordinates and
 * finger ids on the way. OnInput first switches SDL's text input to match the text focus, then
 * drains the queue through HandleEvent; OnEndOfFrame clears what belonged to that frame.
 * HandleEvent also drives the World's pause and focus, and drops key, text, button and finger
 * events that arrive while it is paused. The finger map must be emptied whenever the touches it
 * names are released.
 */
#include "engine/input/InputSystem.h"

#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

#include <SDL.h>


namespace engine {

namespace {

// Returns 0 for a key without a code, which HandleEvent then drops. SDL gives printable keys their
// ASCII value, so they pass straight through with capitals folded: 'A' (65) becomes 97,
// KeyCode::A. 127 stays out of that range and is matched as Delete below.
int MapKey(SDL_Keycode k) {
    if (k >= 32 && k < 127) return (k >= 'A' && k <= 'Z') ? k - 'A' + 'a' : int(k);
    switch (k) {
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_RETURN: case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_ESCAPE: return KeyCode::Escape;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_INSERT: return KeyCode::Insert;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_PAGEUP: return KeyCode::PageUp;
        case SDLK_PAGEDOWN: return KeyCode::PageDown;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_LALT: return KeyCode::LeftAlt;
        case SDLK_RALT: return KeyCode::RightAlt;
        default: break;
    }
    // Both sides number F1 to F12 without gaps, so the offset carries over: F5 is 282 + 4 = 286.
    if (k >= SDLK_F1 && k <= SDLK_F12) return KeyCode::F1 + int(k - SDLK_F1);
    return 0;
}

}  // namespace

void InputSystem::OnAttach(World& world) {
    world_ = &world;
    SetFromWindow(fromWindow_);
}

void InputSystem::SetFromWindow(bool fromWindow) {
    fromWindow_ = fromWindow;
    if (world_ && fromWindow_) {
        World& world = *world_;
        world.app().SetClipboardBackend(
            [] {
                // SDL's buffer must be released with SDL_free, so the text is copied first; null
                // becomes an empty string.
                char* text = SDL_GetClipboardText();
                std::string s = text ? text : "";
                SDL_free(text);
                return s;
            },
            [](const std::string& s) { SDL_SetClipboardText(s.c_str()); });
    }
}

void InputSystem::OnInput() {
    if (!fromWindow_) return;
    // The UI said last frame whether a text field has the keyboard: a phone shows its keyboard for exactly that long.
    const int wanted = Input::Of(*world_).keysTakenByText() ? 1 : 0;
    // textInput_ starts at -1, which equals neither 0 nor 1, so the first pass sets SDL's state
    // whatever it was; later passes call SDL only on a change.
    if (wanted != textInput_) {
        if (wanted) SDL_StartTextInput();
        else SDL_StopTextInput();
        textInput_ = wanted;
    }
    PollWindowEvents();
}

void InputSystem::OnEndOfFrame() { Input::Of(*world_).EndFrame(); }

// With create false an unknown finger yields -2, distinct from the mouse's -1, and the caller
// ignores the event. Ids are reused: with 0 and 1 down, lifting 0 gives the next finger 0 while
// the other keeps 1.
int InputSystem::FingerId(int64_t sdlFinger, bool create) {
    auto it = fingerIds_.find(sdlFinger);
    if (it != fingerIds_.end()) return it->second;
    if (!create) return -2;
    // The smallest id no finger holds, so ids stay small and stable like a phone's.
    int id = 0;
    auto taken = [&](int candidate) {
        for (auto& [k, v] : fingerIds_)
            if (v == candidate) return true;
        return false;
    };
    while (taken(id)) ++id;
    fingerIds_[sdlFinger] = id;
    return id;
}

void InputSystem::PollWindowEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
}

void InputSystem::HandleEvent(const SDL_Event& e) {
    InputState& in = Input::Of(*world_);
    // Window points → drawable pixels with the origin at the bottom-left.
    auto toPixels = [&](SDL_Window* w, float x, float y) {
        int pw = 0, ph = 0, dw = 0, dh = 0;
        if (w) {
            SDL_GetWindowSize(w, &pw, &ph);
            SDL_GL_GetDrawableSize(w, &dw, &dh);
        } else {
            dh = in.screenHeight();
        }
        // A window of 400x300 points with 800x600 pixels scales by 2, so point (100, 50) becomes
        // (200, 600 - 100) = (200, 500). An unknown size scales by 1 instead of dividing by zero.
        const float sx = pw > 0 ? float(dw) / float(pw) : 1.0f, sy = ph > 0 ? float(dh) / float(ph) : 1.0f;
        return Vector2{x * sx, float(dh) - y * sy};
    };
    auto pause = [&](bool paused) {
        // Several events can report the same pause, so only the step from running to paused
        // releases input. Clearing the ids as well means a late motion or up from an old finger
        // finds no id and is ignored.
        if (paused && !world_->paused()) {
            in.ReleaseAll();
            fingerIds_.clear();
        }
        world_->SetPaused(paused);
    };
    switch (e.type) {
        case SDL_QUIT: world_->app().Quit(); break;
        // A phone's app sent to the background and back (SDL's Android and iOS activities send these).
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND: pause(true); break;
        case SDL_APP_DIDENTERFOREGROUND: pause(false); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (world_->paused()) break;
            if (int k = MapKey(e.key.keysym.sym)) {
                // A repeat must not register as a fresh key down. RepeatKey ignores keys that are
                // not held, such as one still pressed since before a pause.
                if (e.type == SDL_KEYDOWN && e.key.repeat) in.RepeatKey(k);
                else in.SetKey(k, e.type == SDL_KEYDOWN);
            }
            break;
        case SDL_TEXTINPUT:
            if (!world_->paused()) in.AddText(e.text.text);
            break;
        case SDL_MOUSEMOTION:
            // SDL can report a finger as a mouse too; skipping that copy keeps one finger from
            // acting as two pointers.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            in.MoveMouse(toPixels(SDL_GetWindowFromID(e.motion.windowID), float(e.motion.x), float(e.motion.y)));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID || world_->paused()) break;
            in.MoveMouse(toPixels(SDL_GetWindowFromID(e.button.windowID), float(e.button.x), float(e.button.y)));
            const int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
            in.SetMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        }
        case SDL_MOUSEWHEEL: in.Scroll(float(e.wheel.y)); break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (world_->paused()) break;
            SDL_Window* w = SDL_GetWindowFromID(e.tfinger.windowID);
            if (!w) w = SDL_GL_GetCurrentWindow();
            int pw = in.screenWidth(), ph = in.screenHeight();
            if (w) SDL_GetWindowSize(w, &pw, &ph);
            // SDL gives finger positions as fractions of the window, so they become points first:
            // (0.5, 0.25) of 400x300 is (200, 75), which at 800x600 pixels ends as (400, 450).
            const Vector2 p = toPixels(w, e.tfinger.x * float(pw), e.tfinger.y * float(ph));
            const int id = FingerId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (id < 0) break;
            if (e.type == SDL_FINGERDOWN) in.TouchDown(id, p);
            else if (e.type == SDL_FINGERMOTION) in.TouchMove(id, p);
            else {
                in.TouchUp(id, p);
                fingerIds_.erase(e.tfinger.fingerId);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED: {
                    // A window that gets the keyboard is in front again, whatever the window manager said before.
                    const bool wasPaused = world_->paused();
                    pause(false);
                    // After a pause, focus is set here only if resuming did not already restore
                    // it, so wasPaused has to be read before pause(false).
                    if (!wasPaused || !world_->focused()) world_->SetFocus(true);
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_LOST: world_->SetFocus(false); break;
                // Minimised or hidden is the background, as a phone's home button is (pausing takes the focus).
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN: pause(true); break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: pause(false); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int dw = 0, dh = 0;
                    SDL_GL_GetDrawableSize(SDL_GetWindowFromID(e.window.windowID), &dw, &dh);
                    // Stored in drawable pixels, the unit toPixels produces. An empty size is
                    // ignored and the last one stays.
                    if (dw > 0 && dh > 0) in.SetScreenSize(dw, dh);
                    break;
                }
                default: break;
            }
            break;
        default: break;
    }
}

}  // namespace engine
