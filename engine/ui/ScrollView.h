#pragma once
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/Widget.h"

namespace engine {

// A window onto a taller content object (a direct child): dragging or the mouse wheel moves the content, and
// everything below the scroll view is clipped to it. The scroll value runs from 0 (content bottom in view) to
// 1 (content top in view); content no taller than the view stays at the top.
class ScrollView : public Widget, public PointerHandler {
public:
    Ref<RectTransform> content;                  ///< the scrolled child (its sizeDelta.y is its height)
    float verticalNormalizedPosition = 1;        ///< 0 bottom .. 1 top
    float scrollSensitivity = 40;                ///< canvas units per wheel step
    bool vertical = true;                        ///< scrolls vertically (horizontal scrolling is not offered)
    bool followEnd = false;                      ///< stays at the bottom as content grows, unless scrolled up (a chat)
    UiEvent<Vector2> onValueChanged;             ///< (0, new value) after any change

    /// Sets the scroll value (clamped to 0..1), notifying listeners when it changes.
    void SetVerticalNormalizedPosition(float v);
    /// Scrolls by a distance in pixels (positive moves the content up, towards the bottom of the list).
    void ScrollByPixels(float dy);
    /// Height the content can move (pixels), 0 when it fits.
    float scrollRange() const { return range_; }

    bool OnDrag(const PointerEvent& e) override;
    void Draw(UiPainter& p) override;

    static void Fields(FieldList<ScrollView>& f) {
        f.Base<Widget>();
        f("content", &ScrollView::content);
        f("verticalNormalizedPosition", &ScrollView::verticalNormalizedPosition);
        f("scrollSensitivity", &ScrollView::scrollSensitivity);
        f("vertical", &ScrollView::vertical);
        f("followEnd", &ScrollView::followEnd);
    }

private:
    friend class UiSystem;
    /// Lays out the content inside this view's rectangle at a canvas scale.
    Rect ContentRect(const Rect& view, float scale);
    float range_ = 0;
};

}  // namespace engine
