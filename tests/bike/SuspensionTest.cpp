// The sprung fork and swing arm on a small rig dropped onto the ground: the owner measures on the network tick,
// a remote copy in a second World reproduces the parts from the replicated values, a locked suspension stays still.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/net/NetworkedTransform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ConfigurableJoint.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoSuspensionManager.h"

using namespace engine;

namespace {

WorldOptions Quiet(const std::string& name) {
    WorldOptions o;
    o.name = name;
    o.seed = 3;
    o.logEcho = false;
    return o;
}

void Ground(World& w) {
    SceneObject& g = w.CreateObject("Ground");
    g.tag = "Ground";
    // The box is 1 high and centred at -0.5, which puts its top face at y = 0. Spawn heights in
    // the tests can then be read as heights above the ground.
    g.transform().SetPosition({0, -0.5f, 0});
    g.AddComponent<BoxCollider>()->SetSize({100, 1, 100});
}

// Ties a part to the frame with all six degrees of freedom locked. MakeRig builds the same joints
// for both rigs, so any real travel in the sprung one comes from the suspension component acting
// on its `enable` flag.
ConfigurableJoint& JoinTo(SceneObject& part, Rigidbody& frame) {
    auto* j = part.AddComponent<ConfigurableJoint>();
    j->SetConnectedBody(&frame);
    for (int i = 0; i < 6; ++i) {
        const auto locked = ConfigurableJointMotion::Locked;
        switch (i) {
            case 0: j->SetXMotion(locked); break;
            case 1: j->SetYMotion(locked); break;
            case 2: j->SetZMotion(locked); break;
            case 3: j->SetAngularXMotion(locked); break;
            case 4: j->SetAngularYMotion(locked); break;
            default: j->SetAngularZMotion(locked); break;
        }
    }
    return *j;
}

// A 120 kg frame that cannot tip, a fork sliding under its front and an arm swinging under its rear, each ending in
// a tyre; a visible fork tube and rear spring; the suspension set to `enable`.
SceneObject* MakeRig(World& w, Vector3 p, Quaternion r, bool enable) {
    SceneObject& root = w.CreateObject("Rig");
    root.transform().SetPositionAndRotation(p, r);
    root.AddComponent<NetworkedObject>();
    root.AddComponent<NetworkedTransform>();
    auto* body = root.AddComponent<Rigidbody>();
    body->SetMass(120);
    // With rotation frozen, the landing cannot pitch or roll the frame, so its energy goes into
    // the fork and the arm.
    body->SetConstraints(FreezeRotation);
    body->SetSolverIterations(20);
    root.AddComponent<BoxCollider>()->SetSize({0.3f, 0.3f, 1.2f});

    SceneObject& fork = w.CreateObject("Fork", &root.transform());
    fork.transform().SetLocalPosition({0, -0.3f, 0.8f});
    fork.AddComponent<Rigidbody>()->SetMass(8);
    fork.GetComponent<Rigidbody>()->SetSolverIterations(20);
    // The fork's origin is 0.3 below the root and the sphere's radius is 0.3, so the front tyre
    // touches the ground when the root is at y = 0.6.
    fork.AddComponent<SphereCollider>()->SetRadius(0.3f);
    JoinTo(fork, *body);
    SceneObject& tube = w.CreateObject("Tube", &fork.transform());

    SceneObject& arm = w.CreateObject("Arm", &root.transform());
    arm.transform().SetLocalPosition({0, -0.1f, -0.2f});
    arm.AddComponent<Rigidbody>()->SetMass(8);
    arm.GetComponent<Rigidbody>()->SetSolverIterations(20);
    auto* tyre = arm.AddComponent<SphereCollider>();
    tyre->SetRadius(0.3f);
    // Relative to the root the rear tyre's centre is at y = -0.1 - 0.2 = -0.3 and z = -0.2 - 0.6 =
    // -0.8. That mirrors the fork at z = 0.8, so both tyres land together. The offset from the
    // arm's origin gives the ground a lever to swing the arm with.
    tyre->SetCenter({0, -0.2f, -0.6f});
    JoinTo(arm, *body);
    SceneObject& coil = w.CreateObject("Spring", &root.transform());

    auto* s = root.AddComponent<MotoSuspensionManager>();
    // These fields are filled in after AddComponent has returned, so the component cannot depend
    // on them while it is being added. They must all be set before the first frame runs.
    s->enable = enable;
    s->fSuspension = &fork;
    s->rSuspension = &arm;
    s->frontSpring = 30000;
    s->frontDamper = 1500;
    s->rearSpring = 6000;
    s->rearDamper = 300;
    s->frontSuspensionMesh = &tube;
    s->spring = &coil;
    return &root;
}

struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
};

// A host (peers[0]) and optionally a client over one memory network, both with ground and both rig templates.
struct Room {
    // Declared before `peers` so that it is destroyed after them: the transports held by the
    // network managers come from this object.
    MemoryNetwork memory;
    double now = 0;
    std::vector<Peer> peers;

    explicit Room(int count) {
        // The clock captures `this`, so a Room has to stay where it was constructed; copying or
        // moving it would leave the network reading the time of another object.
        memory.SetClock([this] { return now; });
        for (int i = 0; i < count; ++i) {
            Peer p;
            p.world = std::make_unique<World>(Quiet(i == 0 ? "host" : "client"));
            Ground(*p.world);
            p.net = &NetworkManager::Of(*p.world);
            p.net->SetTransport(std::unique_ptr<Transport>(memory.CreateTransport()));
            // Each peer registers the same names before it starts, because a client builds its own
            // copy of a spawned rig from its own template. The two templates differ only in the
            // `enable` flag.
            p.net->RegisterTemplate("Sprung", [](World& w, Vector3 at, Quaternion r) { return MakeRig(w, at, r, true); });
            p.net->RegisterTemplate("Locked", [](World& w, Vector3 at, Quaternion r) { return MakeRig(w, at, r, false); });
            peers.push_back(std::move(p));
        }
        EXPECT_TRUE(peers[0].net->StartHost());
        for (size_t i = 1; i < peers.size(); ++i) {
            EXPECT_TRUE(peers[i].net->StartClient());
            // Frame steps the host as well, which the handshake needs in order to progress. The
            // wait is capped at 120 frames, or 2 seconds of simulated time, so a failed connection
            // cannot hang the test.
            for (int f = 0; f < 120 && !peers[i].net->IsConnectedClient(); ++f) Frame();
        }
    }
    // Advances the shared clock once and then runs each world, host first, so that all peers see
    // the same time within a frame. Time moves only here, which keeps the tests independent of
    // real time.
    void Frame() {
        now += 1.0 / 60;
        for (auto& p : peers) p.world->RunFrame(1.0 / 60);
    }
    // Gives null while the object has not reached that peer, as well as when it has no suspension
    // component, so callers check the result before using it.
    MotoSuspensionManager* On(size_t peer, uint64_t id) {
        NetworkedObject* o = peers[peer].net->FindObject(id);
        return o ? o->GetComponent<MotoSuspensionManager>() : nullptr;
    }
};

// Measures the swing from the arm's actual local rotation, not from the published value, so that
// the two can be compared. The result is unsigned.
float ArmTurn(const MotoSuspensionManager& s) {
    return Quaternion::Angle(s.rSuspensionAngleInitialRot, s.rSuspension->transform().localRotation());
}

}  // namespace

TEST(Suspension, LandingCompressesForkAndArmAndACopyInAnotherWorldShowsBoth) {
    Room room(2);
    // At 1.2 the tyres hang 0.6 above the ground, since their lowest points are 0.6 below the
    // root. That drop is what compresses the suspension.
    const uint64_t id = room.peers[0].net->SpawnTemplate("Sprung", {0, 1.2f, 0}, Quaternion::Identity(), 0)->NetworkObjectId();
    MotoSuspensionManager* owner = room.On(0, id);
    ASSERT_NE(owner, nullptr);

    // Drop, land, and note the deepest fork travel and arm swing the owner publishes.
    float deepest = 0, widest = 0;
    // The rig takes some time to reach the client, so the loop looks for the copy each frame until
    // it appears and checks it in every frame after that.
    MotoSuspensionManager* copy = nullptr;
    float copyTravelSeen = 0, copyTurnSeen = 0;
    for (int f = 0; f < 150; ++f) {
        room.Frame();
        // The peaks are collected during the run because the springs push back after the landing;
        // a single reading at the end would miss the deepest point.
        deepest = std::max(deepest, owner->fSuspensionElevation.Value());
        widest = std::max(widest, owner->rSuspensionAngle.Value());
        if (!copy) copy = room.On(1, id);
        if (copy) {
            // The copy's parts sit where the replicated values put them, along the configured direction.
            const Vector3 offset = copy->fSuspension->transform().localPosition() - copy->fSuspensionInitialPos;
            EXPECT_NEAR(Vector3::Distance(offset, copy->fSuspensionDirection * copy->fSuspensionElevation.Value()), 0, 1e-4f);
            EXPECT_NEAR(ArmTurn(*copy), copy->rSuspensionAngle.Value(), 0.05f);
            copyTravelSeen = std::max(copyTravelSeen, offset.y);
            copyTurnSeen = std::max(copyTurnSeen, ArmTurn(*copy));
        }
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(deepest, 0.01f) << "the fork compresses on landing";
    EXPECT_GT(widest, 1.0f) << "the arm swings on landing";
    EXPECT_GT(copyTravelSeen, 0.01f) << "the copy's fork moves up its direction";
    EXPECT_GT(copyTurnSeen, 1.0f) << "the copy's arm turns";

    // At rest the published values are the owner's measured travel and swing, and the copy agrees.
    EXPECT_NEAR(owner->fSuspensionElevation.Value(),
                Vector3::Distance(owner->fSuspension->transform().localPosition(), owner->fSuspensionInitialPos), 2e-3f);
    // The copy holds a received value, so it must match almost exactly. The owner's check above is
    // looser because its parts are live bodies that can still move a little after a tick has
    // measured them.
    EXPECT_NEAR(copy->fSuspensionElevation.Value(), owner->fSuspensionElevation.Value(), 1e-6f);
    EXPECT_NEAR(copy->rSuspensionAngle.Value(), owner->rSuspensionAngle.Value(), 1e-6f);
}

TEST(Suspension, LockedSuspensionPublishesNothingAndMovesNothing) {
    Room room(2);
    const uint64_t id = room.peers[0].net->SpawnTemplate("Locked", {0, 1.2f, 0}, Quaternion::Identity(), 0)->NetworkObjectId();
    MotoSuspensionManager* owner = room.On(0, id);
    ASSERT_NE(owner, nullptr);
    // One frame runs before the snapshots below, so that anything the component sets up on its
    // first frame is already part of the baseline.
    room.Frame();
    const Vector3 springScale = owner->spring->transform().localScale();
    const Quaternion tube = owner->frontSuspensionMesh->transform().localRotation();
    int ticks = 0;
    // Counts ticks to show that the published zeros come from the locked suspension and not from a
    // tick that never fired. The 150 frames last 2.5 seconds, so more than 60 ticks means a rate
    // above 24 per second.
    room.peers[0].net->OnTick.Add([&](uint64_t) { ++ticks; });
    float worstTravel = 0, worstTurn = 0;
    for (int f = 0; f < 150; ++f) {
        room.Frame();
        worstTravel = std::max(worstTravel, Vector3::Distance(owner->fSuspension->transform().localPosition(),
                                                              owner->fSuspensionInitialPos));
        worstTurn = std::max(worstTurn, ArmTurn(*owner));
        // Compared exactly and in every frame: the joints may give a little under load, but that
        // slack must not leak into the replicated values.
        EXPECT_EQ(owner->fSuspensionElevation.Value(), 0.0f);
        EXPECT_EQ(owner->rSuspensionAngle.Value(), 0.0f);
    }
    EXPECT_GT(ticks, 60) << "the tick still runs";
    // Locked joints give only the solver's slack under the landing (the sprung rig travels tens of centimetres).
    EXPECT_LT(worstTravel, 0.05f) << "the fork is locked";
    EXPECT_LT(worstTurn, 5.0f) << "the arm is locked";
    EXPECT_EQ(owner->spring->transform().localScale(), springScale);
    EXPECT_EQ(Quaternion::Angle(owner->frontSuspensionMesh->transform().localRotation(), tube), 0.0f);
    auto* copy = room.On(1, id);
    ASSERT_NE(copy, nullptr);
    // Exact equality, unlike the 5 cm allowed to the owner: with zero published, the slack in the
    // host's joints must not show on the client.
    EXPECT_EQ(copy->fSuspension->transform().localPosition(), copy->fSuspensionInitialPos);
}

TEST(Suspension, RotationsCloserThanTheThresholdCountAsNone) {
    const Quaternion base = Quaternion::Euler(10, 30, 0);
    struct Case { float degrees; float expected; };
    // The 0.02 tolerance is tighter than the small angles, so returning 0.1 or 0.15 unchanged
    // would fail. Together with the 0.5 case, this places the threshold between 0.15 and 0.5
    // degrees.
    for (Case c : {Case{0, 0}, Case{0.1f, 0}, Case{0.15f, 0}, Case{0.5f, 0.5f}, Case{12, 12}, Case{90, 90}}) {
        const Quaternion turned = base * Quaternion::AngleAxis(c.degrees, Vector3::right());
        EXPECT_NEAR(MotoSuspensionManager::AngleBetween(base, turned), c.expected, 0.02f) << c.degrees << " deg";
        Quaternion negated = turned;
        // A quaternion with all four components negated describes the same rotation. A formula
        // that used the sign of the dot product would read it as nearly a full turn, for example
        // 360 degrees instead of 0.
        negated.x = -negated.x; negated.y = -negated.y; negated.z = -negated.z; negated.w = -negated.w;
        EXPECT_NEAR(MotoSuspensionManager::AngleBetween(base, negated), c.expected, 0.02f) << "same rotation, other sign";
    }
}

TEST(Suspension, ArmTurnedOnTheTickByLessThanTheThresholdPublishesZero) {
    Room room(1);
    // Spawned at 0.6 the tyres just touch the ground, so there is no drop to swing the arm before
    // it is posed by hand.
    const uint64_t id = room.peers[0].net->SpawnTemplate("Sprung", {0, 0.6f, 0}, Quaternion::Identity(), 0)->NetworkObjectId();
    MotoSuspensionManager* s = room.On(0, id);
    ASSERT_NE(s, nullptr);
    room.Frame();
    s->rSuspension->transform().SetLocalRotation(s->rSuspensionAngleInitialRot * Quaternion::AngleAxis(0.1f, Vector3::right()));
    // The tick is called directly, with no frame in between, so that neither physics nor the joint
    // can move the arm away from the rotation just set.
    s->OnNetworkTick();
    EXPECT_EQ(s->rSuspensionAngle.Value(), 0.0f);
    // The same steps with 5 degrees show that the earlier zero came from the threshold and not
    // from a value that is never written.
    s->rSuspension->transform().SetLocalRotation(s->rSuspensionAngleInitialRot * Quaternion::AngleAxis(5, Vector3::right()));
    s->OnNetworkTick();
    EXPECT_NEAR(s->rSuspensionAngle.Value(), 5.0f, 0.01f);
}

TEST(Suspension, RearSpringShrinksOnlyWhileTheArmPitchesBetweenZeroAndTwentyDegrees) {
    // Not spawned, the component presents like a remote copy: the arm follows rSuspensionAngle.
    struct Case { float armDegrees; float expectedScaleY; };
    // Inside the range the spring loses 1/20 of its height per degree: 5 degrees gives 1 - 5/20 =
    // 0.75 and 10 gives 1 - 10/20 = 0.5. At 20 the range has ended, so the scale is back at 1
    // instead of reaching 0.
    for (Case c : {Case{0, 1.0f}, Case{5, 0.75f}, Case{10, 0.5f}, Case{20, 1.0f}, Case{30, 1.0f}}) {
        World w(Quiet("spring"));
        SceneObject* rig = MakeRig(w, {0, 5, 0}, Quaternion::Identity(), true);
        // There is no ground in this world, so a dynamic frame would fall; kinematic bodies also
        // keep physics from changing the arm's pitch between the frames below.
        rig->GetComponent<Rigidbody>()->SetIsKinematic(true);
        auto* s = rig->GetComponent<MotoSuspensionManager>();
        s->rSuspension->GetComponent<Rigidbody>()->SetIsKinematic(true);  // held where the value puts it
        w.RunFrame(1.0 / 60);
        s->rSuspensionAngle = c.armDegrees;
        w.RunFrame(1.0 / 60);  // places the arm
        w.RunFrame(1.0 / 60);  // squashes the spring from the arm's pitch
        EXPECT_NEAR(s->spring->transform().localScale().y, c.expectedScaleY, 1e-3f) << c.armDegrees << " deg";
        EXPECT_EQ(s->spring->transform().localScale().x, 1.0f);
    }
}

TEST(Suspension, ADestroyedComponentHearsNoMoreTicks) {
    Room room(1);
    NetworkManager& net = *room.peers[0].net;
    // Compares against a count taken before the spawn, so the test does not depend on how many
    // listeners the manager already has.
    const size_t before = net.OnTick.size();
    const uint64_t id = net.SpawnTemplate("Sprung", {0, 0.6f, 0}, Quaternion::Identity(), 0)->NetworkObjectId();
    room.Frame();
    EXPECT_EQ(net.OnTick.size(), before + 1);
    MotoSuspensionManager* s = room.On(0, id);
    ASSERT_NE(s, nullptr);
    // Destroys the component alone, not its object. A handler left in OnTick would be called on a
    // destroyed component by the frames that follow.
    engine::Destroy(*s);
    for (int f = 0; f < 10; ++f) room.Frame();  // ticks run after the component is gone
    EXPECT_EQ(net.OnTick.size(), before);
    EXPECT_NE(net.FindObject(id), nullptr) << "the vehicle itself lives on";
}
