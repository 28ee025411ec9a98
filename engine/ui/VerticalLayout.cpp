/*
 * Stacks the active children that have a RectTransform by rewriting their anchors, pivots and
 * positions.
 */
#include "engine/ui/VerticalLayout.h"

#include "engine/ui/RectTransform.h"

namespace engine {

ENGINE_COMPONENT(VerticalLayout);

void VerticalLayout::Arrange() {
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
            rt->sizeDelta.x = -2 * padding;
        } else {
            rt->anchorMin = {0.5f, 1};
            rt->anchorMax = {0.5f, 1};
        }
        rt->pivot = {0.5f, 1};
        // With padding and spacing 8, children 30 and 40 high land at -8 and -46.
        rt->anchoredPosition = {0, -y};
        y += rt->sizeDelta.y + spacing;
        ++placed;
    }
    // The gap after the last child is dropped: that stack is 94 - 8 + 8 = 94 high, an empty one
    // 16.
    if (fitContent)
        if (RectTransform* own = GetComponent<RectTransform>())
            own->sizeDelta.y = (placed ? y - spacing : y) + padding;
}

}  // namespace engine
