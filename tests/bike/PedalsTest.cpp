// The crank: pedals kept level, the crank angle against the frame, and a turn at 1.5/7 of the wheel's.
#include <gtest/gtest.h>

#include "engine/core/World.h"
#include "game/Física/Bicicleta/Scripts/PedalsLogic.h"

using namespace engine;

// The frame gets both yaw and roll, so a pedal that was merely upright in the world, or only
// followed the frame's heading, would fail. Level here means having the frame's full rotation,
// whatever the crank between them does.
TEST(Pedals, CrankAngleReadsZeroAlignedAndOneEightyReversedAndPedalsStayLevel) {
    WorldOptions o;
    o.name = "pedals";
    o.logEcho = false;
    World w(o);
    SceneObject& frame = w.CreateObject("Bike");
    frame.transform().SetRotation(Quaternion::Euler(0, 40, 12));
    SceneObject& mount = w.CreateObject("BottomBracket", &frame.transform());
    SceneObject& crank = w.CreateObject("Crank", &mount.transform());
    SceneObject& left = w.CreateObject("LeftPedal", &crank.transform());
    SceneObject& right = w.CreateObject("RightPedal", &crank.transform());
    auto* p = crank.AddComponent<PedalsLogic>();
    p->LeftPedal = &left;
    p->RightPedal = &right;

    struct Case { float crankDegrees; float expected; };
    // The angle is unsigned and stays between 0 and 180, so -90 and 270 both read 90, and the
    // reading alone cannot tell which way the crank has turned.
    for (Case c : {Case{0, 0}, Case{90, 90}, Case{-90, 90}, Case{180, 180}, Case{270, 90}, Case{45, 45}}) {
        crank.transform().SetLocalRotation(Quaternion::Euler(c.crankDegrees, 0, 0));
        w.RunFrame(1.0 / 60);
        EXPECT_NEAR(p->rotationAmount, c.expected, 0.01f) << c.crankDegrees;
        EXPECT_LT(Quaternion::Angle(left.transform().rotation(), frame.transform().rotation()), 0.01f);
        EXPECT_LT(Quaternion::Angle(right.transform().rotation(), frame.transform().rotation()), 0.01f);
    }
    EXPECT_EQ(p->parent.get(), &frame) << "the topmost ancestor, not the crank's parent";
}

TEST(Pedals, UpAngleOfAZeroVectorIsZero) {
    // A zero vector has no direction to measure from, and the exact comparison also rules out NaN.
    // The next check shows that length does not matter.
    EXPECT_EQ(PedalsLogic::UpAngle(Vector3::zero(), Vector3::up()), 0.0f);
    EXPECT_NEAR(PedalsLogic::UpAngle(Vector3::up() * 3, Vector3::down() * 0.5f), 180.0f, 1e-3f);
}

TEST(Pedals, CrankTurnsBackwardsAtOnePointFiveSeventhsOfTheWheelRate) {
    WorldOptions o;
    o.logEcho = false;
    World w(o);
    SceneObject& crank = w.CreateObject("Crank");
    // The wheel turning forward at 7 rad/s for 1 s: the crank turns 1.5 rad, backwards about its right axis.
    for (int i = 0; i < 50; ++i) PedalsLogic::TurnCrank(crank.transform(), 7.0f, 0.02f);
    float angle;
    Vector3 axis;
    crank.transform().localRotation().ToAngleAxis(angle, axis);
    // Each step is 7 * 0.02 = 0.14 rad of wheel, times 1.5/7 = 0.03 rad of crank. Fifty steps make
    // 1.5 rad, about 85.9 degrees.
    EXPECT_NEAR(angle, 1.5f * math::Rad2Deg, 0.05f);
    // The angle comes back positive, so the backward direction shows only in the sign of the axis.
    EXPECT_NEAR(axis.x, -1.0f, 1e-3f);
}
