#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/net/HostRequest.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"

class MotoController;
class MotoCamera;

// The rider's crash status on a vehicle: measures the pitch every step, and on the owner throws the rider off
// on excess pitch, a sudden change of speed or a fast spin. Every peer reacts to `dislodged` by switching the
// controller off and laying a local crash figure where the vehicle is, and undoes that on recovery.
class MotoStatus : public engine::NetworkedComponent {
public:
    bool onBike = true;                                       ///< held
    engine::Replicated<bool> dislodged{this, "dislodged", false};  ///< rider thrown off; owner writes
    engine::Replicated<engine::Vector3> NVlastVelocity{this, "NVlastVelocity", engine::Vector3{0, 0, 0}};  ///< launch velocity, m/s
    float impactThreshold = 12;                               ///< largest speed change per step that is no crash, m/s
    float angularThreshold = 400;                             ///< largest spin rate that is no crash, deg/s
    engine::TemplateRef ragdollPrefab;                        ///< the crash figure
    engine::Ref<engine::SceneObject> instantiatedRagdoll;     ///< the crash figure alive now (owned)
    bool prevOnBike = true;                                   ///< held
    bool prevDislodged = false;                               ///< `dislodged` as seen last frame
    engine::Ref<engine::SceneObject> inactiveColliders;       ///< when set, the owner switches the controller at once
    engine::Ref<MotoController> motoController;               ///< the controller on this object
    engine::TemplateRef bagPrefab;                            ///< held
    engine::Ref<engine::SceneObject> InstantiatedBag;         ///< goes with this vehicle (owned)
    engine::Ref<engine::Rigidbody> rb;                        ///< the vehicle body
    float lastSpeed = 0;                                      ///< speed at the previous step, m/s
    std::optional<engine::Quaternion> lastV;                  ///< rotation of the previous checked step
    float safeTime = 0;                                       ///< grace after a recovery, s
    engine::Ref<MotoCamera> MainCam;                          ///< the main camera's follow component (held)
    float AngleLimit = 87;                                    ///< pitch beyond which the rider is thrown off, deg
    float wheelieAngle = 0;                                   ///< pitch at the last step, deg (0..90)
    engine::Vector3 lastVelocity{0, 0, 0};                    ///< velocity at the last step that passed every test

    engine::HostRequest<engine::Vector3, engine::Quaternion, int32_t> SpawnRagdollServerRpc{
        this, "SpawnRagdollServerRpc", 1471296173u,
        [this](engine::Vector3 pos, engine::Quaternion rot, int32_t clientID) { OnSpawnRagdoll(pos, rot, clientID); }};
    engine::HostRequest<int32_t> DespawnRagdollServerRpc{
        this, "DespawnRagdollServerRpc", 2889315425u, [this](int32_t clientID) { OnDespawnRagdoll(clientID); }};

    /// Switches the controller on or off after 0.25 s.
    engine::Routine MotocontrollerToggle(bool toggle);
    /// 1 raises the stand and rides off, 0 lowers it and parks; other values do nothing.
    engine::Routine BikeStand(int instruction);
    /// Owner: ends a crash. A vehicle beyond the pitch limit or upside down is set upright where it lies,
    /// keeping its heading; then `dislodged` is cleared, so every peer runs the recovery.
    void GetBackOnBike();

    const char* TypeName() const override { return "MotoStatus"; }
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnFrame() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<MotoStatus>& f);

private:
    void MeasurePitch();
    void DetectCrash();
    void OnCrash();
    void OnRecovery();
    void SetCenterOfMassToBox();
    bool RiderRagdolled() const;
    void ShowRespawnButton(bool show);
    void ShowSeatedRider(bool show);
    std::vector<engine::Ref<engine::MeshRenderer>> hiddenRider_;  // seated rider's renderers hidden by a crash
    void OnSpawnRagdoll(engine::Vector3 pos, engine::Quaternion rot, int32_t clientID);
    void OnDespawnRagdoll(int32_t clientID);
    void DespawnFiguresOf(uint64_t owner);  // host: the networked crash figures a client owns
};
