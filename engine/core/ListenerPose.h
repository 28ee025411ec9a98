#pragma once
#include <functional>
#include <optional>

#include "engine/core/Vector3.h"

namespace engine {

class World;

/// Where a World's sound is heard from: a position and the facing of the listener.
struct ListenerPose {
    Vector3 position;
    Vector3 forward;
    Vector3 up;
};

/// The listener pose of a World, or nothing when it has none (no camera). Rendering provides it (the current
/// camera) and sound reads it, so neither module needs the other.
using ListenerPoseSource = std::function<std::optional<ListenerPose>(World&)>;

/// Installs the provider (a module's static initialiser does this once)
void SetListenerPoseSource(ListenerPoseSource source);
/// The current pose of world's listener; nothing without a provider or when the provider has none
std::optional<ListenerPose> ListenerPoseOf(World& world);

}  // namespace engine
