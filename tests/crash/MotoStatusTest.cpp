// The rider's crash status: thresholds, grace, the reaction on every peer, the stand routine, getting back on.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"
#include "game/Física/Scripts/MotoRagdollJointImitation.h"
#include "tests/support/CrashKit.h"

using namespace crashkit;

namespace {

/// Spawns the host's own vehicle without running a frame, so the test controls its first step.
MotoStatus* SpawnStill(Room& room, Vector3 velocity = {0, 0, 0}, Quaternion rotation = Quaternion::Identity()) {
    // Client 0 is the host, so the host owns this vehicle and its copy is the one that decides
    // about a crash.
    NetworkedObject* obj = room.host().net->SpawnTemplate("TestMoto", {0, 1, 0}, Quaternion::Identity(), 0);
    if (!obj) return nullptr;
    obj->transform().SetRotation(rotation);  // a vehicle is built upright
    // Set before any step has run, so the very first step already sees this speed;
    // FirstStepsAfterSpawn depends on that.
    obj->GetComponent<Rigidbody>()->SetVelocity(velocity);
    // Only the crash status is under test here.
    obj->GetComponentInChildren<RagdollController>(true)->impactThreshold = 1e6f;
    obj->GetComponentInChildren<RagdollController>(true)->angularThreshold = 1e6f;
    return obj->GetComponent<MotoStatus>();
}

}  // namespace

// Each case gets a fresh room, records the pose with the pitch limit out of reach, then applies
// one change and runs a single step, so the result belongs to that change alone.
TEST(MotoStatus, ThrowsOffOnlyStrictlyBeyondEachThreshold) {
    // limitAtPitch: the limit is set to the pitch measured at the pose, so the two are exactly equal.
    struct Case { const char* what; float pitchUp; bool limitAtPitch; Vector3 velocity; float spinDegrees; bool thrown; };
    // The cases bracket 87 degrees of pitch, a 12 m/s change within one step and 400 degrees per
    // second of spin. A change of 12 keeps the rider on, 12.01 throws him off.
    const Case cases[] = {
        {"pitch exactly at the limit", 87, true, {0, 0, 0}, 0, false},
        {"pitch just below the 87 degree limit", 86.99f, false, {0, 0, 0}, 0, false},
        {"pitch just beyond it", 87.01f, false, {0, 0, 0}, 0, true},
        {"nose down beyond it", -87.5f, false, {0, 0, 0}, 0, true},
        {"speed change exactly at the threshold", 0, false, {0, 0, 12}, 0, false},
        {"speed change just above it", 0, false, {0, 0, 12.01f}, 0, true},
        {"spin just below the threshold", 0, false, {0, 0, 0}, 399.5f, false},
        {"spin just above it", 0, false, {0, 0, 0}, 400.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room;
        // A negative x rotation lifts the nose, so a pitchUp of 87 becomes Euler(-87, 30, 0). The
        // heading of 30 must not alter the measured pitch.
        MotoStatus* status = SpawnStill(room, {0, 0, 0}, Quaternion::Euler(-c.pitchUp, 30, 0));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->AngleLimit, 87);
        // With the normal limit, a pose beyond 87 would throw the rider off during the two
        // preparatory steps, before the step under test.
        status->AngleLimit = 1000;
        room.Steps(2);  // spawn and the first recorded step
        // Rounding can leave the measured pitch slightly off 87, so the equality case takes the
        // measured value itself as its limit.
        status->AngleLimit = c.limitAtPitch ? status->wheelieAngle : 87;
        EXPECT_NEAR(status->wheelieAngle, std::fabs(c.pitchUp), 1e-3f);
        status->rb->SetVelocity(c.velocity);
        // The body takes radians per second: 400.5 / 57.29578 is about 6.99.
        status->rb->SetAngularVelocity({c.spinDegrees / 57.29578f, 0, 0});
        room.Steps(1);
        EXPECT_EQ(status->dislodged.Value(), c.thrown);
    }
}

TEST(MotoStatus, FirstStepsAfterSpawn) {
    {
        SCOPED_TRACE("spawned already faster than the threshold: the first step compares with zero");
        Room room;
        MotoStatus* status = SpawnStill(room, {0, 0, 15});
        // No earlier velocity has been recorded, so the change counts as 15 - 0, which is above
        // 12.
        room.Steps(1);
        EXPECT_TRUE(status->dislodged.Value());
    }
    {
        SCOPED_TRACE("the same with a grace time");
        Room room;
        MotoStatus* status = SpawnStill(room, {0, 0, 15});
        status->safeTime = 0.1f;
        // Eight steps of 0.02 s make 0.16 s, longer than the grace. The rider stays on afterwards
        // too, because by then the steady 15 m/s is no longer a change.
        room.Steps(8);
        EXPECT_FALSE(status->dislodged.Value());
    }
    {
        SCOPED_TRACE("the spin test starts one step late");
        Room room;
        MotoStatus* status = SpawnStill(room);
        status->GetComponent<Rigidbody>()->SetAngularVelocity({0, 0, 20});  // 1146 deg/s
        room.Steps(1);
        EXPECT_FALSE(status->dislodged.Value());
        // Set again so that the second step meets the full spin, whatever the first step did to
        // it.
        status->rb->SetAngularVelocity({0, 0, 20});
        room.Steps(1);
        EXPECT_TRUE(status->dislodged.Value());
    }
}

TEST(MotoStatus, NoCrashDuringTheGraceAfterARecovery) {
    Room room;
    // A pitch of 89 degrees is past the limit of 87, so the pose alone causes the first crash.
    MotoStatus* status = SpawnStill(room, {0, 0, 0}, Quaternion::Euler(-89, 0, 0));
    room.Steps(2);
    ASSERT_TRUE(status->dislodged.Value());
    status->GetBackOnBike();
    room.Steps(1);
    ASSERT_FALSE(status->dislodged.Value());
    EXPECT_EQ(status->safeTime, 0.5f);
    // Wild changes of speed for most of the 0.5 s of grace.
    for (int i = 0; i < 24; ++i) {
        // Speed jumps between 0 and 40 m/s, over three times the threshold of 12. The 24 steps
        // last 0.48 s, just inside the grace.
        status->rb->SetVelocity({0, 0, i % 2 ? 40.0f : 0.0f});
        room.Steps(1);
        ASSERT_FALSE(status->dislodged.Value()) << "step " << i;
    }
    // Together with the loop this makes 29 steps, or 0.58 s, so the grace is over. The next jump,
    // from 40 to 60 m/s, must count again.
    room.Steps(5);
    status->rb->SetVelocity({0, 0, 60});
    room.Steps(1);
    EXPECT_TRUE(status->dislodged.Value());
}

// Client 1 owns the vehicle and the host holds the remote copy. Both runs expect the same crash
// and recovery; they differ in when the owner's controller goes off.
TEST(MotoStatus, EveryPeerReactsButOnlyTheOwnerDecides) {
    for (bool withInactiveColliders : {false, true}) {
        SCOPED_TRACE(withInactiveColliders ? "with inactiveColliders" : "without inactiveColliders");
        Room room(1);
        room.Spawn(1);
        MotoStatus* owner = room.peer(1).StatusOf(1);
        MotoStatus* remote = room.host().StatusOf(1);
        SceneObject& marker = room.peer(1).w().CreateObject("InactiveColliders");
        SceneObject& remoteMarker = room.host().w().CreateObject("InactiveColliders");
        if (withInactiveColliders) {
            owner->inactiveColliders = &marker;
            remote->inactiveColliders = &remoteMarker;
        }

        // The remote copy measures the pitch too but never throws the rider off itself.
        owner->safeTime = 100;
        owner->rb->SetRotation(Quaternion::Euler(-89, 0, 0));
        room.Steps(15);
        EXPECT_GT(remote->wheelieAngle, 87);
        EXPECT_FALSE(remote->dislodged.Value());
        EXPECT_FALSE(owner->dislodged.Value());

        owner->safeTime = 0;
        room.Steps(1);
        ASSERT_TRUE(owner->dislodged.Value());
        // With inactiveColliders set, the owner's controller stops in the crash step itself;
        // without it, the controller is still running here and is off only by the later check.
        EXPECT_EQ(owner->motoController->enabled(), !withInactiveColliders);
        ASSERT_TRUE(room.StepUntil([&] { return remote->dislodged.Value(); }));
        room.Steps(1);
        EXPECT_TRUE(owner->instantiatedRagdoll);
        EXPECT_TRUE(remote->instantiatedRagdoll);
        // The figure stands in for the seated rider, who is not drawn meanwhile.
        auto* seated = remote->transform().Find("Rider")->sceneObject().GetComponent<SkinnedMeshRenderer>();
        EXPECT_FALSE(seated->enabled());
        EXPECT_TRUE(remote->motoController->enabled()) << "the remote copy waits 0.25 s";
        // With the step above this makes 15 steps, or 0.3 s, which is past the 0.25 s delay.
        room.Steps(14);
        EXPECT_FALSE(remote->motoController->enabled());
        EXPECT_FALSE(owner->motoController->enabled());

        owner->GetBackOnBike();
        ASSERT_TRUE(room.StepUntil([&] { return !remote->dislodged.Value(); }));
        // The figure's removal and the controller's return are given 0.3 s as well, counted from
        // when the host sees the recovery.
        room.Steps(15);
        EXPECT_FALSE(owner->instantiatedRagdoll);
        EXPECT_FALSE(remote->instantiatedRagdoll);
        EXPECT_TRUE(owner->motoController->enabled());
        EXPECT_TRUE(remote->motoController->enabled());
        EXPECT_TRUE(seated->enabled());
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(Errors(room.host().w()).empty()) << Errors(room.host().w()).front();
    }
}

TEST(MotoStatus, RespawnSetsAnOverturnedVehicleUprightWhereItLies) {
    Room room(1);
    room.Spawn(1);
    Peer& client = room.peer(1);
    MotoStatus* status = client.StatusOf(1);
    // A jump from rest to 20 m/s exceeds the threshold of 12 and throws the rider off in one step.
    status->rb->SetVelocity({0, 0, 20});
    room.Steps(1);
    ASSERT_TRUE(status->dislodged.Value());
    status->rb->SetVelocity({0, 0, 0});
    status->rb->SetRotation(Quaternion::Euler(0, 40, 170));  // came to rest on its back, heading 40°
    room.Steps(2);
    const Vector3 lying = status->transform().position();

    client.respawnButton->GetComponent<Respawn>()->RespawnPlayer();
    // The client asks for the respawn, but the wait is on the host's copy, so the recovery must
    // also have crossed the network.
    ASSERT_TRUE(room.StepUntil([&] { return !room.host().StatusOf(1)->dislodged.Value(); }));
    room.Steps(50);  // a second: not thrown off again
    EXPECT_FALSE(status->dislodged.Value());
    const Vector3 e = status->transform().eulerAngles();
    // Maps an angle to the range around zero: 359.8 + 180 is 539.8, modulo 360 is 179.8, minus 180
    // is -0.2. Compared raw, 359.8 would fail although the vehicle is almost level.
    EXPECT_NEAR(std::fmod(e.x + 180, 360) - 180, 0, 0.5f);
    EXPECT_NEAR(e.y, 40, 0.5f);
    EXPECT_NEAR(std::fmod(e.z + 180, 360) - 180, 0, 0.5f);
    EXPECT_LT((status->transform().position() - lying).Magnitude(), 1e-3f);
    EXPECT_FALSE(room.host().StatusOf(1)->instantiatedRagdoll);
}

// Argument 0 leans the vehicle to 5 degrees and freezes it, 1 raises and releases it, and 2 leaves
// an upright vehicle as it was. The order matters, since 1 is checked against the state 0 left
// behind.
TEST(MotoStatus, BikeStand) {
    Room room;
    MotoStatus* status = SpawnStill(room);
    room.Steps(2);
    Transform& t = status->transform();
    // A heading other than zero lets the later check prove that leaning changes the roll alone.
    t.SetRotation(Quaternion::Euler(0, 70, 0));

    status->StartRoutine(status->BikeStand(2));
    room.Steps(100);
    EXPECT_NEAR(t.eulerAngles().z, 0, 1e-3f);
    EXPECT_EQ(status->rb->constraints(), RigidbodyConstraintsNone);
    EXPECT_TRUE(status->motoController->enabled());

    status->StartRoutine(status->BikeStand(0));
    // Sampled early in the routine, since the steering is already turned before the lean is
    // complete.
    room.Steps(5);
    EXPECT_LT(status->motoController->customSteerAxis, -0.3f);
    room.Steps(95);
    EXPECT_NEAR(t.eulerAngles().z, 5, 1e-3f);
    EXPECT_NEAR(t.eulerAngles().y, 70, 1e-3f);
    EXPECT_EQ(status->rb->constraints(), FreezeAll);
    EXPECT_FALSE(status->motoController->enabled());

    status->StartRoutine(status->BikeStand(1));
    room.Steps(50);
    EXPECT_NEAR(std::fmod(t.eulerAngles().z + 180, 360) - 180, 0, 1e-2f);
    EXPECT_EQ(status->rb->constraints(), RigidbodyConstraintsNone);
    EXPECT_TRUE(status->motoController->enabled());
}

// These figures are networked objects spawned by request, so both peers must agree on their
// number.
TEST(MotoStatus, HostRequestsSpawnAndDespawnANetworkedFigureForTheOwnerOnly) {
    Room room(1);
    room.Spawn(1);
    MotoStatus* mine = room.peer(1).StatusOf(1);
    mine->SpawnRagdollServerRpc(Vector3{2, 1, 3}, Quaternion::Identity(), int32_t(1));
    auto figuresOf = [](Peer& p) {
        int n = 0;
        // Counts a figure only if it is spawned on the network and owned by client 1, so a purely
        // local crash figure is left out.
        for (auto* f : p.w().FindObjectsOfType<MotoRagdollJointImitation>(true))
            if (auto* o = f->GetComponent<NetworkedObject>(); o && o->IsSpawned()) n += o->OwnerClientId() == 1;
        return n;
    };
    ASSERT_TRUE(room.StepUntil([&] { return figuresOf(room.peer(1)) == 1; }));
    EXPECT_EQ(figuresOf(room.host()), 1);

    // The host's copy of the client's vehicle is not the host's to ask with.
    room.host().StatusOf(1)->SpawnRagdollServerRpc(Vector3{0, 1, 0}, Quaternion::Identity(), int32_t(0));
    // A refused request gives no event to wait for, so ten steps allow a wrongly spawned figure to
    // appear.
    room.Steps(10);
    EXPECT_EQ(figuresOf(room.host()), 1);

    mine->DespawnRagdollServerRpc(int32_t(1));
    ASSERT_TRUE(room.StepUntil([&] { return figuresOf(room.peer(1)) == 0; }));
    EXPECT_EQ(figuresOf(room.host()), 0);
}
