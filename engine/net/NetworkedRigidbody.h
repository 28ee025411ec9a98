#pragma once
#include "engine/net/NetworkedComponent.h"

namespace engine {

class Rigidbody;

// Keeps the rigid body of a networked object simulated only where the object is owned: on every other
// peer the body is made kinematic while the object is spawned, so it follows the replicated pose
// (NetworkedTransform) and still pushes what it touches. Put it beside the Rigidbody.
class NetworkedRigidbody : public NetworkedComponent {
public:
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;

private:
    Rigidbody* body_ = nullptr;
    bool wasKinematic_ = false;
    bool changed_ = false;
};

}  // namespace engine
