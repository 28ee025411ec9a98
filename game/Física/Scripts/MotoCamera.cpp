/*
 * Runs a follow camera after animation has moved the vehicle. Height, yaw and distance are eased
 * one by one and combined into a position; then the view is aimed, and last the camera is moved
 * closer if a ray meets an obstacle. Without a target nothing moves.
 */
#include "MotoCamera.h"

#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#if __has_include("MotoPerfectMouseLook.h")
#include "MotoPerfectMouseLook.h"
#define RL_HAS_MOUSE_LOOK 1
#endif

using engine::Quaternion;
using engine::Vector3;
namespace math = engine::math;

void MotoCamera::Fields(engine::FieldList<MotoCamera>& f) {
    f("target", &MotoCamera::target);
    f("stuntCamera", &MotoCamera::stuntCamera);
    f("distance", &MotoCamera::distance);
    f("height", &MotoCamera::height);
    f("heightDamping", &MotoCamera::heightDamping);
    f("lookAtHeight", &MotoCamera::lookAtHeight);
    f("rotationSnapTime", &MotoCamera::rotationSnapTime);
    f("lookAtVector", &MotoCamera::lookAtVector);
}

void MotoCamera::OnStart() {
#ifdef RL_HAS_MOUSE_LOOK
    perfectMouseLook = GetComponent<MotoPerfectMouseLook>();
#endif
}

bool MotoCamera::LookSuspended() const {
#ifdef RL_HAS_MOUSE_LOOK
    if (MotoPerfectMouseLook* look = perfectMouseLook.get()) return look->movement;
#endif
    return false;
}

void MotoCamera::OnAfterAnimation() {
    engine::SceneObject* followed = target.get();
    if (!followed) return;
    engine::Transform& tt = followed->transform();
    engine::Transform& ct = transform();
    const engine::Time& time = world().time();

    wantedHeight = tt.position().y + height;
    // Read back from the camera itself, so the easing continues from wherever the last step left
    // it, an obstacle included.
    currentHeight = ct.position().y;
    wantedRotationAngle = tt.eulerAngles().y;
    currentRotationAngle = ct.eulerAngles().y;
    // While the look is suspended the camera keeps its own yaw, and the position below swings
    // round to fit it.
    if (!LookSuspended())
        currentRotationAngle = math::SmoothDampAngle(currentRotationAngle, wantedRotationAngle, yVelocity,
                                                     rotationSnapTime, time.deltaTime);
    currentHeight = currentHeight + (wantedHeight - currentHeight) * math::Clamp01(heightDamping * time.fixedDeltaTime);
    wantedPosition = {tt.position().x, currentHeight, tt.position().z};
    usedDistance = math::SmoothDampAngle(usedDistance, distance, zVelocity, 0.1f, time.deltaTime);
    // At yaw 0 and a distance of 20 the offset is (0, 0, -20); it leaves the eased height
    // unchanged.
    wantedPosition = wantedPosition + Quaternion::AngleAxis(currentRotationAngle, Vector3::up()) * Vector3{0, 0, -usedDistance};

    ct.SetPosition(wantedPosition);
    ct.LookAt(tt.position() + lookAtVector);
    // Set after LookAt, so a new lookAtHeight aims the view one step later.
    lookAtVector = {0, lookAtHeight, 0};
    PullInFrontOfObstacles();
}

void MotoCamera::PullInFrontOfObstacles() {
    engine::Transform& ct = transform();
    // The target was checked by OnAfterAnimation, the caller, and must not be null here.
    Vector3 p = target->transform().position() + lookAtVector;
    Vector3 direction = (ct.position() - p).Normalized();  // zero below 1e-5 m
    if (direction.SqrMagnitude() == 0) return;
    engine::RaycastHit hit;
    // With a distance of 20 the ray is 19.8 m long; a hit at 10 m puts the camera 8 m from the
    // point looked at.
    if (engine::Physics::Raycast(p, direction, hit, 0.99f * distance))
        ct.SetPosition(hit.point - direction * 2);
}

ENGINE_COMPONENT(MotoCamera);
