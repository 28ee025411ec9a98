/*
 * Turns the crank of a remote bicycle in the physics step, and on each frame levels the pedals and
 * measures the crank angle. OnStart finds the root object and the controller these steps depend
 * on; a step whose reference is empty does nothing.
 */
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"

#include <cmath>

#include "engine/core/World.h"
#include "game/Física/Scripts/MotoController.h"

using engine::Vector3;
namespace m = engine::math;

// A wheel rate of 7 rad/s over 0.02 s gives 0.02 × 7 × 57.3 × 1.5 / 7, about 1.72 degrees, applied
// with a negative sign.
void PedalsLogic::TurnCrank(engine::Transform& crank, float wheelRate, float dt) {
    crank.Rotate(Vector3{-(dt * (wheelRate * m::Rad2Deg * 1.5f) / 7.0f), 0, 0}, engine::Space::Self);
}

float PedalsLogic::UpAngle(const Vector3& frameUp, const Vector3& crankUp) {
    const float lengths = frameUp.Magnitude() * crankUp.Magnitude();
    if (lengths < 1e-15f) return 0;
    // Rounding can push the quotient slightly past 1, where acos returns NaN, hence the clamp. The
    // angle is unsigned: a quarter turn either way gives 90.
    return std::acos(m::Clamp(Vector3::Dot(frameUp, crankUp) / lengths, -1.0f, 1.0f)) * m::Rad2Deg;
}

void PedalsLogic::OnStart() {
    engine::Transform* top = &transform();
    while (top->parent()) top = top->parent();
    parent = &top->sceneObject();
    moto_ = GetComponentInParent<MotoController>();
}

void PedalsLogic::OnPhysicsStep() {
    // The owner's bicycle step turns its own crank; a copy pedals from what the owner publishes, and, like the
    // owner, not while its controller is switched off (a crashed rider does not pedal).
    MotoController* moto = moto_.get();
    if (!moto || IsOwner() || !moto->isActiveAndEnabled() || !moto->isAccelerating.Value()) return;
    TurnCrank(transform(), moto->deltaAngularVelocity.Value(), world().time().fixedDeltaTime);
}

void PedalsLogic::OnFrame() {
    engine::SceneObject* frame = parent.get();
    if (!frame) return;
    // Written as a world rotation, so the turn the pedals inherit from the crank is overridden on
    // each frame.
    const engine::Quaternion level = frame->transform().rotation();
    if (LeftPedal) LeftPedal->transform().SetRotation(level);
    if (RightPedal) RightPedal->transform().SetRotation(level);
    rotationAmount = UpAngle(frame->transform().up(), transform().up());
}

ENGINE_COMPONENT(PedalsLogic);

void PedalsLogic::Fields(engine::FieldList<PedalsLogic>& f) {
    f("LeftPedal", &PedalsLogic::LeftPedal)("RightPedal", &PedalsLogic::RightPedal);
}
