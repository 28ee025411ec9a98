#pragma once
#include "engine/core/Math.h"
#include "engine/input/KeyCode.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {

class World;

/// One step of typing, in the order the keyboard gave them: a piece of typed text, or a key that went down
/// (repeats included). A text field replays them in order, so "ab", Backspace, "c" within one frame edits to "ac".
struct TextEdit {
    int key = 0;        ///< the key pressed; 0 for typed text
    std::string text;   ///< the text typed (UTF-8), when key is 0
};

/// Phase of a touch or pointer in the current frame.
enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

/// One finger on the screen (or the mouse, id −1, while a button is held). Positions are in pixels with the
/// origin at the bottom-left of the screen (y up).
struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;   ///< movement since the last frame (pixels)
    TouchPhase phase = TouchPhase::Began;
};

// The input state of one World: keys, the mouse, touches and the screen size. The backend (SDL, or a test)
// feeds it between frames; reading functions see one consistent frame. Static helpers read the World
// running now, so game code writes `engine::Input::GetKey(buttonPress)`.
class InputState {
public:
    static constexpr int MouseId = -1;   ///< pointer id of the mouse

    // --- reading ---
    // Key reads for key bindings (riding controls, mirrored buttons, shortcuts): while a text field has the
    // keyboard every key belongs to it, so these see none. The text field itself reads the Raw ones.
    bool GetKey(int key) const { return !keysTakenByText_ && GetKeyRaw(key); }
    bool GetKeyDown(int key) const { return !keysTakenByText_ && GetKeyDownRaw(key); }
    bool GetKeyUp(int key) const { return !keysTakenByText_ && GetKeyUpRaw(key); }
    /// The keys as the keyboard has them, text focus or not (for the UI's text fields).
    bool GetKeyRaw(int key) const { return held_.count(key) != 0; }
    bool GetKeyDownRaw(int key) const { return down_.count(key) != 0; }
    bool GetKeyUpRaw(int key) const { return up_.count(key) != 0; }
    /// How often the key went down this frame, the keyboard's repeats while held included (text editing steps
    /// once per press, however many fall into one frame).
    int GetKeyPressesRaw(int key) const {
        auto it = presses_.find(key);
        return it == presses_.end() ? 0 : it->second;
    }
    /// True while a text field has the keyboard (set by the UI each frame, before anything reads keys).
    bool keysTakenByText() const { return keysTakenByText_; }
    bool GetMouseButton(int button) const { return button >= 0 && button < 3 && mouseButtons_[button]; }
    bool GetMouseButtonDown(int button) const { return button >= 0 && button < 3 && mouseDown_[button]; }
    bool GetMouseButtonUp(int button) const { return button >= 0 && button < 3 && mouseUp_[button]; }
    Vector2 mousePosition() const { return mouse_; }
    /// Wheel movement this frame (positive = away from the player).
    float mouseScroll() const { return scroll_; }
    /// "Mouse X" / "Mouse Y": pointer movement this frame while dragging on the world (not on the UI), in
    /// tenths of a pixel as look axes expect; "Horizontal" / "Vertical": arrow keys or A/D, W/S as −1..1.
    /// Unknown names read 0.
    float GetAxisRaw(std::string_view name) const;
    float GetAxis(std::string_view name) const { return GetAxisRaw(name); }
    /// Fingers on the screen (the mouse is not among them).
    const std::vector<Touch>& touches() const { return touches_; }
    int touchCount() const { return int(touches_.size()); }
    Touch GetTouch(int index) const { return index >= 0 && index < touchCount() ? touches_[size_t(index)] : Touch{}; }
    /// Every pointer this frame: the fingers, then the mouse (id −1) while its left button is held or released.
    const std::vector<Touch>& pointers() const { return pointers_; }
    /// Text typed this frame (UTF-8).
    const std::string& inputString() const { return text_; }
    /// This frame's typed text and key presses in the order they came (for the UI's text fields).
    const std::vector<TextEdit>& textEdits() const { return edits_; }
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }

    // --- feeding (backends and tests) ---
    void SetKey(int key, bool held);
    /// The keyboard repeats a held key (counts as one more press; the key stays held).
    void RepeatKey(int key) {
        if (!held_.count(key)) return;
        ++presses_[key];
        edits_.push_back(TextEdit{key, {}});
    }
    void SetMouseButton(int button, bool held);
    void MoveMouse(Vector2 position);
    void Scroll(float amount) { scroll_ += amount; }
    void TouchDown(int fingerId, Vector2 position);
    void TouchMove(int fingerId, Vector2 position);
    void TouchUp(int fingerId, Vector2 position);
    void AddText(std::string_view utf8) {
        text_ += utf8;
        if (utf8.empty()) return;
        if (edits_.empty() || edits_.back().key != 0) edits_.push_back(TextEdit{});
        edits_.back().text += utf8;
    }
    void SetScreenSize(int width, int height) { width_ = width; height_ = height; }
    /// The UI says whether a text field has the keyboard this frame; it stays so until the UI says otherwise,
    /// so physics steps at the start of the next frame read the same.
    void SetKeysTakenByText(bool taken) { keysTakenByText_ = taken; }
    /// Whether the pointer with this id started on a UI element (set by the UI; its drags are not look input).
    void SetPointerOverUi(int pointerId, bool overUi);
    /// Lets go of every key, mouse button and finger at once, without clicks (the app went to the background and
    /// their ups may never come).
    void ReleaseAll();
    /// Clears the per-frame parts (downs, ups, deltas, ended touches, text); called at the end of each frame.
    void EndFrame();

private:
    Touch* FindTouch(int id);
    void RebuildPointers();

    std::unordered_set<int> held_, down_, up_;
    std::unordered_map<int, int> presses_;
    bool mouseButtons_[3] = {}, mouseDown_[3] = {}, mouseUp_[3] = {};
    Vector2 mouse_, mouseDelta_;
    float scroll_ = 0;
    std::vector<Touch> touches_;
    std::vector<Touch> pointers_;
    Touch mousePointer_;
    bool mousePointerLive_ = false;
    std::unordered_set<int> overUi_;
    std::string text_;
    std::vector<TextEdit> edits_;
    bool keysTakenByText_ = false;
    int width_ = 1280, height_ = 720;
};

// Static access for game code: the input of the World running now.
class Input {
public:
    static InputState& Of(World& world);
    static InputState& current();
    static bool GetKey(int key) { return current().GetKey(key); }
    static bool GetKeyDown(int key) { return current().GetKeyDown(key); }
    static bool GetKeyUp(int key) { return current().GetKeyUp(key); }
    static bool GetMouseButton(int b) { return current().GetMouseButton(b); }
    static float GetAxisRaw(std::string_view name) { return current().GetAxisRaw(name); }
    static float GetAxis(std::string_view name) { return current().GetAxis(name); }
    static Vector2 mousePosition() { return current().mousePosition(); }
    static int touchCount() { return current().touchCount(); }
    static Touch GetTouch(int index) { return current().GetTouch(index); }
    static int screenWidth() { return current().screenWidth(); }
    static int screenHeight() { return current().screenHeight(); }
};

}  // namespace engine
