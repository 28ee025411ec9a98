/*
 * Finds the RectTransform on first use and caches it; a miss is looked up again on the next call.
 */
#include "engine/ui/Widget.h"

namespace engine {

const Rect& Widget::rect() const {
    static const Rect none;
    if (!rt_) rt_ = GetComponent<RectTransform>();
    return rt_ ? rt_->rect() : none;
}

}  // namespace engine
