/*
 * Runs the rider and follow camera without a window and checks bone positions, blend weights and
 * camera placement after stretches of simulated time. The rider tests go through Ride, which
 * starts a host and optional clients on an in-memory network, spawns one bike and waits until
 * every peer has it. A test then writes the values the vehicle would produce, runs frames and
 * compares the outcome. The bike has to exist on a peer before that peer's accessors are used. The
 * camera tests need no network and build a bare World.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/anim/Rig.h"
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoPerfectMouseLook.h"
#include "game/Física/Scripts/MotoProceduralIKHandler.h"

using namespace engine;

namespace {

// A file that cannot be opened gives an empty string; no error is raised here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Compares the distance between the points, not each axis: an offset of (0.3, 0.4, 0) counts as
// 0.5.
void ExpectNear(Vector3 a, Vector3 b, float tol, const std::string& what = "") {
    EXPECT_LT((a - b).Magnitude(), tol) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                        << b.y << ", " << b.z << ")";
}

float Angle(Quaternion a, Quaternion b) { return Quaternion::Angle(a, b); }

// The real rider template under a bare vehicle whose controller is switched off: the tests play the vehicle's part
// by writing the values its physics would write.
std::shared_ptr<Content> RiderContent() {
    auto content = std::make_shared<Content>();
    // Added before the bike, whose template refers to it as @Rider.
    auto rider = content->AddTemplateFromString("Rider", ReadFile(Content::DefaultDirectory() + "/templates/Rider.json"),
                                                "Rider.json");
    EXPECT_TRUE(rider.ok()) << rider.error;
    // Gravity is off so that the bike stays where a test puts it. The overrides tie both grips to
    // Bar, which lets a test steer the hands by turning that one object.
    auto bike = content->AddTemplateFromString("TestBike", R"({"name": "TestBike", "components": [
        {"type": "NetworkedObject"}, {"type": "Rigidbody", "fields": {"useGravity": false}}, {"type": "BoxCollider", "fields": {"size": [0.4, 0.4, 1.6]}},
        {"type": "MotoController", "enabled": false}],
        "children": [{"template": "@Rider", "name": "Rider", "position": [0, 0.85, -0.05], "overrides": [
            {"path": "Rig 1/LeftGrip", "type": "MultiParentConstraint", "fields": {"sourceObjects": [{"object": "Bar"}]}},
            {"path": "Rig 1/RightGrip", "type": "MultiParentConstraint", "fields": {"sourceObjects": [{"object": "Bar"}]}}]},
            {"name": "Bar", "position": [0, 1.0, 0.45]}]})");
    EXPECT_TRUE(bike.ok()) << bike.error;
    return content;
}

// net belongs to the world and is valid only as long as the world lives.
struct Peer {
    std::unique_ptr<World> world;
    NetworkManager* net = nullptr;
};

// Members are destroyed in reverse order, so the worlds in peers go first while the content and
// the network they use still exist. The clock callback keeps a pointer to this object, which
// therefore must not be copied or moved.
struct Ride {
    MemoryNetwork memory;
    double now = 0;
    std::shared_ptr<Content> content = RiderContent();
    std::vector<std::unique_ptr<Peer>> peers;
    uint64_t bikeId = 0;

    explicit Ride(int clients = 0) {
        memory.SetClock([this] { return now; });
        // The bound is inclusive: peer 0 is the host and 1..clients are the clients, so Ride(1)
        // makes two worlds.
        for (int i = 0; i <= clients; ++i) {
            auto p = std::make_unique<Peer>();
            WorldOptions o;
            o.name = i == 0 ? "host" : "client";
            o.logEcho = false;
            o.seed = 3;
            p->world = std::make_unique<World>(o);
            Content::Install(*p->world, content);
            p->net = &NetworkManager::Of(*p->world);
            p->net->SetTransport(memory.CreateTransport());
            // Every peer registers the template before any of them starts, so that a client knows
            // it when the spawn arrives.
            p->net->RegisterTemplate(TemplateRef(content->FindTemplate("TestBike"), "TestBike"));
            peers.push_back(std::move(p));
        }
        // The host starts first, so that the clients have something to connect to.
        EXPECT_TRUE(peers[0]->net->StartHost());
        for (int i = 1; i <= clients; ++i) EXPECT_TRUE(peers[i]->net->StartClient());
        NetworkedObject* bike = peers[0]->net->SpawnTemplate("TestBike", {0, 0, 0}, Quaternion::Identity(), 0);
        EXPECT_NE(bike, nullptr);
        // EXPECT does not stop the constructor, so a failed spawn must not be dereferenced here.
        bikeId = bike ? bike->NetworkObjectId() : 0;
        // Joining and spawning take some frames. The loop ends as soon as every peer has the bike
        // and gives up after 120 frames, 2 s of simulated time.
        for (int i = 0; i < 120 && !AllHaveBike(); ++i) Run(1.0 / 60);
        EXPECT_TRUE(AllHaveBike());
        // Gives the components time to start before the controllers are switched off; done
        // earlier, the start step would switch them on again.
        Run(0.1);
        // The vehicle stands still under test control: its controller stays off (getting back on the bike
        // switches it on at start), and its speed is the body's.
        for (size_t i = 0; i < peers.size() && AllHaveBike(); ++i) {
            Moto(int(i)).SetEnabled(false);
            Moto(int(i)).rb = Bike(int(i)).GetComponent<Rigidbody>();
        }
    }
    // Acts on the host's copy, which owns the bike.
    void SetSpeed(float v) { Bike().GetComponent<Rigidbody>()->SetVelocity({0, 0, v}); }
    bool AllHaveBike() {
        for (auto& p : peers)
            if (!p->net->FindObject(bikeId)) return false;
        return true;
    }
    void Run(double seconds, double dt = 1.0 / 60) {
        // The small margin absorbs rounding in the summed steps. Run(0.1) at 1/60 s makes 6
        // frames; without it a sum just under 0.1 could add a seventh.
        for (double t = 0; t < seconds - 1e-9; t += dt) {
            // The network clock moves before the worlds step, so all peers see the same new time
            // in one round.
            now += dt;
            for (auto& p : peers) p->world->RunFrame(dt);
        }
    }
    // Looks the bike up by its network id on each call and uses the result unchecked, so that peer
    // must already have it.
    SceneObject& Bike(int peer = 0) { return peers[peer]->net->FindObject(bikeId)->sceneObject(); }
    MotoController& Moto(int peer = 0) { return *Bike(peer).GetComponent<MotoController>(); }
    SceneObject& Rider(int peer = 0) { return Bike(peer).transform().Find("Rider")->sceneObject(); }
    MotoAnimController& Anim(int peer = 0) { return *Rider(peer).GetComponent<MotoAnimController>(); }
    MotoProceduralIKHandler& Ik(int peer = 0) { return *Rider(peer).GetComponent<MotoProceduralIKHandler>(); }
    // The path is relative to the rider and has to exist: the check names a wrong one, but the
    // reference is formed either way.
    Transform& At(const std::string& path, int peer = 0) {
        Transform* t = Rider(peer).transform().Find(path);
        EXPECT_NE(t, nullptr) << path;
        return *t;
    }
};

const std::string kHips = "mixamorig:Hips";
// Ends at the foot bone, as the right one does, because the pose tests compare feet with their
// targets. The paths build on one another and must stay in this order, since constants in one file
// are initialised from top to bottom.
const std::string kLeftLeg = kHips + "/mixamorig:LeftUpLeg/mixamorig:LeftLeg/mixamorig:LeftFoot";
const std::string kRightLeg = kHips + "/mixamorig:RightUpLeg/mixamorig:RightLeg/mixamorig:RightFoot";
const std::string kSpine2 = kHips + "/mixamorig:Spine/mixamorig:Spine1/mixamorig:Spine2";
const std::string kHead = kSpine2 + "/mixamorig:Neck/mixamorig:Head";
const std::string kLeftHand = kSpine2 + "/mixamorig:LeftShoulder/mixamorig:LeftArm/mixamorig:LeftForeArm/mixamorig:LeftHand";
const std::string kRightHand = kSpine2 + "/mixamorig:RightShoulder/mixamorig:RightArm/mixamorig:RightForeArm/mixamorig:RightHand";

}  // namespace

TEST(RiderTemplate, StartFindsEveryTargetAndTheRigHoldsThePose) {
    Ride ride;
    MotoAnimController& anim = ride.Anim();
    MotoProceduralIKHandler& ik = ride.Ik();
    // Compares addresses: the references found at start must be this rider's own components, not
    // just any of the right type.
    EXPECT_EQ(anim.motoController.get(), &ride.Moto());
    EXPECT_EQ(anim.anim.get(), ride.Rider().GetComponent<Animator>());
    EXPECT_EQ(anim.rig.get(), ride.At("Rig 1").sceneObject().GetComponent<Rig>());
    // Fatal, because later steps of the pose depend on both foot constraints.
    ASSERT_TRUE(anim.leftFoot && anim.leftFootIdle);
    for (auto* t : {&ik.hipIKTarget, &ik.chestIKTarget, &ik.headIKTarget, &ik.leftFootIKTarget, &ik.rightFootIKTarget,
                    &ik.rightHandIKTarget})
        EXPECT_TRUE(*t);
    EXPECT_EQ(ik.rightFootIKTarget.get(), &ride.At("Rig 1/RightFootIK/Target").sceneObject());
    EXPECT_EQ(ik.rightHandIKTarget.get(), &ride.At("Rig 1/RightHandIK/Target").sceneObject());
    EXPECT_TRUE(ik.chestRange && ik.hipRange && ik.headRange);

    // Riding along: both feet on their pegs, hands on the grips, hips on the seat, eyes ahead.
    ride.Moto().isAccelerating = true;
    ride.Ik().leanFowardAngle = 12;
    ride.Run(0.5);
    ExpectNear(ride.At(kLeftLeg).position(), ride.At("Rig 1/LeftFootIK/Target").position(), 0.01f, "left foot");
    ExpectNear(ride.At(kRightLeg).position(), ride.At("Rig 1/RightFootIK/Target").position(), 0.01f, "right foot");
    ExpectNear(ride.At(kLeftHand).position(), ride.At("Rig 1/LeftHandIK/Target").position(), 0.02f, "left hand");
    ExpectNear(ride.At(kRightHand).position(), ride.At("Rig 1/RightHandIK/Target").position(), 0.02f, "right hand");
    ExpectNear(ride.At(kHips).position(), ride.At("Rig 1/HipIK/Target").position(), 0.005f, "hips");
    Vector3 look = ride.At(kHead).forward();
    Vector3 toTarget = (ride.At("Rig 1/HeadIK/Target").position() - ride.At(kHead).position()).Normalized();
    // Compares directions, so it holds whatever the distance to the target.
    EXPECT_LT(Vector3::Angle(look, toTarget), 2.0f);
}

TEST(RiderPose, HandsFollowTheHandlebarAsItTurns) {
    Ride ride;
    ride.Moto().isAccelerating = true;
    ride.Ik().leanFowardAngle = 12;
    ride.Run(0.2);
    Transform& bar = ride.Bike().transform().Find("Bar")->sceneObject().transform();
    // A copy, taken before the bar turns, so the hand's later movement can be measured against it.
    Vector3 leftBefore = ride.At(kLeftHand).position();
    bar.SetLocalRotation(Quaternion::Euler(0, 20, 0));   // the bar turns
    ride.Run(0.2);
    Vector3 grip = ride.At("Rig 1/LeftHandIK/Target").position();
    // The grip must circle the bar's pivot: the old offset from the pivot, turned by 20 degrees,
    // gives the new place. The bike is not rotated, so the bar's local turn is also its turn in
    // the world.
    ExpectNear(grip, bar.position() + Quaternion::Euler(0, 20, 0) * (leftBefore - bar.position()), 0.02f, "grip target");
    ExpectNear(ride.At(kLeftHand).position(), grip, 0.02f, "left hand on its grip");
    // Rules out a hand and a target that both stayed put. A 20 degree turn moves a point by about
    // 0.35 times its distance from the axis, so 0.08 needs a grip more than 0.23 m out.
    EXPECT_GT((ride.At(kLeftHand).position() - leftBefore).Magnitude(), 0.08f);
}

TEST(RiderPose, HeadTargetIsTenMetresAheadAlongTheHeadingEvenWhenThePoseIsOff) {
    for (bool enabled : {true, false}) {
        Ride ride;
        ride.Bike().transform().SetPosition({5, 1, -3});
        // The heading comes from this field and not from the transform, which stays unrotated.
        ride.Moto().angleRotation = 30;
        ride.Ik().isEnabled = enabled;
        ride.Run(0.1);
        // A heading of 30 degrees turns (0, 0, 10) into (5, 0, 8.66), so the target belongs at
        // about (10, 1, 5.66).
        ExpectNear(ride.Ik().headIKTarget->transform().position(),
                   ride.Bike().transform().position() + Quaternion::Euler(0, 30, 0) * Vector3{0, 0, 10}, 5e-3f,
                   "head target");
        // Confirms that the bike itself stayed put, so the check above did not measure from a
        // place it had drifted to.
        ExpectNear(ride.Bike().transform().position(), {5, 1, -3}, 0.01f, "bike");
    }
}

TEST(RiderPose, LeanAnglesSwingTheChestAndTurnTheRider) {
    Ride ride;
    MotoProceduralIKHandler& ik = ride.Ik();
    Transform& chest = ik.chestIKTarget->transform();
    // The starting distance is the radius of the sphere; leaning may change the direction of the
    // chest target but not its distance.
    float r = chest.localPosition().Magnitude();
    ik.leanFowardAngle = 20;
    ik.leanSidewaysAngle = -15;
    ride.Run(0.1);
    ExpectNear(chest.localPosition(), Quaternion::Euler(20, 0, -15) * Vector3::up() * r, 1e-4f, "chest on its sphere");
    // The order of the two turns matters. The chest has the sideways lean on the left of the
    // product and the rider has it on the right.
    EXPECT_LT(Angle(chest.localRotation(), Quaternion::Euler(0, 0, -15) * Quaternion::Euler(20, 0, 0)), 0.05f);
    // The rider takes the full forward lean but a third of the sideways one: -15 becomes -5.
    EXPECT_LT(Angle(ride.Rider().transform().localRotation(), Quaternion::Euler(20, 0, 0) * Quaternion::Euler(0, 0, -5)),
              0.05f);
    EXPECT_EQ(ik.chestRange->weight, 1);
    EXPECT_EQ(ik.hipRange->weight, 1);
    EXPECT_EQ(ik.headRange->weight, 1);

    // A trick switches the pose off: chest and rider stay where they were put, the weights keep their values.
    ik.isEnabled = false;
    // Differs from the 1 that the active pose writes, so a write during the switched-off run would
    // show. The new lean angles serve the same purpose for chest and rider.
    ik.headRange->weight = 0.3f;
    ik.leanFowardAngle = -10;
    ik.leanSidewaysAngle = 30;
    Quaternion riderBefore = ride.Rider().transform().localRotation();
    Vector3 chestBefore = chest.localPosition();
    ride.Run(0.1);
    // Exact comparison is right here, because with the pose off nothing may write these values at
    // all.
    EXPECT_EQ(ride.Rider().transform().localRotation(), riderBefore);
    EXPECT_EQ(chest.localPosition(), chestBefore);
    EXPECT_EQ(ik.headRange->weight, 0.3f);
}

TEST(RiderPose, RiderEasesBetweenTheNormalAndTheWheelieSeat) {
    Ride ride;
    MotoProceduralIKHandler& ik = ride.Ik();
    // x is used for the wheelie seat and y for the normal one, both with the sign turned: the
    // rider eases to z -0.12 or to -0.02.
    ik.MaxMin = {0.12f, 0.02f};
    Transform& rider = ride.Rider().transform();
    rider.SetLocalPosition({0, 0.85f, 0.3f});
    ik.isOnWheelie = true;
    // One physics step moves z by (-K - z) x dt x 5.
    float dt = ride.peers[0]->world->time().fixedDeltaTime;
    // Called directly, so that exactly one step can be checked.
    ik.OnPhysicsStep();
    // With a step of 0.02 s, for instance, z moves by -0.42 x 0.1 = -0.042, from 0.3 to 0.258.
    EXPECT_NEAR(rider.localPosition().z, 0.3f + (-0.12f - 0.3f) * dt * 5, 1e-6f);
    EXPECT_EQ(rider.localPosition().y, 0.85f);
    // Each step removes a fixed share of the gap, so the rider approaches the seat without quite
    // reaching it; 3 s bring the rest far below the tolerance.
    ride.Run(3);
    EXPECT_NEAR(rider.localPosition().z, -0.12f, 1e-3f);
    ik.isOnWheelie = false;
    ride.Run(3);
    EXPECT_NEAR(rider.localPosition().z, -0.02f, 1e-3f);
}

TEST(FootBlend, FootGoesOnThePegWithThrottleAndDownWhenNearlyStopped) {
    // peg and ground are the expected weights of leftFoot and leftFootIdle.
    struct Case { bool accelerating; float speed; bool disable; float peg, ground; };
    // From peg 0.5 / ground 0.5, after one second of frames.
    const Case cases[] = {
        {true, 8, false, 1, 0},       // throttle: foot on the peg
        {false, 0.5f, false, 0, 1},   // nearly stopped without throttle: foot down
        {false, 3, false, 0.5f, 0.5f},// coasting above 1 m/s: left as it was
        {true, 0.2f, false, 1, 0},    // throttle wins even at a standstill
        {false, 0.5f, true, 0.5f, 0.5f},  // a trick holds the feet
    };
    for (const Case& k : cases) {
        // A new ride for each case, so no weight or speed carries over from the last.
        Ride ride;
        MotoAnimController& anim = ride.Anim();
        ride.Moto().isAccelerating = k.accelerating;
        ride.SetSpeed(k.speed);
        anim.disable = k.disable;
        // Starting halfway tells the three outcomes apart: up to 1, down to 0, or untouched at
        // 0.5.
        anim.leftFoot->weight = 0.5f;
        anim.leftFootIdle->weight = 0.5f;
        ride.Run(1);
        EXPECT_NEAR(anim.leftFoot->weight, k.peg, 1e-3f) << k.accelerating << " " << k.speed << " " << k.disable;
        EXPECT_NEAR(anim.leftFootIdle->weight, k.ground, 1e-3f) << k.accelerating << " " << k.speed << " " << k.disable;
    }
}

TEST(FootBlend, LongFramesEndTheBlendOnItsTargetInsteadOfSwingingPastIt) {
    // 0.15 s frames, and 0.25 s ones (a phone drawing 4 fps), starting from the other pose.
    for (double frame : {0.15, 0.25}) {
        Ride ride;
        MotoAnimController& anim = ride.Anim();
        ride.SetSpeed(0);
        anim.leftFoot->weight = 1;
        anim.leftFootIdle->weight = 0;
        // Checked from the first frame on, so a single long step must already land on the target.
        // A step of 1.5 times the gap, for example, would carry the weight from 1 to -0.5.
        for (int i = 0; i < 8; ++i) {
            ride.peers[0]->world->RunFrame(frame);
            EXPECT_NEAR(anim.leftFoot->weight, 0, 1e-4f) << "frame " << i << " of " << frame << " s";
            EXPECT_NEAR(anim.leftFootIdle->weight, 1, 1e-4f) << "frame " << i << " of " << frame << " s";
        }
    }
}

TEST(FootBlend, RemoteCopyPutsTheFootDownFromTheOwnersSpeed) {
    // One client besides the host; peer 1 shows the copy of a bike it does not own.
    Ride ride(1);
    MotoAnimController& remote = ride.Anim(1);
    EXPECT_FALSE(remote.IsOwner());
    // Speed is the length of the velocity: 3 and 4 give 5.
    ride.Bike(0).GetComponent<Rigidbody>()->SetVelocity({3, 0, 4});
    // Throttle and velocity are written on the owner alone, so the copy has to learn of the change
    // through the network.
    ride.Moto(0).isAccelerating = true;
    ride.Run(1);
    EXPECT_NEAR(ride.Anim(0).speed.Value(), 5, 0.05f) << "the owner publishes the body's speed";
    EXPECT_NEAR(remote.speed.Value(), 5, 0.05f);
    EXPECT_NEAR(remote.leftFoot->weight, 1, 1e-3f);

    ride.Moto(0).isAccelerating = false;
    // 0.3 m/s is under the 1 m/s below which a foot goes down without throttle.
    ride.Bike(0).GetComponent<Rigidbody>()->SetVelocity({0.3f, 0, 0});
    ride.Run(1);
    EXPECT_LT(remote.speed.Value(), 1);
    EXPECT_NEAR(remote.leftFootIdle->weight, 1, 1e-3f);
    EXPECT_NEAR(remote.leftFoot->weight, 0, 1e-3f);
}

TEST(FootBlend, WaitTimeCountsDownWithinItsBounds) {
    Ride ride;
    MotoAnimController& anim = ride.Anim();
    // Above the upper bound of 1.5. One frame must bring it to exactly 1.5, so the frame's time
    // comes off before the limit is applied; the other order would give about 1.483.
    anim.waitTime = 5;
    ride.Run(1.0 / 60);
    EXPECT_FLOAT_EQ(anim.waitTime, 1.5f);
    ride.Run(2);
    // 2 s is longer than the 1.5 s left, so the countdown has to stop at 0 and not go negative.
    EXPECT_EQ(anim.waitTime, 0);
}

TEST(FollowCamera, SettlesBehindAndAboveThenPullsInFrontOfAWall) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    SceneObject& bike = w.CreateObject("Bike");
    bike.transform().SetRotation(Quaternion::Euler(0, 90, 0));   // heading +x
    SceneObject& camObject = w.CreateObject("Camera");
    camObject.transform().SetPosition({0, 3, -5});
    auto* cam = camObject.AddComponent<MotoCamera>();
    cam->target = &bike;
    cam->lookAtHeight = 1;
    // The camera eases towards its place, so it gets 6 s to settle before being measured.
    w.RunFor(6);
    // Heading +x, behind means -x: 20 back and 5 up from a bike at the origin.
    ExpectNear(camObject.transform().position(), {-20, 5, 0}, 0.05f, "behind and above");
    // The camera aims 1 above the bike, at (0, 1, 0), which from (-20, 5, 0) is the direction (20,
    // -4, 0).
    ExpectNear(camObject.transform().forward(), (Vector3{20, -4, 0}).Normalized(), 0.01f, "looking at the rider");

    // A wall between the rider and the camera: the camera comes in to 2 m in front of it.
    SceneObject& wall = w.CreateObject("Wall");
    wall.transform().SetPosition({-10, 0, 0});
    // 1 thick around x -10, so the face towards the rider is at x -9.5 and the camera belongs at
    // -7.5.
    wall.AddComponent<BoxCollider>()->SetSize({1, 20, 20});
    // Far shorter than the settling time above, so the camera must come in quickly and not ease
    // in.
    w.RunFor(0.2);
    EXPECT_NEAR(camObject.transform().position().x, -9.5f + 2, 0.05f);
}

TEST(FollowCamera, LookingAroundHoldsTheTurnBehindTheRider) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    SceneObject& bike = w.CreateObject("Bike");
    SceneObject& camObject = w.CreateObject("Camera");
    // Added before the follow camera, which is expected to find it on the same object.
    auto* look = camObject.AddComponent<MotoPerfectMouseLook>();
    auto* cam = camObject.AddComponent<MotoCamera>();
    cam->target = &bike;
    w.RunFor(3);
    EXPECT_EQ(cam->perfectMouseLook.get(), look);
    float yaw = cam->currentRotationAngle;
    look->movement = true;
    look->SetEnabled(false);   // keep its own per-frame step from clearing the flag
    bike.transform().SetRotation(Quaternion::Euler(0, 90, 0));
    w.RunFor(1);
    // The bike has turned by 90 degrees, but while the flag is set the camera has to keep its old
    // angle.
    EXPECT_NEAR(cam->currentRotationAngle, yaw, 0.5f);
    look->movement = false;
    w.RunFor(3);
    // Once the flag is cleared the camera follows again and reaches the bike's new heading.
    EXPECT_NEAR(cam->currentRotationAngle, 90, 0.5f);
}
