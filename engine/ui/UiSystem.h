#pragma once
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorldSystem.h"
#include "engine/ui/RectTransform.h"

#include <map>
#include <vector>

struct ImDrawList;

namespace engine {

class Button;
class Canvas;
class Dropdown;
class InputField;
class InputState;
class ScrollView;
class Widget;
struct PointerEvent;
struct Touch;

// The retained UI of a World. Each frame, after input and before OnFrame, it lays out every canvas, then turns
// each pointer (every finger and the mouse, tracked separately) into down / drag / up / click events on the
// UI objects under them, feeds typed text to the focused text input and mirrored keys to buttons. It draws the
// canvases over the 3-D scene through the render system's overlay.
class UiSystem : public WorldSystem {
public:
    int order() const override { return 10; }
    void OnAttach(World& world) override;
    void OnInput() override;
    static UiSystem* Of(World& world);

    /// Recomputes every rectangle (done each frame; call it after building UI in a test).
    void Layout();
    /// The UI object that would receive a pointer at p (screen pixels, bottom-left origin), or null.
    SceneObject* TargetAt(Vector2 p);
    /// Whether any UI element is under p.
    bool IsOverUi(Vector2 p);
    /// The text input being typed into, or null.
    InputField* focusedField() const;
    /// Draws the canvases (called by the render system's overlay).
    void Draw(ImDrawList& drawList);

private:
    struct Entry {
        Widget* widget;
        Rect clip;
        float scale;
    };
    struct Press {
        Ref<SceneObject> target;
        Vector2 pressPosition, lastPosition;
        bool scrolling = false;
        Ref<ScrollView> scroll;
        Ref<Dropdown> list;        // pressed on an open dropdown's list
    };

    void LayoutChildren(Transform& parent, const Rect& parentRect, const Rect& clip, float scale);
    Widget* HitAt(Vector2 p);
    SceneObject* HandlerObject(Widget* hit);
    ScrollView* ScrollAround(SceneObject* from);
    void Down(const Touch& t);
    void Move(const Touch& t, Press& press);
    void Up(const Touch& t, Press& press);
    template <class F>
    void ForHandlers(SceneObject* obj, F f);
    void Screen(float& w, float& h);

    World* world_ = nullptr;
    std::vector<Entry> entries_;
    std::vector<Button*> buttons_;
    std::map<int, Press> presses_;
    Ref<InputField> focused_;
    Ref<Dropdown> open_;
    int overlayId_ = 0;
};

}  // namespace engine
