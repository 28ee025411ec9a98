// Remote riders as the other players see them: a client rides a real vehicle, the host and a second client show
// it, over links with latency, jitter, loss and outages.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "game/Física/Scripts/MotoSound.h"
#include "tests/support/RemoteRide.h"

using namespace support;

TEST(Smoothing, RelayedCopyNeitherStallsNorSurgesOnLossyOrJitteryLinks) {
    struct Case {
        const char* what;
        LinkConditions link;
    };
    const Case cases[] = {
        {"50 ms with 10 % loss", {0.05, 0.0, 0.10, 0, 0}},
        {"30–70 ms jitter", {0.03, 0.04, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RemoteRoom room;
        ASSERT_TRUE(room.ok()) << room.error;
        room.memory.conditions = c.link;
        room.Ride(14);
        const double from = 5;  // at pace
        EXPECT_GT(room.Speed(), 15) << c.what;
        for (auto [who, path] : {std::pair{"host (one hop)", &room.hostPath}, std::pair{"watcher (relayed)", &room.watcherPath}}) {
            const Fit fit = BestLag(room.ownerPath, *path, from);
            const Motion m = Steps(room.ownerPath, *path, fit.lag, from);
            std::fprintf(stderr, "  %s, %s: p99 %.3f m at a lag of %.0f ms\n", c.what, who, fit.p99, fit.lag * 1000);
            EXPECT_EQ(m.stalls, 0) << c.what << ", " << who;
            EXPECT_EQ(m.surges, 0) << c.what << ", " << who;
            EXPECT_LT(fit.p99, 0.2) << c.what << ", " << who << " at a lag of " << fit.lag;
        }
        EXPECT_EQ(room.Copy(2).stats().snaps, 0u) << c.what;
    }
}

TEST(Smoothing, TheHostRelaysAPoseInTheFrameItArrives) {
    // On a steady link of 50 ms (three frames exactly) the relayed copy is shown one hop later than the host's own
    // copy: the host does not hold the pose back until its next tick (which would add a frame or two).
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions.latency = 0.05;
    room.Ride(4);
    const double frame = 1.0 / 60;
    double worst = 0;
    room.Run(1, [&](double) { worst = std::max(worst, room.Copy(0).shownTime() - room.Copy(2).shownTime()); });
    EXPECT_LT(worst, 0.05 + frame / 2) << "the relayed copy lags the host's by more than a hop";
}

TEST(Smoothing, CopiesAreKinematicAndFollowAJumpOnTheReplicatedPath) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions.latency = 0.05;
    room.Ride(4);
    for (int peer : {0, 2}) {
        for (auto* body : room.Moto(peer)->GetComponentsInChildren<Rigidbody>()) {
            EXPECT_TRUE(body->isKinematic()) << "peer " << peer << ": " << body->sceneObject().name;
        }
    }
    EXPECT_FALSE(room.owner().rb->isKinematic());
    // Thrown into the air: about a second of flight.
    room.Press(room.Throttle(), false);
    room.Launch(room.Speed(), 5);
    const double start = room.now;
    double worst = 0, airborne = 0;
    room.Run(1.6, [&](double) {
        // The copy drawn against the owner's own path at the copy's shown time (the owner's clock). The owner draws
        // its body one physics step late (interpolated), so what it drew at a frame stands for a step before it.
        const NetworkedTransform& copy = room.Copy(2);
        if (room.now - start < 0.3) return;
        const Vector3 drawn = room.Moto(2)->transform().position();
        const Vector3 owner = room.ownerPath.At(copy.shownTime() + room.worlds[1]->time().fixedDeltaTime);
        if (owner.y > 0.6f) {
            airborne += 1.0 / 60;
            worst = std::max(worst, double(Vector3::Distance(drawn, owner)));
        }
    });
    EXPECT_GT(airborne, 0.3) << "the vehicle flew";
    EXPECT_LT(worst, 0.01) << "the copy stays on the path it was sent, it does not sink and pop back";
}

TEST(Smoothing, AnOutageIsBridgedAndEasedWithoutAJump) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions.latency = 0.05;
    room.Run(0.2);
    room.Launch(25);
    room.Run(2, [&](double) { room.KeepPace(25); });
    const double before = room.now;
    room.memory.conditions.outageUntil = room.now + 0.2;  // nothing gets through for 0.2 s
    room.Run(1.7, [&](double) { room.KeepPace(25); });
    EXPECT_GT(room.Speed(), 18);
    for (auto [who, path, peer] : {std::tuple{"host", &room.hostPath, 0}, std::tuple{"watcher", &room.watcherPath, 2}}) {
        const Fit fit = BestLag(room.ownerPath, *path, before - 1);
        const Motion m = Steps(room.ownerPath, *path, fit.lag, before - 1);
        EXPECT_LT(m.worstStep, 0.5) << who << ": no frame jumps";
        if (peer == 0) {  // relayed, the gap is a little longer than the extrapolation
            EXPECT_EQ(m.stalls, 0) << who << ": no freeze";
        }
        EXPECT_EQ(room.Copy(peer).stats().snaps, 0u) << who;
        EXPECT_GT(room.Copy(peer).stats().extrapolatedFrames, 0u) << who << ": the gap was bridged";
    }
}

TEST(Smoothing, LatePosesStillAheadOfTheShownTimeAreUsed) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions = {0.15, 0.10, 0.10, 0, 0};  // 200 ± 50 ms, 10 % loss
    room.Ride(3);
    const PoseTimelineStats start = room.Copy(0).stats();
    const double seconds = 8;
    room.Ride(seconds);
    const PoseTimelineStats end = room.Copy(0).stats();
    const double used = double(end.used - start.used) / seconds;
    EXPECT_GE(used, 26) << "poses a second shown by the host's copy; late " << end.late - start.late;
    EXPECT_LE(room.Copy(0).bufferDelay(), 0.2) << "the buffer is sized to the jitter, not beyond it";
}

TEST(Smoothing, TheShownLagHoldsStillOnASlowLossyReorderingLink) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions = {0.15, 0.10, 0.10, 0, 0.05};  // 200 ± 50 ms, 10 % loss, 5 % overtaken
    room.Ride(8);  // up to pace; the jitter buffer has seen the link
    const double from = room.now;
    const uint64_t snaps = room.Copy(2).stats().snaps;
    double lo = 1e9, hi = 0;
    room.Run(20, [&](double t) {
        room.KeepPace(20);
        const int phase = static_cast<int>(t / 0.8) % 2;  // a slalom
        RemoteRoom::Press(room.Left(), phase == 0);
        RemoteRoom::Press(room.Right(), phase == 1);
        const double lag = room.worlds[2]->time().unscaledTimeD - room.Copy(2).shownTime();
        lo = std::min(lo, lag);
        hi = std::max(hi, lag);
    });
    EXPECT_LT(hi - lo, 0.03) << "the watcher's copy is shown between " << lo << " and " << hi << " s behind";
    const Fit fit = BestLag(room.ownerPath, room.watcherPath, from, 1.0);
    EXPECT_LT(fit.p99, 0.5) << "at a lag of " << fit.lag;
    EXPECT_LE(room.Copy(2).stats().snaps - snaps, 1u);
}

TEST(Smoothing, WheelsTurnWithTheBodyAndTheEngineSoundsInTheOwnersGear) {
    RemoteRoom room("DirtBike");
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions = {0.05, 0.03, 0.05, 0, 0};
    MotoSound* ownerSound = room.owner().GetComponentInChildren<MotoSound>();
    MotoSound* copySound = room.Moto(2)->GetComponentInChildren<MotoSound>();
    ASSERT_NE(ownerSound, nullptr);
    ASSERT_NE(copySound, nullptr);
    // The pitch heard from the copy against the owner's a shown delay earlier.
    Track<float> ownerPitch, copyPitch;
    room.Run(8, [&](double t) {
        room.Press(room.Throttle(), t < 6);  // through the gears, then rolling off
        if (!ownerSound->audioSource || !copySound->audioSource) return;
        ownerPitch.Add(room.worlds[1]->time().unscaledTimeD, ownerSound->audioSource->pitch);
        copyPitch.Add(room.worlds[2]->time().unscaledTimeD, copySound->audioSource->pitch);
    });
    const Fit body = BestLag(room.ownerPath, room.watcherPath, 2);
    const Fit wheels = BestLag(room.ownerRate, room.watcherRate, 2);
    EXPECT_NEAR(wheels.lag, body.lag, 1.0 / 30) << "the wheel rate is shown on the body's timeline";
    const Fit pitch = BestLag(ownerPitch, copyPitch, 2);
    // (The owner's drive cuts for 0.15 s at each gear change, which its copy does not hear.)
    EXPECT_LT(pitch.median, 0.05) << "the copy's engine follows the owner's gears (its own gearbox from the shown speed)";
}

TEST(Smoothing, CopiesKnowWhenTheOwnerFlies) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    room.memory.conditions = {0.1, 0.05, 0.05, 0, 0};
    room.Ride(3);
    // The owner's flag by the owner's clock; the watcher's by the time its copy shows (on the owner's clock).
    Track<float> ownerAir;
    std::vector<std::pair<double, bool>> copyAir;
    room.Press(room.Throttle(), false);
    room.Launch(room.Speed(), 6);
    room.Run(3, [&](double) {
        ownerAir.Add(room.worlds[1]->time().unscaledTimeD, room.owner().isAirborne ? 1.0f : 0.0f);
        copyAir.push_back({room.Copy(2).shownTime(), room.Moto(2)->isAirborne});
    });
    double flown = 0, shown = 0;
    int wrong = 0;
    for (float v : ownerAir.v) flown += v / 60;
    for (auto [t, air] : copyAir) {
        shown += air ? 1.0 / 60 : 0;
        if (air != (ownerAir.At(t) > 0.5f)) ++wrong;
    }
    EXPECT_GT(flown, 0.3) << "the owner flew";
    EXPECT_NEAR(shown, flown, 2.0 / 30) << "the watcher's copy is airborne as long as the owner";
    // Within a tick (two frames) at take-off and at landing.
    EXPECT_LE(wrong, 4) << "frames the watcher's flag disagrees with the owner's at the time its copy shows";
}

TEST(Smoothing, CopiesTakeNoneOfTheLocalRidersButtons) {
    RemoteRoom room;
    ASSERT_TRUE(room.ok()) << room.error;
    // The host's rider holds left while another rider's vehicle arrives: its copy's touch controls must not write.
    auto* hostCanvas = room.worlds[0]->FindObjectOfType<CanvasController>();
    ASSERT_NE(hostCanvas, nullptr);
    RemoteRoom::Press(hostCanvas->mtc.left.get(), true);
    room.Run(0.3);
    MotoController* second = SpawnVehicle(*room.net[0], "StreetBike", {10, 0, 0}, 0, room.net[2]->LocalClientId());
    ASSERT_NE(second, nullptr);
    room.Run(1);
    for (int peer : {0, 1})
        EXPECT_FALSE(room.worlds[peer]->log().Contains("can only be written by its owner")) << "peer " << peer;
    EXPECT_EQ(second->customLeanAxis.Value(), 0.0f) << "the host's copy shows its owner's lean axis";
}
