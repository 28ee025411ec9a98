/*
 * Flattens the active canvases into one list of widgets in paint order, read backwards to find
 * what a pointer hits and forwards to draw. Each pointer keeps a Press record from Down through
 * Move to Up, so its events go to the object first pressed even after it slides off. OnInput lays
 * out before hit testing and handles pointers before typed text and mirrored keys, because a press
 * can change which field has the keyboard. Draw lays out again, so changes made since the input
 * step are in the picture.
 */
#include "engine/ui/UiSystem.h"

#include "engine/core/Application.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/core/ComponentList.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/VirtualCamera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerHandler.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/VerticalLayout.h"
#include "engine/ui/Widget.h"

#include <algorithm>
#include <set>

namespace engine {

namespace {
constexpr float DragToScrollPixels = 10;  // a press that moves further becomes a scroll
}

UiSystem* UiSystem::Of(World& world) { return world.GetSystem<UiSystem>(); }

void UiSystem::OnAttach(World& world) {
    world_ = &world;
    // The hook is shared by all worlds, so it is set only while empty and finds its input through
    // the world it is passed.
    if (!CameraBrain::readAxis)
        CameraBrain::readAxis = [](World& w, const std::string& name) { return Input::Of(w).GetAxisRaw(name); };
    // Without a render system no overlay is added; layout, pointers and keys still work.
    if (RenderSystem* r = RenderSystem::Of(world)) overlayId_ = r->AddOverlay(100, [this](ImDrawList& dl) { Draw(dl); });
}

// With a display, its size is first copied into the input state; the answer is then read from
// there, so headless runs use whatever size the input state holds.
void UiSystem::Screen(float& w, float& h) {
    InputState& in = Input::Of(*world_);
    RenderSystem* r = RenderSystem::Of(*world_);
    if (r && r->hasDisplay()) in.SetScreenSize(r->screenWidth(), r->screenHeight());
    w = float(in.screenWidth());
    h = float(in.screenHeight());
}

void UiSystem::Layout() {
    entries_.clear();
    buttons_.clear();
    float w, h;
    Screen(w, h);
    std::vector<Canvas*> canvases;
    for (Canvas* c : ComponentList<Canvas>::Of(*world_))
        if (c->isActiveAndEnabled()) canvases.push_back(c);
    // Higher sortingOrder comes later, so it paints over the others and is hit first. The stable
    // sort keeps canvases of equal order in list order: 5, 0, 5 becomes 0, 5, 5 with the two fives
    // unswapped.
    std::stable_sort(canvases.begin(), canvases.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    const Rect screen{0, 0, w, h};
    for (Canvas* c : canvases) {
        c->scale_ = c->ScaleFor(w, h);
        if (RectTransform* rt = c->GetComponent<RectTransform>()) rt->rect_ = screen;
        SceneObject& obj = c->sceneObject();
        for (auto& comp : obj.components())
            if (auto* wdg = dynamic_cast<Widget*>(comp.get()); wdg && wdg->isActiveAndEnabled())
                entries_.push_back({wdg, screen, c->scale_});
        LayoutChildren(obj.transform(), screen, screen, c->scale_);
    }
}

// Walks depth first and adds an object's widgets before those of its children, which is what makes
// entries_ a paint order. An inactive object drops out with its whole subtree.
void UiSystem::LayoutChildren(Transform& parent, const Rect& parentRect, const Rect& clip, float scale) {
    ScrollView* scroll = parent.sceneObject().GetComponent<ScrollView>();
    // A scroll view narrows the clip for what is below it, not for itself. Nested views intersect:
    // a clip spanning 0 to 100 and a view spanning 50 to 150 leave 50 to 100.
    const Rect childClip = scroll && scroll->isActiveAndEnabled() ? clip.Intersect(parentRect) : clip;
    for (int i = 0; i < parent.childCount(); ++i) {
        Transform* t = parent.GetChild(i);
        SceneObject& obj = t->sceneObject();
        if (!obj.activeSelf()) continue;
        // An object without a RectTransform passes its parent's rectangle on to its children.
        Rect r = parentRect;
        RectTransform* rt = obj.GetComponent<RectTransform>();
        auto place = [&] {
            if (!rt) return;
            if (scroll && scroll->content.get() == rt) r = scroll->ContentRect(parentRect, scale);
            else r = rt->Compute(parentRect, scale);
            rt->rect_ = r;
        };
        if (VerticalLayout* v = obj.GetComponent<VerticalLayout>(); v && v->isActiveAndEnabled()) {
            // The stack needs the width; its height then follows the stack.
            if (rt) r = rt->Compute(parentRect, scale);
            // Rectangles are in pixels but Arrange takes canvas units: 300 pixels at scale 1.5 is
            // 200 units. A scale of zero or less counts as 1, which avoids the division by zero.
            v->Arrange(r.width / (scale > 0 ? scale : 1));
        }
        // Must follow Arrange, which may just have changed this object's own height.
        place();
        for (auto& comp : obj.components()) {
            if (auto* wdg = dynamic_cast<Widget*>(comp.get()); wdg && wdg->isActiveAndEnabled()) {
                entries_.push_back({wdg, childClip, scale});
                if (auto* dd = dynamic_cast<Dropdown*>(wdg)) dd->scale_ = scale;
            }
            if (auto* b = dynamic_cast<Button*>(comp.get()); b && b->isActiveAndEnabled()) buttons_.push_back(b);
        }
        LayoutChildren(*t, r, childClip, scale);
    }
}

// Goes from the last painted widget to the first, so the topmost one wins. The clip test stops
// parts scrolled out of view from being hit, and the active test is repeated because a handler may
// have switched a widget off since the layout.
Widget* UiSystem::HitAt(Vector2 p) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Widget* w = it->widget;
        if (w->raycastTarget && w->isActiveAndEnabled() && it->clip.Contains(p) && w->HitTest(p)) return w;
    }
    return nullptr;
}

// Climbs from the widget to the nearest object with an enabled handler, so a press on a button's
// label reaches the button. The canvas object is still checked before the climb stops there.
SceneObject* UiSystem::HandlerObject(Widget* hit) {
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
        for (auto& c : t->sceneObject().components())
            if (dynamic_cast<PointerHandler*>(c.get()) && c->isActiveAndEnabled()) return &t->sceneObject();
        if (t->sceneObject().GetComponent<Canvas>()) break;
    }
    return nullptr;
}

// Starts at the object itself and goes outwards, so the innermost of nested scroll views wins.
ScrollView* UiSystem::ScrollAround(SceneObject* from) {
    for (Transform* t = from ? &from->transform() : nullptr; t; t = t->parent())
        if (ScrollView* s = t->sceneObject().GetComponent<ScrollView>(); s && s->isActiveAndEnabled()) return s;
    return nullptr;
}

SceneObject* UiSystem::TargetAt(Vector2 p) { return HandlerObject(HitAt(p)); }

bool UiSystem::IsOverUi(Vector2 p) { return HitAt(p) != nullptr; }

InputField* UiSystem::focusedField() const {
    InputField* f = focused_.get();
    // The reference can outlive the edit, so the field itself is asked whether it still has the
    // focus.
    return f && f->isFocused() ? f : nullptr;
}

template <class F>
void UiSystem::ForHandlers(SceneObject* obj, F f) {
    if (!obj) return;
    // Collected before any call, because a callback that adds components would disturb a loop over
    // the live list.
    std::vector<PointerHandler*> handlers;
    for (auto& c : obj->components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && c->isActiveAndEnabled()) handlers.push_back(h);
    for (PointerHandler* h : handlers) f(*h);
}

void UiSystem::Down(const Touch& t) {
    InputState& in = Input::Of(*world_);
    Press press;
    press.pressPosition = press.lastPosition = t.position;
    PointerEvent e{t.fingerId, t.position, {0, 0}, t.position};

    Widget* hit = HitAt(t.position);
    SceneObject* target = HandlerObject(hit);
    // An open list is tested before ordinary targets because HitAt does not look at listRect. A
    // press on the dropdown's own object falls through and goes on as a normal press.
    if (Dropdown* open = open_.get(); open && open->isExpanded()) {
        if (open->listRect().Contains(t.position)) {
            press.list = open;
            presses_[t.fingerId] = press;
            in.SetPointerOverUi(t.fingerId, true);
            return;
        }
        if (target != &open->sceneObject()) {
            // A press outside an open list only closes it.
            open->Hide();
            open_.reset();
            // Stored without a target so the rest of this press does nothing. Were it missing,
            // OnInput would take the release for a new pointer and click whatever lies beneath.
            presses_[t.fingerId] = press;
            in.SetPointerOverUi(t.fingerId, true);
            return;
        }
    }
    if (InputField* f = focusedField(); f && target != &f->sceneObject()) f->EndEdit();
    in.SetPointerOverUi(t.fingerId, hit != nullptr);
    press.target = target;
    // Falls back to the widget hit, so a press on a plain picture or label without a handler can
    // still scroll the list around it.
    press.scroll = ScrollAround(target ? target : hit ? &hit->sceneObject() : nullptr);
    presses_[t.fingerId] = press;
    ForHandlers(target, [&](PointerHandler& h) { h.OnPointerDown(e); });
}

void UiSystem::Move(const Touch& t, Press& press) {
    const Vector2 delta = t.position - press.lastPosition;
    if (delta == Vector2{0, 0}) return;
    press.lastPosition = t.position;
    PointerEvent e{t.fingerId, t.position, delta, press.pressPosition};
    if (press.scrolling) {
        if (ScrollView* s = press.scroll.get()) s->OnDrag(e);
        return;
    }
    bool handled = false;
    // `|=` does not short-circuit, so each handler gets the drag even after one has taken it. A
    // handled drag never turns into a scroll on that move.
    ForHandlers(press.target.get(), [&](PointerHandler& h) { handled |= h.OnDrag(e); });
    if (handled || !press.scroll) return;
    // Measured in a straight line from the press, not from the last move: (6, 8) is exactly 10 and
    // scrolls, (6, 7) is about 9.2 and does not.
    if ((t.position - press.pressPosition).Magnitude() < DragToScrollPixels) return;
    // The press turns into a scroll: the pressed object lets go (no click), the scroll view follows the pointer.
    press.scrolling = true;
    ForHandlers(press.target.get(), [&](PointerHandler& h) { h.OnPointerUp(e); });
    if (ScrollView* s = press.scroll.get())
        s->OnDrag(PointerEvent{t.fingerId, t.position, t.position - press.pressPosition, press.pressPosition});
}

void UiSystem::Up(const Touch& t, Press& press) {
    PointerEvent e{t.fingerId, t.position, t.position - press.lastPosition, press.pressPosition};
    if (Dropdown* list = press.list.get()) {
        // The item is looked up while the list is still open. A negative result closes the list
        // and leaves the value alone.
        const int item = list->ItemAt(t.position);
        list->Hide();
        open_.reset();
        if (item >= 0) list->SetValue(item);
        return;
    }
    if (press.scrolling) return;
    SceneObject* target = press.target.get();
    ForHandlers(target, [&](PointerHandler& h) { h.OnPointerUp(e); });
    // The reference is read again because an OnPointerUp handler may have destroyed the object. A
    // click also needs the release to be over the object that was pressed.
    if (target && press.target.get() && TargetAt(t.position) == target)
        ForHandlers(target, [&](PointerHandler& h) { h.OnPointerClick(e); });
    if (auto* dd = target ? target->GetComponent<Dropdown>() : nullptr; dd && dd->isExpanded()) open_ = dd;
    if (auto* f = target ? target->GetComponent<InputField>() : nullptr; f && f->isFocused()) focused_ = f;
}

void UiSystem::OnInput() {
    if (!world_) return;
    Layout();
    InputState& in = Input::Of(*world_);
    // Read before the pointers are handled, since a press elsewhere may end the edit within this
    // frame.
    const bool typingAtStart = focusedField() != nullptr;

    std::set<int> live;
    // A copy, because Down writes to the same input state while the loop runs.
    const std::vector<Touch> pointers = in.pointers();
    for (const Touch& t : pointers) {
        live.insert(t.fingerId);
        auto it = presses_.find(t.fingerId);
        const bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        if (it == presses_.end()) {
            // A pointer we have not seen down: it went down this frame (perhaps also up again at once).
            if (t.phase != TouchPhase::Began && !ended) continue;
            Down(t);
            it = presses_.find(t.fingerId);
            if (ended && it != presses_.end()) {
                Up(t, it->second);
                presses_.erase(it);
            }
            continue;
        }
        // Comes before Up, so motion in the final frame can still turn the press into a scroll and
        // suppress the click.
        Move(t, it->second);
        if (ended) {
            Up(t, it->second);
            presses_.erase(t.fingerId);
        }
    }
    // A held object that was hidden or switched off lets go at once, so nothing stays pressed out of sight.
    for (auto& [id, press] : presses_) {
        SceneObject* t = press.target.get();
        if (!t || t->activeInHierarchy() || press.scrolling) continue;
        const PointerEvent e{id, press.lastPosition, {0, 0}, press.pressPosition};
        // ForHandlers would skip these components, since their object is no longer active.
        // Clearing the target afterwards prevents a second OnPointerUp when the finger lifts.
        for (auto& c : t->components())
            if (auto* h = dynamic_cast<PointerHandler*>(c.get())) h->OnPointerUp(e);
        press.target.reset();
    }
    // Pointers that vanished without an end (a lost window, a cancelled touch) let go where they were.
    for (auto it = presses_.begin(); it != presses_.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        // No click for a lost pointer: only the let-go.
        const PointerEvent e{it->first, it->second.lastPosition, {0, 0}, it->second.pressPosition};
        // The target is copied and the entry erased before the handlers run, so the iterator has
        // already moved past this press.
        Ref<SceneObject> target = it->second.target;
        it = presses_.erase(it);
        ForHandlers(target.get(), [&](PointerHandler& h) { h.OnPointerUp(e); });
    }

    if (in.mouseScroll() != 0) {
        Widget* hit = HitAt(in.mousePosition());
        if (ScrollView* s = ScrollAround(hit ? &hit->sceneObject() : nullptr)) {
            // Sensitivity is scaled from canvas units to pixels: a wheel step of 2 at sensitivity
            // 20 and scale 1.5 scrolls by -60 pixels.
            float scale = 1;
            for (const Entry& e : entries_)
                if (e.widget == s) scale = e.scale;
            s->ScrollByPixels(-in.mouseScroll() * s->scrollSensitivity * scale);
        }
    }

    // Asked again after the pointers, so a field clicked this frame already receives the frame's
    // typing.
    InputField* field = focusedField();
    // A field that has the keyboard at any moment of this frame takes every key of the frame: nothing typed
    // into it also drives the vehicle or presses a mirrored button.
    in.SetKeysTakenByText(typingAtStart || field);
    if (field) {
        // In the order typed: a slow frame may hold several letters and Backspaces, and each Backspace takes the
        // letter typed just before it. Return or Escape ends the edit; what follows in the frame is not the field's.
        // Control held from before this frame; a press within it counts from where it comes.
        bool ctrl = (in.GetKeyRaw(KeyCode::LeftControl) && in.GetKeyPressesRaw(KeyCode::LeftControl) == 0) ||
                    (in.GetKeyRaw(KeyCode::RightControl) && in.GetKeyPressesRaw(KeyCode::RightControl) == 0);
        for (const TextEdit& e : in.textEdits()) {
            if (e.key == 0) {
                field->Type(e.text);
                continue;
            }
            bool ended = false;
            switch (e.key) {
                case KeyCode::Backspace: field->DeleteBack(); break;
                case KeyCode::Delete: field->DeleteForward(); break;
                case KeyCode::RightArrow: field->MoveCaret(1); break;
                case KeyCode::LeftArrow: field->MoveCaret(-1); break;
                case KeyCode::Home: field->MoveCaretToEnd(false); break;
                case KeyCode::End: field->MoveCaretToEnd(true); break;
                case KeyCode::LeftControl:
                case KeyCode::RightControl: ctrl = true; break;
                // Order within the frame matters: Control then V pastes, V then Control does not.
                case KeyCode::V:
                    if (ctrl) field->Type(world_->app().clipboard());
                    break;
                case KeyCode::Return:
                    field->Submit();
                    ended = true;
                    break;
                case KeyCode::Escape:
                    field->EndEdit();
                    ended = true;
                    break;
                default: break;
            }
            if (ended) {
                focused_.reset();
                break;
            }
        }
    }
    if (Dropdown* open = open_.get(); open && in.GetKeyDown(KeyCode::Escape)) {
        open->Hide();
        open_.reset();
    }
    // Buttons follow their mirrored keys (none while a field has the keyboard).
    for (Button* b : buttons_) {
        const bool held = b->keyCode != 0 && in.GetKey(b->keyCode);
        // A tap quicker than a frame (a slow phone, a loaded machine) went down and up already: it still presses
        // and clicks, as it would have with a frame in between.
        if (!held && b->keyCode != 0 && in.GetKeyDown(b->keyCode)) b->UpdateKey(true);
        b->UpdateKey(held);
    }
}

void UiSystem::Draw(ImDrawList& dl) {
    if (!world_) return;
    Layout();
    float w, h;
    Screen(w, h);
    UiPainter painter(dl, h);
    if (RenderSystem* r = RenderSystem::Of(*world_)) painter.resolveTexture = [r](const std::string& name) { return r->OverlayTexture(name); };
    const Rect screen{0, 0, w, h};
    for (const Entry& e : entries_) {
        painter.scale = e.scale;
        // Entries whose clip is the whole screen need no clip command.
        const bool clipped = e.clip.x != screen.x || e.clip.y != screen.y || e.clip.width != screen.width || e.clip.height != screen.height;
        if (clipped) painter.PushClip(e.clip);
        e.widget->Draw(painter);
        if (clipped) painter.PopClip();
    }
    // A second pass after all widgets and without clips, so an open list is neither covered by
    // later widgets nor cut off by a scroll view around it.
    for (const Entry& e : entries_) {
        painter.scale = e.scale;
        e.widget->DrawOnTop(painter);
    }
}

}  // namespace engine
