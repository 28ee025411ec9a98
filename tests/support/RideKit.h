#pragma once
// Headless worlds for the vehicle tests: flat ground (and ramps), the real vehicle and control-canvas templates
// from content/, the vehicle spawned by a local host, and scripted presses of the on-screen buttons.
#include <functional>
#include <memory>
#include <string>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MobileButtonHandler.h"
#include "game/Física/Scripts/MobileController0.h"
#include "game/Física/Scripts/MotoController.h"
#include "tests/support/Scenario.h"

namespace ridekit {

using namespace engine;

/// The game content, loaded once per process (the test fails loudly when it does not load).
std::shared_ptr<const Content> GameContent();

/// Quiet, seeded options for a test World.
inline WorldOptions Quiet(const std::string& name) { return support::Quiet(name, 7); }

using support::Ramp;
using support::Slab;

/// One peer: a World with the content installed, a ground slab and networking over a shared memory network.
struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
    World& w() { return *world; }
};

class Ride;
/// A second peer on the ride's memory network, on the same flat ground, started as a client that knows `vehicle`.
bool JoinAsClient(Peer& client, Ride& ride, const std::string& vehicle);

/// A local host riding one vehicle on flat ground, driven through the control canvas.
class Ride {
public:
    /// `before` runs on the World before the vehicle spawns (stored preferences, extra ground).
    explicit Ride(const std::string& vehicle, Vector3 position = {0, 0, 0}, float yaw = 0,
                  const std::function<void(World&)>& before = nullptr);
    ~Ride();

    World& w() { return *host.world; }
    MotoController& moto() { return *moto_; }
    Rigidbody& body() { return *moto_->rb; }
    CanvasController& canvas() { return *canvas_; }
    MobileController0& controls() { return *controls_; }

    // Buttons held by touch.
    void Hold(MobileButtonHandler* button) { button->PointerDown(); }
    void Release(MobileButtonHandler* button) { button->PointerUp(); }
    MobileButtonHandler* Throttle() { return canvas_->mtc.forward.get(); }
    MobileButtonHandler* Brake() { return canvas_->mtc.backward.get(); }
    MobileButtonHandler* Left() { return canvas_->mtc.left.get(); }
    MobileButtonHandler* Right() { return canvas_->mtc.right.get(); }
    MobileButtonHandler* Wheelie() { return canvas_->mtc.wheelie.get(); }
    void ReleaseAll();

    /// Runs simulated time in frames of 1/60 s, calling `each` after every frame (return false to stop early).
    /// Returns the simulated seconds that passed.
    double Run(double seconds, const std::function<bool()>& each = nullptr);
    /// Moves the whole vehicle (body and wheels) by `delta`, keeping its motion.
    void Teleport(Vector3 delta);
    /// Puts the vehicle (body and wheels) in motion along its heading at `speed` m/s, wheels spinning to match.
    void Launch(float speed);

    // What a rider sees.
    float Speed() const;
    /// Velocity along the vehicle's heading, m/s (negative = backwards).
    float ForwardSpeed() const;
    /// Nose-up pitch, degrees (negative = nose down).
    float PitchUp() const;
    /// Roll, degrees in −180..180 (positive = leaning left).
    float Roll() const;
    /// Heading, degrees in −180..180.
    float Yaw() const;
    /// Whether the frame is within `degrees` of upright.
    bool Upright(float degrees = 70) const;
    /// Height of the lowest wheel's bottom above the ground at y = 0.
    float WheelClearance() const;

    MemoryNetwork memory;
    double now = 0;
    Peer host;

private:
    MotoController* moto_ = nullptr;
    CanvasController* canvas_ = nullptr;
    MobileController0* controls_ = nullptr;
};

/// Prints one ride figure as `BENCH ride.<vehicle>.<name> <value> <unit>`.
void Figure(const std::string& vehicle, const std::string& name, double value, const char* unit);
/// Holds the throttle in pulses so the speed stays near `target` (a rider keeping a pace); always true.
bool KeepPace(Ride& r, float target);
/// Signed change of heading from `from` to `to`, degrees in −180..180.
float HeadingChange(float from, float to);

}  // namespace ridekit
