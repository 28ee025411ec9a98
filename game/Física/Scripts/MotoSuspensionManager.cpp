/*
 * Drives a vehicle's front fork and rear arm and keeps their pose alike across the network. At
 * start the joints are sprung or locked according to `enable`, and the parts' poses are recorded
 * as the zero for later measurement. The owner then measures each part against that zero on
 * network ticks and writes two replicated numbers. Copies that are not the owner rebuild the pose
 * from those numbers every frame, so both sides rely on their recorded start poses.
 */
#include "game/Física/Scripts/MotoSuspensionManager.h"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "game/Física/Scripts/MotoController.h"

using engine::ConfigurableJoint;
using engine::ConfigurableJointMotion;
using engine::Quaternion;
using engine::Vector3;
namespace m = engine::math;

namespace {

ConfigurableJoint* JointOf(const engine::Ref<engine::SceneObject>& part) {
    return part ? part->GetComponent<ConfigurableJoint>() : nullptr;
}

}  // namespace

void MotoSuspensionManager::OnStart() {
    tickSource_ = &networkManager();
    // The id is kept together with its source because OnDestroy needs both to unregister this
    // handler, whose lambda captures `this`.
    t = tickSource_->OnTick.Add([this](uint64_t) { OnNetworkTick(); });
    motoController = GetComponent<MotoController>();
    SetUpJoints();
    if (spring) initialSpringScale = spring->transform().localScale();
    if (fSuspension) fSuspensionInitialPos = fSuspension->transform().localPosition();
    if (rSuspension) rSuspensionAngleInitialRot = rSuspension->transform().localRotation();

}

// An unset part is skipped silently, while a part without a joint is logged and then skipped.
void MotoSuspensionManager::SetUpJoints() {
    ConfigurableJoint* fork = JointOf(fSuspension);
    ConfigurableJoint* arm = JointOf(rSuspension);
    if (fSuspension && !fork)
        world().log().Error("MotoSuspensionManager: front part '" + fSuspension->name + "' has no joint");
    if (rSuspension && !arm)
        world().log().Error("MotoSuspensionManager: rear part '" + rSuspension->name + "' has no joint");
    // Locking returns before any drive is written, so the spring and damper settings matter only
    // when `enable` is true at start.
    if (!enable) {
        if (fork) fork->SetYMotion(ConfigurableJointMotion::Locked);
        if (arm) arm->SetAngularXMotion(ConfigurableJointMotion::Locked);
        return;
    }
    if (fork) {
        fork->SetYMotion(ConfigurableJointMotion::Limited);
        fLimit.limit = 0.01f;
        fork->SetLinearLimit(fLimit);
        fSpring.spring = 10000;
        fSpring.damper = 500;
        fork->SetLinearLimitSpring(fSpring);
        fDrive.positionSpring = frontSpring;
        fDrive.positionDamper = frontDamper;
        fDrive.maximumForce = m::Infinity;
        fork->SetYDrive(fDrive);
    }
    if (arm) {
        arm->SetAngularXMotion(ConfigurableJointMotion::Free);
        rDrive.positionSpring = rearSpring;
        rDrive.positionDamper = rearDamper;
        rDrive.maximumForce = m::Infinity;
        arm->SetAngularXDrive(rDrive);
    }
}

// The absolute value makes q and -q, which are the same rotation, give the same angle, and the cap
// at 1 keeps rounding from turning acos into NaN. A dot product of 0.5 gives 2 × 60 = 120 degrees;
// the cut-off zeroes angles under about 0.16 degrees.
float MotoSuspensionManager::AngleBetween(const Quaternion& a, const Quaternion& b) {
    const float d = std::min(std::fabs(Quaternion::Dot(a, b)), 1.0f);
    return d > 0.999999f ? 0.0f : 2.0f * std::acos(d) * m::Rad2Deg;
}

void MotoSuspensionManager::OnNetworkTick() {
    if (!IsOwner()) return;
    // A locked suspension publishes no travel: whatever the solver lets a locked joint drift is not suspension.
    float travel = 0, swing = 0;
    // Both measures are unsigned: a shift of 0.03 m reads 0.03 whichever way the fork moved.
    if (enable && fSuspension) travel = Vector3::Distance(fSuspension->transform().localPosition(), fSuspensionInitialPos);
    if (enable && rSuspension) swing = AngleBetween(rSuspensionAngleInitialRot, rSuspension->transform().localRotation());
    fSuspensionElevation = travel;
    rSuspensionAngle = swing;
}

void MotoSuspensionManager::OnFrame() {
    if (enable) {
        if (frontSuspensionMesh && motoController && motoController->motoGeometry.handles)
            frontSuspensionMesh->transform().SetRotation(motoController->motoGeometry.handles->transform().rotation());
        if (spring && rSuspension) {
            const float e = rSuspension->transform().eulerAngles().x;
            // At 10 degrees, 0.5 comes off the starting y scale, so 1 becomes 0.5; outside this
            // range the last scale stays.
            if (e > 0 && e < 20)
                spring->transform().SetLocalScale(
                    {initialSpringScale.x, initialSpringScale.y - m::Clamp01(e / 20), initialSpringScale.z});
        }
    }
    // Offsets are applied to the start pose, not the current one, so they do not add up over
    // frames, and zero values restore that pose.
    if (!IsOwner()) {
        if (rSuspension)
            rSuspension->transform().SetLocalRotation(rSuspensionAngleInitialRot *
                                                      Quaternion::AngleAxis(rSuspensionAngle.Value(), Vector3::right()));
        if (fSuspension)
            fSuspension->transform().SetLocalPosition(fSuspensionInitialPos +
                                                      fSuspensionDirection * fSuspensionElevation.Value());
    }
}

void MotoSuspensionManager::OnDestroy() {
    // A destroyed component must never hear another tick.
    if (tickSource_ && t != 0) tickSource_->OnTick.Remove(t);
    // Clearing both makes a repeated call do nothing.
    t = 0;
    tickSource_ = nullptr;
}

ENGINE_COMPONENT(MotoSuspensionManager);

void MotoSuspensionManager::Fields(engine::FieldList<MotoSuspensionManager>& f) {
    using S = MotoSuspensionManager;
    f("enable", &S::enable)("fSuspension", &S::fSuspension)("rSuspension", &S::rSuspension)(
        "frontSpring", &S::frontSpring)("frontDamper", &S::frontDamper)("rearSpring", &S::rearSpring)(
        "rearDamper", &S::rearDamper)("frontSuspensionMesh", &S::frontSuspensionMesh)("spring", &S::spring)(
        "fDrive", &S::fDrive)("rDrive", &S::rDrive)("fLimit", &S::fLimit)("fSpring", &S::fSpring)(
        "fSuspensionDirection", &S::fSuspensionDirection);
}
