/*
 * Turns key, mouse and touch events into state that game code polls, with one InputState per
 * World. Event methods update both lasting state (held keys, buttons, live pointers) and records
 * of the current frame (presses, releases, deltas). EndFrame clears those records and keeps what
 * is still held, so it has to run after the frame's readers. Touches and the mouse's button 0
 * press are merged into pointers_, a copy rebuilt after every change to either source.
 */
#include "engine/input/Input.h"

#include "engine/core/World.h"
#include "engine/core/WorldLocal.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

namespace {
WorldLocal<InputState> perWorld;
constexpr float LookUnitsPerPixel = 0.1f;
}  // namespace

InputState& Input::Of(World& world) { return perWorld.get(world); }

InputState& Input::current() { return perWorld.get(); }

// An unknown axis name reads as 0. Mouse axes are scaled pixel deltas, not limited to -1..1: a 30
// pixel drag gives 30 * 0.1 = 3.
float InputState::GetAxisRaw(std::string_view name) const {
    if (name == "Mouse X" || name == "Mouse Y") {
        Vector2 d;
        // Buttons 1 and 2 turn the view even over the UI; button 0 does so only when its pointer
        // is not marked as over it. Without such a button, the first touch off the UI is used
        // alone, so a second finger adds nothing.
        const bool mouseLook = mouseButtons_[1] || mouseButtons_[2] || (mouseButtons_[0] && !overUi_.count(MouseId));
        if (mouseLook) d = mouseDelta_;
        else
            for (const Touch& t : touches_)
                if (!overUi_.count(t.fingerId)) {
                    d = t.deltaPosition;
                    break;
                }
        return (name == "Mouse X" ? d.x : d.y) * LookUnitsPerPixel;
    }
    // Opposite keys cancel out (D and A: 1 - 1 = 0), while two keys for the same side still count
    // as 1.
    if (name == "Horizontal")
        return float((GetKey(KeyCode::RightArrow) || GetKey(KeyCode::D)) - (GetKey(KeyCode::LeftArrow) || GetKey(KeyCode::A)));
    if (name == "Vertical")
        return float((GetKey(KeyCode::UpArrow) || GetKey(KeyCode::W)) - (GetKey(KeyCode::DownArrow) || GetKey(KeyCode::S)));
    if (name == "Mouse ScrollWheel") return scroll_;
    return 0;
}

void InputState::SetKey(int key, bool held) {
    if (held) {
        // insert reports false for a key already held, so repeated down events add no press. Down,
        // up, down within one frame counts 2 in presses_.
        if (held_.insert(key).second) {
            down_.insert(key);
            ++presses_[key];
            edits_.push_back(TextEdit{key, {}});
        }
    } else if (held_.erase(key)) {
        up_.insert(key);
    }
}

void InputState::SetMouseButton(int button, bool held) {
    if (button < 0 || button >= 3 || mouseButtons_[button] == held) return;
    mouseButtons_[button] = held;
    (held ? mouseDown_ : mouseUp_)[button] = true;
    if (button == 0) {
        if (held) {
            mousePointer_ = Touch{MouseId, mouse_, {0, 0}, TouchPhase::Began};
            mousePointerLive_ = true;
        } else if (mousePointerLive_) {
            // The ended pointer stays listed until EndFrame, so readers get to see the release.
            mousePointer_.phase = TouchPhase::Ended;
        }
        RebuildPointers();
    }
}

void InputState::MoveMouse(Vector2 position) {
    mouseDelta_ += position - mouse_;
    mouse_ = position;
    if (mousePointerLive_ && mousePointer_.phase != TouchPhase::Ended) {
        mousePointer_.deltaPosition += position - mousePointer_.position;
        mousePointer_.position = position;
        // Began outranks Moved, so a press that also moves in its first frame is still seen as a
        // press.
        if (mousePointer_.phase != TouchPhase::Began) mousePointer_.phase = TouchPhase::Moved;
        RebuildPointers();
    }
}

Touch* InputState::FindTouch(int id) {
    for (Touch& t : touches_)
        if (t.fingerId == id) return &t;
    return nullptr;
}

void InputState::TouchDown(int id, Vector2 position) {
    if (Touch* t = FindTouch(id)) {
        // A finger id reused before its end was seen: treat it as a fresh touch.
        *t = Touch{id, position, {0, 0}, TouchPhase::Began};
    } else {
        touches_.push_back(Touch{id, position, {0, 0}, TouchPhase::Began});
    }
    RebuildPointers();
}

void InputState::TouchMove(int id, Vector2 position) {
    Touch* t = FindTouch(id);
    // A finger that has lifted ignores late moves, which would otherwise turn Ended back into
    // Moved.
    if (!t || t->phase == TouchPhase::Ended) return;
    t->deltaPosition += position - t->position;
    t->position = position;
    if (t->phase != TouchPhase::Began) t->phase = TouchPhase::Moved;
    RebuildPointers();
}

void InputState::TouchUp(int id, Vector2 position) {
    Touch* t = FindTouch(id);
    if (!t) return;
    t->deltaPosition += position - t->position;
    t->position = position;
    t->phase = TouchPhase::Ended;
    RebuildPointers();
}

void InputState::SetPointerOverUi(int pointerId, bool overUi) {
    if (overUi) overUi_.insert(pointerId);
    else overUi_.erase(pointerId);
}

void InputState::RebuildPointers() {
    pointers_ = touches_;
    if (mousePointerLive_) pointers_.push_back(mousePointer_);
}

void InputState::ReleaseAll() {
    for (int key : held_) up_.insert(key);
    held_.clear();
    for (int b = 0; b < 3; ++b)
        if (mouseButtons_[b]) {
            mouseButtons_[b] = false;
            mouseUp_[b] = true;
        }
    // Pointers vanish rather than end: the UI lets go of what they held and clicks nothing.
    mousePointerLive_ = false;
    touches_.clear();
    RebuildPointers();
}

void InputState::EndFrame() {
    presses_.clear();
    down_.clear();
    up_.clear();
    for (bool& b : mouseDown_) b = false;
    for (bool& b : mouseUp_) b = false;
    mouseDelta_ = {0, 0};
    scroll_ = 0;
    text_.clear();
    edits_.clear();
    // The UI marks go before the touches are erased, since the ids come from that list; a reused
    // finger id then starts unmarked.
    for (const Touch& t : touches_)
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) overUi_.erase(t.fingerId);
    std::erase_if(touches_, [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
    for (Touch& t : touches_) {
        t.deltaPosition = {0, 0};
        t.phase = TouchPhase::Stationary;
    }
    if (mousePointerLive_) {
        if (mousePointer_.phase == TouchPhase::Ended) {
            mousePointerLive_ = false;
            overUi_.erase(MouseId);
        } else {
            mousePointer_.deltaPosition = {0, 0};
            mousePointer_.phase = TouchPhase::Stationary;
        }
    }
    RebuildPointers();
}

}  // namespace engine
