#pragma once
#include <functional>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

// Menu behaviours answer a button set in the scene, or the one on their own object when none is set.
inline void OnClick(engine::Component& owner, const engine::Ref<engine::Button>& button, std::function<void()> fn) {
    engine::Button* b = button ? button.get() : owner.GetComponent<engine::Button>();
    if (b) b->onClick.AddListener(std::move(fn));
}
