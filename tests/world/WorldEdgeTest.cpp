/*
 * Puts the local vehicle, or the rider thrown from it, at or past the limits of the world and
 * checks where they end up. Each scenario places things by hand, runs the world briefly and
 * compares the result with a spawn point found by name, or with the wall's position. The last test
 * is separate: it starts worlds with stored vehicle numbers inside and outside the list and checks
 * which vehicle is ridden.
 */
#include <gtest/gtest.h>

#include "tests/support/WorldKit.h"
#include "engine/net/NetworkedObject.h"
#include "engine/physics/Rigidbody.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"
#include "game/Física/Scripts/MotoStatus.h"

using namespace worldtest;

namespace {

// An unknown name records a failure without stopping the test and yields the origin, so the
// distance checks that follow measure from there.
Vector3 SpawnPosition(World& w, const std::string& name) {
    for (SceneObject* s : w.FindObjectsWithTag("Spawner"))
        if (s->name == name) return s->transform().position();
    ADD_FAILURE() << "no spawn point " << name;
    return {};
}

// Back at the spawn point, upright and at rest.
void ExpectBackAt(WorldRide& ride, const std::string& spawn, const std::string& what) {
    // A fatal assertion here leaves only this helper; the calling test carries on after it.
    MotoController* m = ride.Own();
    ASSERT_NE(m, nullptr) << what;
    EXPECT_LT((m->transform().position() - SpawnPosition(ride.w(), spawn)).Magnitude(), 1.0f) << what;
    // The vehicle's up axis keeps a height above 0.98, which allows a tilt of about 11 degrees.
    EXPECT_GT((m->transform().rotation() * Vector3::up()).y, 0.98f) << what << ": upright";
    EXPECT_LT(m->rb->velocity().Magnitude(), 1.0f) << what << ": at rest";
}

}  // namespace

TEST(WorldEdge, AVehicleRidingIntoTheEdgeStaysInTheWorld) {
    WorldRide ride;
    ASSERT_NE(ride.Own(), nullptr);
    // At 14 m/s, three seconds would cover 42 m and end at x = 512 if nothing stood in the way, so
    // staying below 500 shows that the vehicle was stopped.
    ride.Place({470, 0.6f, 40}, 90, {14, 0, 0});
    ride.Run(3);
    const Vector3 p = ride.Own()->transform().position();
    EXPECT_LT(p.x, 500.0f) << "the wall at the edge of the town holds the vehicle back";
    EXPECT_GT(p.x, 450.0f) << "stopped at the edge, not brought back";
    EXPECT_GT(p.y, -1.0f) << "on the ground";
}

TEST(WorldEdge, AVehicleThatLeftTheWorldComesBackToTheNearestSpawnPoint) {
    struct Case { const char* what; Vector3 at; Vector3 velocity; const char* spawn; };
    const Case cases[] = {
        {"flew over the east edge", {530, 8, -190}, {15, -2, 0}, "Spawn 7"},
        {"far beyond the north edge", {0, 50, -600}, {0, 0, -20}, "Spawn 7"},
        {"fell below the kill height", {-1, -25, -12}, {0, -30, 0}, "Spawn 1"},
    };
    // Every case gets its own world, so no return to a spawn point affects the next one. The third
    // case lies well inside the edges in x and z, leaving its height of -25 as the reason to bring
    // it back.
    for (const Case& c : cases) {
        WorldRide ride;
        ASSERT_NE(ride.Own(), nullptr);
        ride.Place(c.at, 90, c.velocity);
        ride.Run(0.1);
        ExpectBackAt(ride, c.spawn, c.what);
        // The second look catches a vehicle that arrives properly but then tips over, rolls off or
        // is counted as crashed.
        ride.Run(2);
        ExpectBackAt(ride, c.spawn, std::string(c.what) + ", two seconds later");
        EXPECT_FALSE(ride.Own()->GetComponent<MotoStatus>()->dislodged.Value()) << c.what << ": no crash from the stop";
    }
}

TEST(WorldEdge, AFallingCrashFigureOrRagdollBringsTheRiderBack) {
    for (bool ragdoll : {false, true}) {
        WorldRide ride;
        MotoController* m = ride.Own();
        ASSERT_NE(m, nullptr);
        MotoStatus* status = m->GetComponent<MotoStatus>();
        if (ragdoll)
            m->rc->SetIsRagdollActive(true);
        else
            status->dislodged = true;
        // Time for the thrown rider to appear: the crash figure is reached through the status, and
        // if it is still absent the list below stays empty and the assertion reports it.
        ride.Run(0.5);
        std::vector<Rigidbody*> bodies = ragdoll ? m->rc->RagdollRoot->sceneObject().GetComponentsInChildren<Rigidbody>()
                                                 : status->instantiatedRagdoll
                                                       ? status->instantiatedRagdoll->GetComponentsInChildren<Rigidbody>()
                                                       : std::vector<Rigidbody*>{};
        ASSERT_FALSE(bodies.empty()) << (ragdoll ? "ragdoll" : "crash figure");
        // All bodies drop by the same 40 m, so the figure keeps its pose and its joints are not
        // stretched. The vehicle itself is not moved, so the fall of the figure alone has to
        // trigger the return.
        for (Rigidbody* b : bodies) b->SetPosition(b->position() + Vector3{0, -40, 0});
        ride.Run(0.5);
        EXPECT_FALSE(m->rc->IsRagdollActive()) << ragdoll;
        EXPECT_FALSE(status->dislodged.Value()) << ragdoll;
        EXPECT_FALSE(status->instantiatedRagdoll) << ragdoll;
    }
}

TEST(WorldEdge, VoltarAMotoNeverPutsTheRiderBackOnAFallingVehicle) {
    WorldRide ride;
    MotoController* m = ride.Own();
    ASSERT_NE(m, nullptr);
    m->rc->SetIsRagdollActive(true);
    ride.Run(0.2);
    // The vehicle goes over the edge; the button is pressed before the next step.
    ride.Place({530, 4, -20}, 90, {10, -5, 0});
    Respawn* button = ride.w().FindObjectOfType<Respawn>(true);
    ASSERT_NE(button, nullptr);
    // No run comes between placing the vehicle and this call, nor before the check after it, so
    // the call itself must bring the vehicle back.
    button->RespawnPlayer();
    ExpectBackAt(ride, "Spawn 2", "after the button");
    ride.Run(0.5);
    EXPECT_FALSE(m->rc->IsRagdollActive());
    // The margin is 2 m instead of the helper's 1 m because the vehicle has had half a second to
    // move.
    EXPECT_LT((m->transform().position() - SpawnPosition(ride.w(), "Spawn 2")).Magnitude(), 2.0f) << "riding again";
}

TEST(StoredVehicle, AStoredChoiceOutsideTheListRidesTheFirstVehicle) {
    struct Case { int idBike; const char* rides; };
    // Number 5 is still a valid choice while 6 is already outside, so the pair pins the upper end
    // of the list; -3 covers the lower side.
    const Case cases[] = {{99, "StreetBike"}, {-3, "StreetBike"}, {6, "StreetBike"}, {2, "Trike"}, {5, "PoliceBike"}};
    for (const Case& c : cases) {
        WorldRide ride(c.idBike);
        MotoController* m = ride.Own();
        ASSERT_NE(m, nullptr) << c.idBike << ": a vehicle, never an empty road";
        auto* net = m->GetComponent<NetworkedObject>();
        ASSERT_NE(net, nullptr);
        EXPECT_EQ(net->templateName, c.rides) << c.idBike;
    }
}
