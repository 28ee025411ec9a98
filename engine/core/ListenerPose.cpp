/*
 * Keeps one process-wide provider in a function-local static, built on first use so other files'
 * static initialisers can install it in any order.
 */
#include "engine/core/ListenerPose.h"

namespace engine {

namespace {
ListenerPoseSource& Source() {
    static ListenerPoseSource source;
    return source;
}
}  // namespace

void SetListenerPoseSource(ListenerPoseSource source) { Source() = std::move(source); }

std::optional<ListenerPose> ListenerPoseOf(World& world) {
    const ListenerPoseSource& source = Source();
    return source ? source(world) : std::nullopt;
}

}  // namespace engine
