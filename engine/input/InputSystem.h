#pragma once
#include "engine/core/WorldSystem.h"

namespace engine {

class World;

// Feeds a World's input each frame before OnFrame: from the SDL window's events (keys, mouse, touches, text,
// focus, resize, quit) when `fromWindow`, or only from what tests inject. Per-frame parts (key downs,
// deltas, ended touches) are cleared at the end of the frame, so input injected between frames is seen by the
// next frame in full.
class InputSystem : public WorldSystem {
public:
    explicit InputSystem(bool fromWindow) : fromWindow_(fromWindow) {}
    int order() const override { return 0; }
    void OnAttach(World& world) override;
    void OnInput() override;
    void OnEndOfFrame() override;
    /// Starts or stops reading the SDL window's events.
    void SetFromWindow(bool fromWindow);

private:
    void PollWindowEvents();
    World* world_ = nullptr;
    bool fromWindow_;
};

}  // namespace engine
