#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Limb.h"

class MotoAnimController;
class MotoProceduralIKHandler;
class MotoController;

// A rider pose played while the vehicle is on a wheelie: moves IK targets to trick positions, opens hands,
// snaps feet to the ground and may turn the handlebar. Progress follows the vehicle's wheelie angle:
// proportionally between `start` and `end` (mode 0), or ramped in and out at 3 per second (other modes).
class Trick : public engine::NetworkedComponent {
public:
    engine::Ref<MotoAnimController> mAnim;     ///< rider animation; its `disable` is set during the trick
    engine::Ref<MotoProceduralIKHandler> mIK;  ///< procedural rider pose
    engine::Ref<MotoController> mt;            ///< the vehicle
    int32_t mode = 0;                          ///< 0 proportional, otherwise ramped
    std::vector<Limb> limbs;                   ///< the moved body parts
    float progress = 0;                        ///< 0..1
    float start = 20;                          ///< wheelie angle at which the trick begins, deg
    float end = 40;                            ///< wheelie angle at which a proportional trick is complete, deg
    bool willDisableHandles = false;           ///< the trick turns the handlebar itself
    float handleRotationWhenDisabled = 0;      ///< handlebar turn at full progress, deg
    bool onTrick = false;                      ///< the trick pose is applied
    bool last = false;                         ///< progress was above 0 last frame

    void StartAnimation();
    void StopAnimation();
    /// One frame of progress and pose for wheelie angle `a` (deg) over `dt` seconds.
    void Advance(float a, float dt);

    const char* TypeName() const override { return "Trick"; }
    void OnStart() override;
    void OnFrame() override;
    void OnAfterAnimation() override;
    void OnDisable() override;

    static void Fields(engine::FieldList<Trick>& f);

private:
    void Setup();
    /// Pauses (or resumes) the rider's other constraints that hold a moved target, such as grip followers.
    void PauseFollowers(bool pause);
    std::vector<engine::Ref<engine::MultiParentConstraint>> paused_;
};
