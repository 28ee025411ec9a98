/*
 * Checks which contact and trigger events the physics world sends, which objects hear them and
 * what a contact carries. Each test builds a small scene, hangs an EventLog on the objects of
 * interest, steps the world and compares the recorded lines or contacts. Solid contacts are logged
 * as "begin", "stay" and "end" with the other object's name; triggers as "enter" and "exit" with
 * its tag added. Events are sent during a step, so a change to the scene has to be followed by one
 * before the log shows it.
 */
#include <gtest/gtest.h>

#include "tests/physics/PhysicsTestWorld.h"

using namespace physics_test;

TEST(Contacts, RestingWheelBeginsOnceStaysEveryStepAndEndsWhenLifted) {
    PhysicsWorld w;
    SceneObject& ground = w.Ground();
    auto* groundLog = ground.AddComponent<EventLog>();
    // A centre at 0.5 with radius 0.5 just touches the ground's top at y = 0, so there is no fall
    // before the contact begins.
    Rigidbody& wheel = w.SphereBody("Wheel", {0, 0.5f, 0}, 0.5f, 10);
    auto* log = wheel.sceneObject().AddComponent<EventLog>();

    w.Step(50);
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.front(), "begin Ground");
    EXPECT_EQ(log->Count("begin"), 1);
    EXPECT_EQ(log->Count("stay"), int(log->lines.size()) - 1);  // no gaps while resting, asleep or not
    EXPECT_EQ(log->Count("end"), 0);
    EXPECT_EQ(groundLog->Count("begin"), 1);  // the static side hears it too
    const Contact& c = log->contacts.back();
    EXPECT_EQ(c.collider->name(), "Ground");
    // The ground has a collider but no Rigidbody, so the contact carries null here.
    EXPECT_EQ(c.rigidbody, nullptr);
    ASSERT_GE(c.contactCount(), 1);
    EXPECT_NEAR(c.GetContact(0).point.y, 0.0f, 0.02f);
    EXPECT_GT(c.GetContact(0).normal.y, 0.99f);  // pushes the wheel up, away from the ground
    // Both sides get the same contact with the normal turned towards the listener: up for the
    // wheel, down for the ground.
    EXPECT_LT(groundLog->contacts.back().GetContact(0).normal.y, -0.99f);

    log->Clear();
    // Without gravity the lifted wheel cannot drop back and begin a second contact during the
    // later steps.
    wheel.SetUseGravity(false);
    wheel.SetPosition({0, 3, 0});
    w.Step();
    EXPECT_EQ(log->lines, (std::vector<std::string>{"end Ground"}));
    w.Step(5);
    EXPECT_EQ(log->lines.size(), 1u);
}

TEST(Contacts, ARollingWheelKeepsOneContactAtAnySpeed) {
    for (float speed : {2.0f, 10.0f, 25.0f}) {
        SCOPED_TRACE(speed);
        PhysicsWorld w;
        w.Ground(500);
        Rigidbody& wheel = w.SphereBody("Wheel", {0, 0.35f, 0}, 0.35f, 10);
        // Rolling at 25 m/s with radius 0.35 needs about 71 rad/s. A cap on spin would make the
        // wheel slip instead of roll.
        wheel.SetMaxAngularVelocity(physics_defaults::kInfinity);
        auto* log = wheel.sceneObject().AddComponent<EventLog>();
        w.Step(10);
        wheel.SetVelocity({0, 0, speed});
        // Rolling without slipping means spin = speed / radius, for example 2 / 0.35 ≈ 5.7 rad/s.
        wheel.SetAngularVelocity({speed / 0.35f, 0, 0});
        w.Step(200);
        EXPECT_EQ(log->Count("begin"), 1);
        EXPECT_EQ(log->Count("end"), 0);
        // 200 steps of 0.02 s are 4 s, so an ideal roll covers 4 times the speed. The bound of 3.5
        // allows some loss: 87.5 m out of 100 at 25 m/s.
        EXPECT_GT(wheel.transform().position().z, speed * 3.5f);
    }
}

TEST(Contacts, ALandingReportsTheApproachSpeedAndAnUpwardImpulse) {
    PhysicsWorld w;
    w.Ground();
    Rigidbody& ball = w.SphereBody("Ball", {0, 2.5f, 0}, 0.5f, 2);
    auto* log = ball.sceneObject().AddComponent<EventLog>();
    // The fall of 2 m takes about 0.64 s, or 32 steps, so 40 steps include the landing.
    w.Step(40);
    ASSERT_GE(log->contacts.size(), 1u);
    const Contact& landing = log->contacts.front();
    EXPECT_EQ(log->lines.front(), "begin Ground");
    // Fell 2 m: about 6.3 m/s; the ground (still) minus the ball (falling) points up.
    EXPECT_NEAR(landing.relativeVelocity.y, 6.3f, 0.3f);
    // Stopping 2 kg at about 6.3 m/s takes an impulse near 12.5; the bound is 10.
    EXPECT_GT(landing.impulse.y, 2 * 5.0f);  // stops 2 kg at > 5 m/s
    EXPECT_EQ(landing.thisCollider, ball.sceneObject().GetComponent<Collider>());
}

TEST(Contacts, TwoSupportsGiveTwoPairsAndEventsReachTheBodyObject) {
    PhysicsWorld w;
    SceneObject& left = w.Object("Left", {-1, 0, 0});
    w.AddBox(left, {0.5f, 1, 1});
    SceneObject& right = w.Object("Right", {1, 0, 0});
    w.AddBox(right, {0.5f, 1, 1});
    // The plank's collider sits on a child object: both the child and the body's object hear the contacts.
    SceneObject& plank = w.Object("Plank", {0, 0.6f, 0});
    Rigidbody& rb = w.AddBody(plank, 5);
    SceneObject& board = w.Object("Board", {0, 0, 0}, Quaternion::Identity(), &plank.transform());
    board.transform().SetLocalPosition({0, 0, 0});
    // The board is 0.2 thick around y = 0.6, so its underside lies at 0.5, exactly on the tops of
    // both supports. Its width of 3 reaches past both.
    w.AddBox(board, {3, 0.2f, 0.5f});
    auto* bodyLog = plank.AddComponent<EventLog>();
    auto* boardLog = board.AddComponent<EventLog>();

    w.Step(30);
    EXPECT_EQ(bodyLog->Count("begin"), 2);
    EXPECT_EQ(boardLog->Count("begin"), 2);
    EXPECT_EQ(bodyLog->lines[0], "begin Left");  // pair order is creation order, every run
    EXPECT_EQ(bodyLog->lines[1], "begin Right");

    bodyLog->Clear();
    rb.SetUseGravity(false);
    rb.SetPosition({0, 5, 0});
    w.Step();
    // The ends arrive in the same order as the begins.
    EXPECT_EQ(bodyLog->lines, (std::vector<std::string>{"end Left", "end Right"}));
}

TEST(Contacts, TriggersReportEnterAndExitWithTheOtherTagAndDoNotPush) {
    PhysicsWorld w;
    SceneObject& zone = w.Object("Zone", {0, 0, 0});
    zone.tag = "Marker";
    // The zone fills y from -0.5 to 0.5. There is no ground in this world, so the ball leaves it
    // again below.
    w.AddBox(zone, {4, 1, 4}).SetIsTrigger(true);
    auto* zoneLog = zone.AddComponent<EventLog>();
    Rigidbody& ball = w.SphereBody("Ball", {0, 3, 0}, 0.25f);
    ball.sceneObject().tag = "Player";
    auto* ballLog = ball.sceneObject().AddComponent<EventLog>();

    w.Step(60);  // falls through the zone and out of it
    // Comparing the whole list also shows that the steps spent inside the zone log nothing.
    EXPECT_EQ(ballLog->lines, (std::vector<std::string>{"enter Zone Marker", "exit Zone Marker"}));
    EXPECT_EQ(zoneLog->lines, (std::vector<std::string>{"enter Ball Player", "exit Ball Player"}));
    EXPECT_LT(ball.transform().position().y, -1.0f);
}

TEST(Contacts, TriggerOnAMovingBodySeesTheTaggedGround) {
    PhysicsWorld w;
    w.Ground();
    Rigidbody& rb = w.BoxBody("Body", {0, 0.55f, 0}, {1, 0.1f, 1});
    // Kinematic, so gravity does not move the body and its height is set by the test alone.
    rb.SetIsKinematic(true);
    SceneObject& skid = w.Object("Skid", {0, 0, 0}, Quaternion::Identity(), &rb.transform());
    // The skid's centre ends up at 0.55 - 0.5 = 0.05 and its radius of 0.2 reaches below the
    // ground's top. The body's own box stays clear at 0.5, so only the trigger can report.
    skid.transform().SetLocalPosition({0, -0.5f, 0});
    w.AddSphere(skid, 0.2f).SetIsTrigger(true);
    auto* log = skid.AddComponent<EventLog>();
    w.Step(3);
    EXPECT_EQ(log->lines, (std::vector<std::string>{"enter Ground Ground"}));
    rb.transform().SetPosition({0, 3, 0});
    w.Step(2);
    EXPECT_EQ(log->lines.back(), "exit Ground Ground");
}

TEST(Contacts, IgnoreCollisionPreventsBothTheContactAndItsEvents) {
    PhysicsWorld w;
    SceneObject& ground = w.Ground();
    Rigidbody& ball = w.SphereBody("Ball", {0, 1, 0});
    auto* log = ball.sceneObject().AddComponent<EventLog>();
    Physics::IgnoreCollision(*ground.GetComponent<Collider>(), *ball.sceneObject().GetComponent<Collider>());
    // Asked with the two colliders swapped: an exemption belongs to the pair, whichever comes
    // first.
    EXPECT_TRUE(Physics::GetIgnoreCollision(*ball.sceneObject().GetComponent<Collider>(), *ground.GetComponent<Collider>()));
    w.Step(40);
    EXPECT_TRUE(log->lines.empty());
    // In 0.8 s the ball falls about 3 m, straight through the ground it no longer meets.
    EXPECT_LT(ball.transform().position().y, -1.0f);

    // Exempting a pair that already touches ends it at once; lifting the exemption brings it back.
    PhysicsWorld v;
    SceneObject& g2 = v.Ground();
    Rigidbody& rest = v.SphereBody("Rest", {0, 0.5f, 0});
    auto* restLog = rest.sceneObject().AddComponent<EventLog>();
    v.Step(5);
    ASSERT_EQ(restLog->Count("begin"), 1);
    Physics::IgnoreCollision(*g2.GetComponent<Collider>(), *rest.sceneObject().GetComponent<Collider>());
    v.Step(1);
    EXPECT_EQ(restLog->lines.back(), "end Ground");
}

TEST(Contacts, SwitchingAColliderOffEndsItsContactsAndRemovesItAtOnce) {
    PhysicsWorld w;
    w.Ground();
    Rigidbody& ball = w.SphereBody("Ball", {0, 0.5f, 0});
    auto* log = ball.sceneObject().AddComponent<EventLog>();
    w.Step(5);
    auto* col = ball.sceneObject().GetComponent<Collider>();
    col->SetEnabled(false);
    RaycastHit hit;
    // Cast before any step: queries must miss a disabled collider at once, while its "end" event
    // waits for the next step. The ray would otherwise meet the ball first.
    EXPECT_TRUE(w.physics().Raycast({0, 3, 0}, {0, -1, 0}, hit, physics_defaults::kInfinity, Physics::DefaultRaycastLayers,
                                    QueryTriggerInteraction::UseGlobal));
    EXPECT_EQ(hit.collider->name(), "Ground");  // the ball's sphere is gone already
    w.Step();
    EXPECT_EQ(log->lines.back(), "end Ground");
}
