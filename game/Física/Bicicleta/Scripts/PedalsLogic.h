#pragma once
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedComponent.h"

class MotoController;

// The bicycle's crank: keeps both pedals level with the frame whatever the crank angle, and measures the crank
// angle the rider's legs follow. The owner's bicycle step turns the crank; on a remote copy the crank is turned
// here from the replicated rear-wheel rate while the rider is pedalling, at the same ratio.
class PedalsLogic : public engine::NetworkedComponent {
public:
    engine::Ref<engine::SceneObject> LeftPedal;   ///< left pedal, a child of the crank
    engine::Ref<engine::SceneObject> RightPedal;  ///< right pedal, a child of the crank
    float rotationAmount = 0;                     ///< crank angle from the frame's up direction, deg (0..180)
    engine::Ref<engine::SceneObject> parent;      ///< the vehicle's root object; set at start

    /// Crank turns per rear-wheel turn.
    static constexpr float kCrankRatio = 1.5f / 7.0f;
    /// Turns `crank` backwards about its own right axis as the rear wheel turning at `wheelRate` rad/s does in `dt` s.
    static void TurnCrank(engine::Transform& crank, float wheelRate, float dt);
    /// Angle (deg) between two up directions; 0 when either is (nearly) zero.
    static float UpAngle(const engine::Vector3& frameUp, const engine::Vector3& crankUp);

    const char* TypeName() const override { return "PedalsLogic"; }
    static void Fields(engine::FieldList<PedalsLogic>& f);

protected:
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnFrame() override;

private:
    engine::Ref<MotoController> moto_;  // the vehicle whose replicated values turn a remote copy's crank
};
