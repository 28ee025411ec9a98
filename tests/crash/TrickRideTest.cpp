// The game's motorcycles pull a wheelie with a chosen trick: the rider's hand leaves the bar and opens.
#include <gtest/gtest.h>

#include "game/0Cenas/Motos/Systems/Manobras/Scripts/HandController.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/Trick.h"
#include "game/0Cenas/Motos/Systems/Manobras/Scripts/TricksController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/RideKit.h"

using namespace ridekit;

// Follows one trick from start to end on each vehicle: gain speed, lift the front wheel until the
// trick is under way, then brake until it ends. The rider must stay on throughout.
TEST(TrickRide, WheelieWithTheHandUpTrick) {
    for (const char* vehicle : {"StreetBike", "DirtBike", "Trike"}) {
        SCOPED_TRACE(vehicle);
        Ride r(vehicle);
        r.controls().ChangeControllerMode(false);
        MotoController& m = r.moto();
        auto* tricks = m.GetComponentInChildren<TricksController>(true);
        ASSERT_NE(tricks, nullptr);
        ASSERT_EQ(tricks->tricks.size(), 3u);
        // Active is an index into tricks, so it must match the element read below.
        tricks->Active = 0;  // "Mão no ar"
        Trick* trick = tricks->tricks[0].get();
        ASSERT_NE(trick, nullptr);
        ASSERT_FALSE(trick->limbs.empty());
        SceneObject* hand = trick->limbs[0].limbToMove.get();
        ASSERT_NE(hand, nullptr);

        r.Launch(10);
        // The callback runs during the ride and returning true keeps it going, so this lasts the
        // full half second. Switching the throttle around 10 m/s holds the speed near that value.
        r.Run(0.5, [&] {
            if (r.Speed() < 10) r.Hold(r.Throttle());
            else r.Release(r.Throttle());
            return true;
        });
        // The loop may end with the throttle held, so it is let go before the lift.
        r.Release(r.Throttle());
        r.Hold(r.Wheelie());
        // Stops as soon as progress reaches 0.3, or after 3.5 s if the wheelie never gets that
        // far.
        r.Run(3.5, [&] { return trick->progress < 0.3f; });  // a gentle lift, so a wheelie can be held
        EXPECT_GT(trick->progress, 0.3f) << "wheelie angle " << m.wheelieAngle;
        EXPECT_TRUE(trick->onTrick);
        EXPECT_TRUE(trick->limbs[0].hand && trick->limbs[0].hand->isHandOpen);
        // During the trick the hand hangs from the vehicle's root instead of its place in the
        // rider's skeleton.
        EXPECT_EQ(hand->transform().parent(), &m.transform());
        auto* status = m.GetComponent<MotoStatus>();
        EXPECT_FALSE(status->dislodged.Value());
        r.ReleaseAll();
        r.Hold(r.Brake());
        // Letting go and braking ends the wheelie; the trick has up to two seconds to finish.
        r.Run(2.0, [&] { return trick->onTrick; });
        EXPECT_FALSE(trick->onTrick);
        EXPECT_FALSE(status->dislodged.Value());
    }
}

TEST(TrickRide, BmxWheelieCarriesBothOfItsTricks) {
    for (int active : {0, 1}) {  // "Mão no ar", then "Guidão virado"
        SCOPED_TRACE(active);
        Ride r("Bmx");
        r.controls().ChangeControllerMode(false);
        MotoController& m = r.moto();
        auto* tricks = m.GetComponentInChildren<TricksController>(true);
        ASSERT_NE(tricks, nullptr);
        ASSERT_EQ(tricks->tricks.size(), 2u);
        tricks->Active = active;
        Trick* trick = tricks->tricks[active].get();
        ASSERT_NE(trick, nullptr);

        // Unlike the other vehicles, this one keeps its throttle held through the whole lift.
        r.Launch(8);
        r.Hold(r.Throttle());  // a bicycle's front wheel comes up only while pedalling
        r.Hold(r.Wheelie());
        r.Run(3.0, [&] { return trick->progress < 0.3f; });
        EXPECT_GT(trick->progress, 0.3f) << "wheelie angle " << m.wheelieAngle;
        EXPECT_TRUE(trick->onTrick);
        EXPECT_FALSE(m.GetComponent<MotoStatus>()->dislodged.Value());
    }
}
