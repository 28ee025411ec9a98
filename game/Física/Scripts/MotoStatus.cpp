/*
 * Decides when the rider is thrown off the vehicle and swaps rider and crash figure to match. The
 * owner tests pitch, speed change and spin in each physics step and, on a crash, does no more than
 * set the dislodged flag. OnFrame compares that flag with its last seen value and runs OnCrash or
 * OnRecovery, so the owner and the remote copies react through the same path. GetBackOnBike clears
 * the flag and so starts the recovery. Apart from this local figure, two request handlers spawn
 * and remove a networked one.
 */
#include "game/Física/Scripts/MotoStatus.h"

#include <algorithm>
#include <cmath>

#include "engine/core/World.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraHolder.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/CanvasSwitch.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoRagdollJointImitation.h"

using namespace engine;

void MotoStatus::Fields(FieldList<MotoStatus>& f) {
    f("onBike", &MotoStatus::onBike);
    f("impactThreshold", &MotoStatus::impactThreshold);
    f("angularThreshold", &MotoStatus::angularThreshold);
    f("ragdollPrefab", &MotoStatus::ragdollPrefab);
    f("inactiveColliders", &MotoStatus::inactiveColliders);
    f("bagPrefab", &MotoStatus::bagPrefab);
    f("AngleLimit", &MotoStatus::AngleLimit);
}

void MotoStatus::OnStart() {
    motoController = GetComponent<MotoController>();
    MainCam = world().FindObjectOfType<MotoCamera>(true);
    rb = GetComponent<Rigidbody>();
    // Starting from the current value means that only later changes of the flag trigger OnCrash or
    // OnRecovery.
    prevDislodged = dislodged.Value();
    // Every peer must know the crash figure by name for the host's networked spawn of it.
    NetworkManager& net = NetworkManager::Of(world());
    // Templates are looked up by name, so a second vehicle with the same figure finds it
    // registered and skips this.
    if (ragdollPrefab && !net.HasTemplate(ragdollPrefab.name)) net.RegisterTemplate(ragdollPrefab);
}

// The pitch is measured for remote copies too, and before DetectCrash, which reads the fresh
// wheelieAngle. A vehicle already dislodged is not tested again until it recovers.
void MotoStatus::OnPhysicsStep() {
    MeasurePitch();
    if (IsOwner() && !dislodged.Value() && !RiderRagdolled()) DetectCrash();
}

bool MotoStatus::RiderRagdolled() const {
    // While the rider already lies as a ragdoll there is no rider on the vehicle to throw off.
    return motoController && motoController->rc && motoController->rc->IsRagdollActive();
}

// OnCrash and OnRecovery call this on every peer, but it acts only for the owner. Hiding is
// refused while the rider is a ragdoll, because the button is still needed then; showing is not.
void MotoStatus::ShowRespawnButton(bool show) {
    // The local player gets up with the same button after either kind of crash.
    if (!IsOwner() || (!show && RiderRagdolled())) return;
    CanvasSwitch* cs = CanvasSwitch::Find(world());
    if (cs && cs->respawnBtn) cs->respawnBtn->SetActive(show);
}

void MotoStatus::MeasurePitch() { wheelieAngle = MotoController::PitchOf(transform().rotation()); }

void MotoStatus::DetectCrash() {
    if (!rb) return;
    const float speed = rb->velocity().Magnitude();
    const Quaternion rot = rb->rotation();
    // During the grace period nothing can throw the rider, yet speed and rotation are still
    // recorded. The first test afterwards therefore compares with the step just before it, not
    // with a stale speed.
    if (safeTime > 0) {
        safeTime -= world().time().fixedDeltaTime;
        lastSpeed = speed;
        lastV = rot;
        return;
    }
    // All comparisons are strict: a value at its threshold is survivable.
    if (wheelieAngle > AngleLimit || std::fabs(lastSpeed - speed) > impactThreshold) {
        dislodged = true;
        lastV.reset();
        return;
    }
    lastSpeed = speed;
    // Here lastV serves as a marker: only its presence is tested, not the rotation in it.
    if (lastV) {
        // The body's spin is in radians per second and the threshold in degrees: 5 rad/s counts as
        // about 286.5.
        if (rb->angularVelocity().Magnitude() * 57.29578f > angularThreshold) {
            dislodged = true;
            lastV.reset();
            return;
        }
        lastV = rot;
        // Stored only in steps that pass all tests, so at a crash it still holds a velocity from
        // before the impact, which OnCrash then publishes.
        lastVelocity = rb->velocity();
        return;
    }
    lastV = rot;  // the spin test starts one step after a spawn or a recovery
}

void MotoStatus::OnFrame() {
    const bool now = dislodged.Value();
    // Acting on the change rather than the value makes each reaction run once per crash or
    // recovery, not in each frame.
    if (now != prevDislodged) {
        if (now)
            OnCrash();
        else
            OnRecovery();
    }
    prevDislodged = now;
}

void MotoStatus::SetCenterOfMassToBox() {
    auto* box = GetComponent<BoxCollider>();
    if (!rb || !box) {
        world().log().Error("MotoStatus on '" + name() + "': no body or box collider to move the centre of mass to");
        return;
    }
    rb->SetCenterOfMass(box->center());
}

void MotoStatus::OnCrash() {
    const bool owned = IsOwner();
    if (owned) NVlastVelocity = lastVelocity;
    if (!motoController) {
        world().log().Error("MotoStatus on '" + name() + "' has no vehicle controller");
        return;
    }
    // The owner's controller stops at once if inactiveColliders is set; in the other cases it runs
    // on for a quarter of a second.
    if (inactiveColliders && owned)
        motoController->SetEnabled(false);
    else
        StartRoutine(MotocontrollerToggle(false));
    // The wreck turns about the middle of its box until OnRecovery puts the controller's own
    // offset back.
    if (owned) SetCenterOfMassToBox();

    if (!ragdollPrefab) {
        world().log().Error("MotoStatus on '" + name() + "' has no crash figure template");
        return;
    }
    Transform& at = motoController->transform();
    SceneObject* figure = world().Instantiate(ragdollPrefab, at.position(), at.rotation());
    if (!figure) {
        world().log().Error("MotoStatus on '" + name() + "': the crash figure could not be built");
        return;
    }
    instantiatedRagdoll = figure;
    // Hidden only once the figure exists, so a failed build leaves the seated rider visible.
    ShowSeatedRider(false);
    if (auto* imitation = figure->GetComponent<MotoRagdollJointImitation>()) {
        imitation->OwnerClientId = OwnerClientId();
        if (auto* rider = sceneObject().GetComponentInChildren<MotoAnimController>(true))
            imitation->skin = rider->sceneObject().GetComponentInChildren<SkinnedMeshRenderer>(true);
    } else {
        world().log().Error("MotoStatus: the crash figure '" + figure->name + "' has no joint imitation on its root");
    }
    if (owned) {
        if (auto* holder = figure->GetComponentInChildren<CameraHolder>(true)) {
            if (holder->camera) holder->camera->SetActive(CameraController::isFisrtPerson.get(world()));
        }
        if (auto* tricks = sceneObject().GetComponentInChildren<TricksController>(true)) tricks->Active = -1;
    }
    ShowRespawnButton(true);
}

// Hiding and showing must alternate. A second hide in a row would clear the list and find no
// enabled renderer, and the next show would then restore nothing.
void MotoStatus::ShowSeatedRider(bool show) {
    // The crash figure stands in for the rider: the seated rider is not drawn meanwhile.
    if (!show) {
        hiddenRider_.clear();
        auto* rider = sceneObject().GetComponentInChildren<MotoAnimController>(true);
        if (!rider) return;
        for (MeshRenderer* r : rider->sceneObject().GetComponentsInChildren<MeshRenderer>(true)) {
            // Renderers that were already off are not recorded, so recovery does not switch them
            // on.
            if (!r->enabled()) continue;
            r->SetEnabled(false);
            hiddenRider_.emplace_back(r);
        }
        return;
    }
    for (auto& r : hiddenRider_)
        if (r) r->SetEnabled(true);
    hiddenRider_.clear();
}

void MotoStatus::OnRecovery() {
    if (motoController) {
        if (inactiveColliders)
            motoController->SetEnabled(true);
        else
            StartRoutine(MotocontrollerToggle(true));
        if (rb)
            rb->SetCenterOfMass(motoController->centerOfMassOffset);
    } else {
        world().log().Error("MotoStatus on '" + name() + "' has no vehicle controller");
    }
    if (instantiatedRagdoll) world().Destroy(*instantiatedRagdoll);
    // Dropping the reference keeps OnDestroy from destroying the same figure again.
    instantiatedRagdoll.reset();
    ShowSeatedRider(true);
    lastV.reset();
    lastSpeed = 0;
    safeTime = 0.5f;
    ShowRespawnButton(false);
}

// A vehicle that is neither too steep nor upside down keeps its rotation and velocity; otherwise
// it is set upright on its heading and stopped.
void MotoStatus::GetBackOnBike() {
    if (!IsOwner()) return;
    const Quaternion rot = transform().rotation();
    const bool upsideDown = (rot * Vector3::up()).y < 0;
    if (wheelieAngle > AngleLimit || upsideDown) {
        // Keep the heading: the horizontal direction of the nose, or of the seat's up axis when the nose
        // points straight up or down.
        Vector3 heading = rot * Vector3::forward();
        heading.y = 0;
        if (heading.SqrMagnitude() < 1e-6f) {
            heading = rot * (upsideDown ? Vector3::up() : Vector3::down());
            heading.y = 0;
        }
        // Yaw is measured from the z axis towards x: a heading of (1, 0, 0) gives atan2(1, 0),
        // which is 90 degrees. A squared length under 1e-6, a length under 0.001, is too short to
        // give a direction.
        const float yaw = heading.SqrMagnitude() < 1e-6f ? rot.EulerAngles().y
                                                           : std::atan2(heading.x, heading.z) * 57.29578f;
        const Quaternion upright = Quaternion::Euler(0, yaw, 0);
        if (rb) {
            rb->SetRotation(upright);
            rb->SetVelocity(Vector3::zero());
            rb->SetAngularVelocity(Vector3::zero());
        }
        transform().SetRotation(upright);
        wheelieAngle = 0;
    }
    // The grace starts now, not at the next frame's reaction, so the step in between cannot throw again.
    safeTime = 0.5f;
    lastSpeed = rb ? rb->velocity().Magnitude() : 0;
    lastV.reset();
    // This write is what leads OnFrame to OnRecovery, which starts the half second of grace
    // afresh.
    dislodged = false;
}

Routine MotoStatus::MotocontrollerToggle(bool toggle) {
    co_await WaitSeconds(0.25f);
    // The controller is checked after the wait because it may have gone in the meantime.
    if (motoController) motoController->SetEnabled(toggle);
}

Routine MotoStatus::BikeStand(int instruction) {
    if (instruction == 1) {
        float t = 0;
        while (t <= 1) {
            t += world().time().deltaTime * 5;
            const Vector3 e = transform().eulerAngles();
            // The last pass has t above 1, clamped to 1, so the roll ends at exactly 0.
            transform().SetRotation(Quaternion::Lerp(transform().rotation(), Quaternion::Euler(e.x, e.y, 0), math::Clamp01(t)));
            co_await NextFrame();
        }
        if (motoController) motoController->SetEnabled(true);
        if (rb) rb->SetConstraints(RigidbodyConstraintsNone);
    } else if (instruction == 0) {
        float t = 0;
        while (t <= 1) {
            t += world().time().deltaTime * 5;
            if (motoController) motoController->customSteerAxis = -std::fabs(float(instruction) - t);
            co_await NextFrame();
        }
        if (motoController) motoController->SetEnabled(false);
        co_await WaitSeconds(1.0f);
        float l = 0;
        while (l <= 1) {
            l += world().time().deltaTime * 5;
            const Vector3 e = transform().eulerAngles();
            transform().SetRotation(Quaternion::Euler(e.x, e.y, l * 5));
            co_await NextFrame();
        }
        // The ramp overshoots: steps of 0.1 can end at l = 1.1, a roll of 5.5 degrees. Setting 5
        // here makes the resting lean independent of the frame rate before the body is frozen.
        const Vector3 e = transform().eulerAngles();
        transform().SetRotation(Quaternion::Euler(e.x, e.y, 5));
        if (rb) rb->SetConstraints(FreezeAll);
    }
}

void MotoStatus::DespawnFiguresOf(uint64_t owner) {
    // Both conditions are needed: the owner's other networked objects, such as the vehicle, carry
    // no joint imitation and must stay.
    for (NetworkedObject* obj : networkManager().SpawnedObjects())
        if (obj->OwnerClientId() == owner && obj->GetComponent<MotoRagdollJointImitation>()) obj->Despawn(true);
}

void MotoStatus::OnSpawnRagdoll(Vector3 pos, Quaternion rot, int32_t) {
    NetworkManager& net = networkManager();
    if (!ragdollPrefab) {
        world().log().Error("SpawnRagdollServerRpc: no crash figure template");
        return;
    }
    if (!net.HasTemplate(ragdollPrefab.name)) net.RegisterTemplate(ragdollPrefab);
    // A rider lies in one place at a time: the new figure replaces the old one.
    DespawnFiguresOf(OwnerClientId());
    NetworkedObject* figure = net.SpawnTemplate(ragdollPrefab.name, pos, rot, OwnerClientId());
    if (!figure) {
        world().log().Error("SpawnRagdollServerRpc: the crash figure '" + ragdollPrefab.name + "' could not be spawned");
        return;
    }
    // Without its owner the figure could never be found again by DespawnRagdollServerRpc.
    if (auto* imitation = figure->GetComponent<MotoRagdollJointImitation>()) imitation->OwnerClientId = OwnerClientId();
}

void MotoStatus::OnDespawnRagdoll(int32_t clientID) {
    // The argument names whose figures to remove; only the sender's own may go.
    NetworkManager& net = networkManager();
    const uint64_t sender = net.RequestSender();
    // The request carries only 32 bits, so the sender's id is cut to its low 32 bits for the
    // comparison: 5 matches 5, and 4294967295 matches -1. The removal itself uses the full id.
    if (int32_t(uint32_t(sender & 0xffffffffu)) != clientID) {
        net.RefuseRequest("client " + std::to_string(sender) + " asked to remove the crash figures of client " +
                          std::to_string(clientID));
        return;
    }
    DespawnFiguresOf(sender);
}

void MotoStatus::OnDestroy() {
    // The figure was instantiated as an object of its own, so it would outlive a vehicle destroyed
    // in mid-crash.
    if (instantiatedRagdoll) world().Destroy(*instantiatedRagdoll);
    if (InstantiatedBag) world().Destroy(*InstantiatedBag);
}

ENGINE_COMPONENT(MotoStatus);
