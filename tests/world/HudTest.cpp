/*
 * Checks the riding readout at two levels: the static functions that turn a speed and a gear into
 * text, then a live world where the panel follows the local vehicle. The live part runs once per
 * vehicle kind and compares the shown text with what those same functions give for the vehicle's
 * current state. World time moves only through Run, so each change needs a run before the panel is
 * read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/WorldKit.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/RidingHud.h"

using namespace worldtest;

TEST(RidingHud, ShowsWholeKilometresPerHourAndTheGear) {
    struct Case { float metresPerSecond; const char* shown; };
    // Metres per second times 3.6: 10 gives 36, and 27.78 gives 100.008, shown as 100. Reversing
    // at -5 shows its size, 18; 0.13 gives 0.468 and shows 0, as does NaN.
    const Case speeds[] = {{0, "0 km/h"}, {10, "36 km/h"}, {27.78f, "100 km/h"}, {-5, "18 km/h"}, {0.13f, "0 km/h"},
                           {NAN, "0 km/h"}};
    for (const Case& c : speeds) EXPECT_EQ(RidingHud::SpeedText(c.metresPerSecond), c.shown) << c.metresPerSecond;
    EXPECT_EQ(RidingHud::GearText(0), "N");
    EXPECT_EQ(RidingHud::GearText(3), "3ª");
}

TEST(RidingHud, FollowsTheLocalVehicleAndHidesForCrashesAndBicycles) {
    struct Case { int idBike; bool motorcycle; };
    for (const Case c : {Case{0, true}, Case{3, false}}) {
        WorldRide ride(c.idBike);
        MotoController* m = ride.Own();
        ASSERT_NE(m, nullptr);
        RidingHud* hud = ride.w().FindObjectOfType<RidingHud>();
        ASSERT_TRUE(hud && hud->panel && hud->speedText && hud->gearText);
        CanvasController* canvas = hud->GetComponent<CanvasController>();
        ASSERT_TRUE(canvas && canvas->mtc.corte);
        EXPECT_TRUE(hud->panel->activeSelf()) << c.idBike;
        EXPECT_EQ(hud->gearText->sceneObject().activeSelf(), c.motorcycle) << c.idBike << ": the gear on motorcycles only";
        EXPECT_EQ(canvas->mtc.corte->sceneObject().activeSelf(), c.motorcycle) << c.idBike << ": CORTE on motorcycles only";

        // Riding at 10 m/s along its heading reads 36 km/h.
        const Vector3 forward = m->transform().forward();
        ride.Place(m->transform().position() + Vector3{0, 0.05f, 0}, m->transform().rotation().EulerAngles().y, forward * 10.0f);
        ride.Run(1.0 / 60);
        // stoi reads the leading digits and stops at the space before the unit; text without a
        // leading number would throw.
        const int kmh = std::stoi(hud->speedText->text);
        // The step just run may change the speed a little, hence the margin of 2; the exact
        // comparison after it uses the body's velocity as it is now.
        EXPECT_NEAR(kmh, 36, 2) << hud->speedText->text;
        EXPECT_EQ(hud->speedText->text, RidingHud::SpeedText(m->rb->velocity().Magnitude()));
        if (c.motorcycle) {
            EXPECT_EQ(hud->gearText->text, RidingHud::GearText(m->engineSettings.currentGear));
        }

        // A crash hides the readout until the rider is back on.
        m->GetComponent<MotoStatus>()->dislodged = true;
        ride.Run(1.0 / 60);
        EXPECT_FALSE(hud->panel->activeSelf()) << c.idBike;
        m->GetComponent<MotoStatus>()->GetBackOnBike();
        ride.Run(1.0 / 60);
        EXPECT_TRUE(hud->panel->activeSelf()) << c.idBike;
    }
}
