#pragma once
#include "engine/core/Math.h"

namespace engine {

/// One pointer's event: which finger (the mouse is −1), where (screen pixels, origin bottom-left), how far it
/// moved since the last event, and where it went down.
struct PointerEvent {
    int pointerId = 0;
    Vector2 position;
    Vector2 delta;
    Vector2 pressPosition;
};

// Mix into a component on a UI object to receive that object's pointer events. Every pointer is tracked on its
// own, so two fingers can hold two buttons; a pointer's up and click go to the object it went down on.
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void OnPointerDown(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    /// Up over the same object it went down on, without having scrolled.
    virtual void OnPointerClick(const PointerEvent&) {}
    /// Movement while held. Return false to let a scroll view around the object scroll instead.
    virtual bool OnDrag(const PointerEvent&) { return false; }
    /// True while the control is held (by a pointer or its mirrored key): the object's image is drawn pressed.
    virtual bool isHeld() const { return false; }
};

}  // namespace engine
