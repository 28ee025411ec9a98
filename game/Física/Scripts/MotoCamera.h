#pragma once
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

class MotoPerfectMouseLook;

// Keeps the camera behind and above the local rider's vehicle, turning with it, and pulls in when something
// blocks the view of the vehicle.
class MotoCamera : public engine::Component {
public:
    engine::Ref<engine::SceneObject> target;    ///< the followed vehicle; set by the local vehicle at start
    bool stuntCamera = false;                   ///< not read
    float distance = 20;                        ///< distance behind the target, m
    float height = 5;                           ///< height above the target, m
    float heightDamping = 2;                    ///< rate of the height easing, 1/s
    float lookAtHeight = 0;                     ///< height of the point looked at above the target, m
    float rotationSnapTime = 0.3f;              ///< smoothing time of the turn behind the target, s
    engine::Vector3 lookAtVector{0, 0, 0};      ///< offset of the point looked at; (0, lookAtHeight, 0) after a step
    float usedDistance = 0;                     ///< the eased distance, m
    float wantedRotationAngle = 0, wantedHeight = 0, currentRotationAngle = 0, currentHeight = 0;  ///< last step
    engine::Vector3 wantedPosition{0, 0, 0};    ///< the position computed in the last step
    float yVelocity = 0, zVelocity = 0;         ///< velocities of the two smoothings
    engine::Ref<MotoPerfectMouseLook> perfectMouseLook;  ///< on the same object; its movement pauses the turn

    void OnStart() override;
    void OnAfterAnimation() override;

    static void Fields(engine::FieldList<MotoCamera>& f);

private:
    bool LookSuspended() const;
    void PullInFrontOfObstacles();
};
