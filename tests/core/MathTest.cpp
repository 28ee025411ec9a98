/*
 * Checks rotations, damping, scalar helpers, noise and curves against known results. Two tests
 * read reference cases from JSON through LoadData and compare them within a tolerance; the others
 * use values worked out by hand. Angles are in degrees throughout. The tests share no state, so
 * they can run in any order. Messages passed with << name the failing case, because many checks
 * run inside loops.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/Math.h"

using namespace engine;
using nlohmann::json;

namespace {

// The directory comes from the RL_TEST_DATA macro, so the tests don't depend on the working
// directory. A file that can't be opened leaves an empty stream, on which json::parse throws, and
// the test that called this fails.
json LoadData(const char* file) {
    std::ifstream in(std::string(RL_TEST_DATA) + "/" + file);
    return json::parse(in);
}

// Expects e to be an array of at least three numbers in x, y, z order. The three checks are
// separate so that a failure shows which component is off, with what naming the case.
void ExpectNear3(const Vector3& v, const json& e, float tol, const std::string& what) {
    EXPECT_NEAR(v.x, e[0].get<float>(), tol) << what;
    EXPECT_NEAR(v.y, e[1].get<float>(), tol) << what;
    EXPECT_NEAR(v.z, e[2].get<float>(), tol) << what;
}

// Compares angles around the circle: 359.999 against 0 differs by about 0.001 here, where a plain
// subtraction would give 359.999.
float AngleDiff(float a, float b) { return std::fabs(math::DeltaAngle(a, b)); }

}  // namespace

TEST(Conventions, EulerQuaternionAxesAndBackMatchTheSharedVectors) {
    json cases = LoadData("euler-vectors.json");
    // An empty array would skip the loop and pass without checking anything, so that case fails
    // here.
    ASSERT_FALSE(cases.empty());
    for (auto& c : cases) {
        Vector3 in{c["euler_in"][0].get<float>(), c["euler_in"][1].get<float>(), c["euler_in"][2].get<float>()};
        std::string what = "Euler" + c["euler_in"].dump();
        Quaternion q = Quaternion::Euler(in);
        // q and -q are the same rotation; the reference picks one sign.
        const json& e = c["quaternion_xyzw"];
        // A negative dot product means q came out with the opposite sign to the reference. For q =
        // (0, 0, 0, -1) and a reference of (0, 0, 0, 1) the dot is -1, so sign turns every
        // component of q before the comparison.
        float sign = Quaternion::Dot(q, {e[0].get<float>(), e[1].get<float>(), e[2].get<float>(), e[3].get<float>()}) < 0 ? -1.f : 1.f;
        EXPECT_NEAR(q.x * sign, e[0].get<float>(), 1e-5f) << what;
        EXPECT_NEAR(q.y * sign, e[1].get<float>(), 1e-5f) << what;
        EXPECT_NEAR(q.z * sign, e[2].get<float>(), 1e-5f) << what;
        EXPECT_NEAR(q.w * sign, e[3].get<float>(), 1e-5f) << what;
        ExpectNear3(q * Vector3::forward(), c["forward"], 1e-5f, what + " forward");
        ExpectNear3(q * Vector3::up(), c["up"], 1e-5f, what + " up");
        ExpectNear3(q * Vector3::right(), c["right"], 1e-5f, what + " right");
        Vector3 back = q.EulerAngles();
        const json& o = c["eulerAngles_out"];
        // The tolerance is in degrees and wider than for the quaternion, and the comparison wraps,
        // so a result just below 360 matches a reference of 0.
        EXPECT_LT(AngleDiff(back.x, o[0].get<float>()), 2e-3f) << what << " x " << back.x;
        EXPECT_LT(AngleDiff(back.y, o[1].get<float>()), 2e-3f) << what << " y " << back.y;
        EXPECT_LT(AngleDiff(back.z, o[2].get<float>()), 2e-3f) << what << " z " << back.z;
        // AngleDiff would accept -90 in place of 270, so the range [0, 360) needs its own check.
        for (float a : {back.x, back.y, back.z}) {
            EXPECT_GE(a, 0.0f);
            EXPECT_LT(a, 360.0f);
        }
    }
}

TEST(Conventions, SmoothDampMatchesTheSharedVectors) {
    for (auto& c : LoadData("smoothdamp-vectors.json")) {
        std::string what = c.dump();
        // The velocity is both input and output: SmoothDamp updates v in place, and v is then
        // compared with the second reference number.
        float v = c["velocity"].get<float>();
        float out = math::SmoothDamp(c["current"].get<float>(), c["target"].get<float>(), v, c["smoothTime"].get<float>(),
                                     c["deltaTime"].get<float>());
        EXPECT_NEAR(out, c["smoothDamp"][0].get<float>(), 1e-4f) << what;
        EXPECT_NEAR(v, c["smoothDamp"][1].get<float>(), 1e-3f) << what;
        // Starts again from the velocity in the file, because v already holds the result of the
        // first call.
        float va = c["velocity"].get<float>();
        float outA = math::SmoothDampAngle(c["current"].get<float>(), c["target"].get<float>(), va,
                                           c["smoothTime"].get<float>(), c["deltaTime"].get<float>());
        EXPECT_NEAR(outA, c["smoothDampAngle"][0].get<float>(), 1e-4f) << what;
        EXPECT_NEAR(va, c["smoothDampAngle"][1].get<float>(), 1e-3f) << what;
    }
}

TEST(Conventions, PositiveXPitchesTheNoseDownAndEulerAnglesFoldPastVertical) {
    Vector3 f = Quaternion::Euler(30, 0, 0) * Vector3::forward();
    // A pitch of 30 turns forward (0, 0, 1) into about (0, -0.5, 0.87), so y must be negative.
    EXPECT_LT(f.y, 0.0f);
    // A pitch of 100° reads back as 80° with yaw and roll flipped.
    Vector3 e = Quaternion::Euler(100, 0, 0).EulerAngles();
    EXPECT_NEAR(e.x, 80.0f, 1e-3f);
    EXPECT_NEAR(e.y, 180.0f, 1e-3f);
    EXPECT_NEAR(e.z, 180.0f, 1e-3f);
}

TEST(Rotations, LookRotationAngleAxisFromToAndInverse) {
    Quaternion look = Quaternion::LookRotation({1, 0, 0});
    Vector3 f = look * Vector3::forward();
    EXPECT_NEAR(f.x, 1, 1e-5f);
    EXPECT_NEAR((look * Vector3::up()).y, 1, 1e-5f);
    // A forward parallel to up still gives a valid rotation.
    Quaternion upLook = Quaternion::LookRotation(Vector3::up());
    EXPECT_NEAR((upLook * Vector3::forward()).y, 1, 1e-5f);
    // A zero vector has no direction to look in. The result is exactly the identity, hence the
    // check for equality instead of a tolerance.
    EXPECT_EQ(Quaternion::LookRotation(Vector3::zero()), Quaternion::Identity());

    Quaternion aa = Quaternion::AngleAxis(90, Vector3::up());
    Vector3 r = aa * Vector3::forward();
    // A quarter turn about up takes forward to +X, which fixes the sense of positive yaw.
    EXPECT_NEAR(r.x, 1, 1e-5f);
    EXPECT_NEAR(Quaternion::Angle(aa, Quaternion::Identity()), 90, 1e-3f);

    // The second pair points in opposite directions. There the cross product is zero and gives no
    // rotation axis, so another one has to be picked; the check only asks that from lands on to.
    for (auto [from, to] : {std::pair{Vector3{1, 0, 0}, Vector3{0, 1, 0}}, std::pair{Vector3{0, 0, 1}, Vector3{0, 0, -1}}}) {
        Vector3 got = Quaternion::FromToRotation(from, to) * from;
        EXPECT_NEAR((got - to).Magnitude(), 0, 1e-4f);
    }
    Quaternion q = Quaternion::Euler(10, 20, 30);
    Quaternion id = q * Quaternion::Inverse(q);
    EXPECT_NEAR(Quaternion::Angle(id, Quaternion::Identity()), 0, 1e-2f);
}

TEST(Rotations, LerpTakesTheShortWayAndSlerpKeepsUnitLengthAtEveryStep) {
    Quaternion a = Quaternion::Euler(0, 10, 0);
    // Yaw 10 and yaw 350 are 20 degrees apart through 0, so halfway is the identity. Going the
    // long way round would end at yaw 180.
    Quaternion b = Quaternion::Euler(0, 350, 0);
    Quaternion bNeg{-b.x, -b.y, -b.z, -b.w};  // same rotation, opposite sign
    // With bNeg the dot product with a changes sign, so interpolating the raw components would
    // take the long way. Both targets must give the same midpoint.
    for (Quaternion target : {b, bNeg}) {
        Quaternion mid = Quaternion::Lerp(a, target, 0.5f);
        EXPECT_NEAR(Quaternion::Angle(mid, Quaternion::Identity()), 0, 1e-2f);
        Quaternion s = Quaternion::Slerp(a, target, 0.5f);
        EXPECT_NEAR(Quaternion::Angle(s, Quaternion::Identity()), 0, 1e-2f);
    }
    Quaternion c = Quaternion::Euler(0, 120, 0);
    // Steps of 0.25 are exact in binary, so the loop does reach t = 1. The expected angles are 0,
    // 30, 60, 90 and 120.
    for (float t = 0; t <= 1.0f; t += 0.25f) {
        Quaternion s = Quaternion::Slerp(Quaternion::Identity(), c, t);
        EXPECT_NEAR(Quaternion::Dot(s, s), 1, 1e-5f);
        EXPECT_NEAR(Quaternion::Angle(s, Quaternion::Identity()), 120 * t, 1e-2f);
    }
    // The target is 120 degrees away and the step limit is 30, so the turn stops at 30.
    EXPECT_NEAR(Quaternion::Angle(Quaternion::RotateTowards(Quaternion::Identity(), c, 30), Quaternion::Identity()), 30, 1e-2f);
}

TEST(ScalarHelpers, TableOfCases) {
    struct Case { const char* what; float got, want; };
    float vel = 0;
    // Some results depend on a convention. A half turn gives +180, not -180. LerpAngle adds half
    // of the 20 degree difference to 350 and returns 360 without wrapping it to 0. Equal ends give
    // InverseLerp a result of 0 instead of a division by zero, and the sign of 0 counts as
    // positive.
    const Case cases[] = {
        {"clamp low", math::Clamp(-1.f, 0.f, 2.f), 0},
        {"clamp01 high", math::Clamp01(3.f), 1},
        {"lerp clamps t", math::Lerp(0, 10, 2), 10},
        {"lerp unclamped", math::LerpUnclamped(0, 10, 2), 20},
        {"inverse lerp", math::InverseLerp(10, 20, 15), 0.5f},
        {"inverse lerp of equal ends", math::InverseLerp(5, 5, 7), 0},
        {"delta angle wraps", math::DeltaAngle(350, 10), 20},
        {"delta angle backwards", math::DeltaAngle(10, 350), -20},
        {"delta angle half turn", math::DeltaAngle(0, 180), 180},
        {"move towards stops at target", math::MoveTowards(0, 1, 5), 1},
        {"move towards steps", math::MoveTowards(0, 10, 3), 3},
        {"move towards angle wraps", math::MoveTowardsAngle(350, 10, 5), 355},
        {"lerp angle short way", math::LerpAngle(350, 10, 0.5f), 360},
        {"repeat", math::Repeat(-1, 3), 2},
        {"sign of zero", math::Sign(0), 1},
        {"sign negative", math::Sign(-2), -1},
        {"vector angle", Vector3::Angle({1, 0, 0}, {0, 1, 0}), 90},
        {"vector angle with zero", Vector3::Angle({0, 0, 0}, {0, 1, 0}), 0},
        {"smooth damp zero time step", math::SmoothDamp(1, 2, vel, 0.3f, 0), 1},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-4f) << c.what;
}

TEST(ScalarHelpers, PerlinNoiseStaysInUnitRangeAndIsSmooth) {
    float prev = math::PerlinNoise(0.05f, 7.3f);
    // Walks diagonally through the noise, 0.05 in x and 0.01 in y per step, so that many lattice
    // cells are crossed and a break at a cell border would show as a jump.
    for (int i = 1; i < 2000; ++i) {
        float x = i * 0.05f;
        float n = math::PerlinNoise(x, 7.3f + i * 0.01f);
        EXPECT_GE(n, 0.0f);
        EXPECT_LE(n, 1.0f);
        EXPECT_LT(std::fabs(n - prev), 0.2f) << "jump at " << x;
        prev = n;
    }
    EXPECT_NEAR(math::PerlinNoise(3, 4), 0.5f, 1e-6f);  // integer lattice points sit at the middle
    // A tolerance of 0 asks for the very same value from two calls with the same point, here with
    // a negative coordinate.
    EXPECT_NEAR(math::PerlinNoise(-2.5f, 1.25f), math::PerlinNoise(-2.5f, 1.25f), 0);
}

TEST(Curves, HermiteBetweenKeysAndClampedOutside) {
    // Keys (0,0) out 1 and (2,4) in 0: h(s) = h10*dt*m0 + h01*v1 with dt = 2.
    Curve c({{0, 0, 0, 1}, {2, 4, 0, 0}});
    // Leaves out the terms for the first value and the last in tangent, as both are 0. At t = 1, s
    // is 0.5 and the sum is 0.125 * 2 + 0.5 * 4 = 2.25.
    auto hand = [](float t) {
        float s = t / 2, s2 = s * s, s3 = s2 * s;
        return (s3 - 2 * s2 + s) * 2 * 1 + (-2 * s3 + 3 * s2) * 4;
    };
    for (float t : {0.f, 0.5f, 1.f, 1.5f, 2.f}) EXPECT_NEAR(c.Evaluate(t), hand(t), 1e-5f) << t;
    // Outside the keys the curve holds its end values and doesn't follow the tangents.
    EXPECT_NEAR(c.Evaluate(-5), 0, 1e-6f);
    EXPECT_NEAR(c.Evaluate(9), 4, 1e-6f);
    // Three keys: the middle segment uses the middle key's out tangent.
    Curve d({{0, 1, 0, 0}, {1, 1, 0, -2}, {3, 0, 0.5f, 0}});
    // Time 2 lies between the keys at 1 and 3, so s = (2 - 1) / 2 = 0.5. The four terms are 0.5,
    // -0.5, 0 and -0.125, which makes want -0.125.
    float s = 0.5f, s2 = s * s, s3 = s2 * s;
    float want = (2 * s3 - 3 * s2 + 1) * 1 + (s3 - 2 * s2 + s) * 2 * -2 + (-2 * s3 + 3 * s2) * 0 + (s3 - s2) * 2 * 0.5f;
    EXPECT_NEAR(d.Evaluate(2), want, 1e-5f);
    EXPECT_NEAR(Curve::Linear(0, 0, 10, 5).Evaluate(4), 2, 1e-5f);
    // Without keys the curve is 0 everywhere it is asked here; a single key makes it constant,
    // even before that key's time.
    EXPECT_EQ(Curve().Evaluate(1), 0);
    EXPECT_EQ(Curve({{1, 7, 0, 0}}).Evaluate(-3), 7);
}
