/*
 * Stacks children by rewriting their anchors, pivot, position and, where needed, size; the UI's
 * layout pass must call it before computing the rectangles that depend on these.
 */
#include "engine/ui/VerticalLayout.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace engine {

ENGINE_COMPONENT(VerticalLayout);

void VerticalLayout::Arrange(float width) {
    float y = padding;
    int placed = 0;
    Transform& t = transform();
    for (int i = 0; i < t.childCount(); ++i) {
        SceneObject& child = t.GetChild(i)->sceneObject();
        if (!child.activeSelf()) continue;
        RectTransform* rt = child.GetComponent<RectTransform>();
        if (!rt) continue;
        if (stretchWidth) {
            rt->anchorMin = {0, 1};
            rt->anchorMax = {1, 1};
            // The anchors already span the parent, so this is a difference: padding 8 in a width
            // of 200 leaves 184.
            rt->sizeDelta.x = -2 * padding;
        } else {
            rt->anchorMin = {0.5f, 1};
            rt->anchorMax = {0.5f, 1};
        }
        if (Text* label = child.GetComponent<Text>(); label && label->wrap && label->fitHeight)
            rt->sizeDelta.y = label->WrappedHeight(stretchWidth ? width - 2 * padding : rt->sizeDelta.x);
        rt->pivot = {0.5f, 1};
        rt->anchoredPosition = {0, -y};
        y += rt->sizeDelta.y + spacing;
        ++placed;
    }
    // Drops the gap after the last child: padding 8, spacing 4, heights 20 and 30 give 66 - 4 + 8
    // = 70.
    if (fitContent)
        if (RectTransform* own = GetComponent<RectTransform>())
            own->sizeDelta.y = (placed ? y - spacing : y) + padding;
}

}  // namespace engine
