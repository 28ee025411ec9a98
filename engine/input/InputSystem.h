#pragma once
#include "engine/core/WorldSystem.h"

#include <cstdint>
#include <map>

union SDL_Event;

namespace engine {

class World;

// Feeds a World's input each frame before OnFrame: from the SDL window's events (keys, mouse, touches, text, focus,
// minimise and restore, the app's background and foreground, resize, quit) when `fromWindow`, or only from what
// tests inject. With a window it also turns SDL's text input (on a phone, the on-screen keyboard) on while a text
// field has the keyboard and off otherwise. Per-frame parts (key downs, deltas, ended touches) are cleared at the end
// of the frame, so input injected between frames is seen by the next frame in full.
class InputSystem : public WorldSystem {
public:
    explicit InputSystem(bool fromWindow) : fromWindow_(fromWindow) {}
    int order() const override { return 0; }
    void OnAttach(World& world) override;
    void OnInput() override;
    void OnEndOfFrame() override;
    /// Starts or stops reading the SDL window's events.
    void SetFromWindow(bool fromWindow);
    /// One window or app event, as the window's queue delivers it (tests feed events here without a window).
    /// A minimised or hidden window and an app entering the background pause the World; restored, shown or back in
    /// the foreground, it resumes. Pausing lets go of every key, button and finger (their ups may never come).
    void HandleEvent(const SDL_Event& e);

private:
    void PollWindowEvents();
    int FingerId(int64_t sdlFinger, bool create);
    World* world_ = nullptr;
    bool fromWindow_;
    std::map<int64_t, int> fingerIds_;   // SDL's finger ids → small ids like a phone's
    int textInput_ = -1;                 // whether SDL's text input (a phone's on-screen keyboard) is on; -1 unknown
};

}  // namespace engine
