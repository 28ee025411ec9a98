// The engine samples follow the buttons on the owner and on a remote copy, the bicycle freewheel ticks above
// 0.7 m/s, the rider's ragdoll silences the engine, and the scrape plays while a trigger volume lies on the ground.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "tests/support/SignalsKit.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/OpenAlBackend.h"
#include "engine/audio/SoundSystem.h"
#include "engine/physics/Collider.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/Física/Scripts/AudioSystem.h"
#include "game/Física/Scripts/MotoAnimController.h"
#include "game/Física/Scripts/MotoSound.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "game/Models/ColliderSound.h"

using namespace ridekit;

namespace {

// Which of the four samples play, as a word: A accelerating, R slowing, P idle, C cut; "-" for none.
std::string Playing(const AudioSystem& a) {
    // Letters are added in the fixed order A, R, P, C, so two samples at once would read "AR".
    // Comparing with a single letter therefore also checks that the other samples are silent.
    // Samples that are not set are skipped.
    std::string s;
    if (a.acelerando && a.acelerando->isPlaying()) s += 'A';
    if (a.reduzindo && a.reduzindo->isPlaying()) s += 'R';
    if (a.parado && a.parado->isPlaying()) s += 'P';
    if (a.corte && a.corte->isPlaying()) s += 'C';
    return s.empty() ? "-" : s;
}

// Recording starts with this call, and the reference is to the backend the world holds now, so it
// must not be used after SetBackend has replaced that backend.
NullAudioBackend& Recorder(World& w) {
    auto* null = dynamic_cast<NullAudioBackend*>(&SoundSystem::Of(w)->backend());
    EXPECT_NE(null, nullptr) << "headless worlds mix through the null mixer";
    null->recording = true;
    return *null;
}

// Measures from the index `from` to the end of the buffer, so a caller notes the buffer's size
// before the stretch it wants. For {0.3, 0.4} from 0 the sum is 0.25, the mean 0.125 and the
// result about 0.354. An empty stretch gives 0 instead of dividing by zero.
float Rms(const std::vector<float>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return s.size() > from ? float(std::sqrt(sum / double(s.size() - from))) : 0.0f;
}

}  // namespace

// Walks one ride through a table of button changes and compares the samples heard after each. The
// loudness of idling is taken first, as the yardstick for the accelerating sample.
TEST(EngineSound, SamplesFollowThrottleWheelieAndCut) {
    Ride r("StreetBike");
    auto* sound = r.moto().GetComponentInChildren<AudioSystem>();
    ASSERT_NE(sound, nullptr) << "every motor template carries the engine sound";
    MobileButtonHandler* cut = r.canvas().mtc.corte.get();
    ASSERT_NE(cut, nullptr);
    NullAudioBackend& rec = Recorder(r.w());

    EXPECT_EQ(Playing(*sound), "P") << "standing still, the engine idles";
    // The buffer only matters from here on: the mark is the index of the first sample that the
    // next half second records.
    size_t mark = rec.recorded.size();
    r.Run(0.5);
    const float idle = Rms(rec.recorded, mark);

    struct Step { const char* what; std::function<void()> act; const char* heard; };
    // The order of the rows matters, because each starts from the buttons the previous rows left
    // held. "C" in the second row is heard with the throttle still down, which is why releasing
    // the cut must bring back "A" and not idle.
    const Step steps[] = {
        {"throttle", [&] { r.Hold(r.Throttle()); }, "A"},
        {"cut while accelerating", [&] { r.Hold(cut); }, "C"},
        {"cut released with the throttle held", [&] { r.Release(cut); }, "A"},
        {"throttle released", [&] { r.Release(r.Throttle()); }, "R"},
        {"slowing sample ends", [&] { r.Run(2.5); }, "P"},
        {"wheelie button alone is throttle", [&] { r.Hold(r.Wheelie()); }, "A"},
        {"wheelie released", [&] { r.Release(r.Wheelie()); }, "R"},
        {"cut alone", [&] { r.Hold(cut); }, "C"},
        {"cut released", [&] { r.Release(cut); r.Run(0.1); }, "P"},
    };
    for (const Step& s : steps) {
        s.act();
        // A tenth of a second lets the button change reach the samples before they are compared.
        // The rows that run time themselves get this on top: the last one has 0.2 s in all.
        r.Run(0.1);
        EXPECT_EQ(Playing(*sound), s.heard) << s.what;
        // Loudness is measured in this row only, while the accelerating sample plays alone.
        // Wrapping the name in a string compares its text and not two pointers.
        if (std::string(s.what) == "throttle") {
            mark = rec.recorded.size();
            r.Run(0.5);
            EXPECT_GT(Rms(rec.recorded, mark), idle * 1.3f) << "accelerating is louder than idling";
        }
    }
    // Guards the ratio above: with a silent idle, a barely audible throttle would already be more
    // than 1.3 times as loud.
    EXPECT_GT(idle, 0.01f) << "the idle is heard";
    EXPECT_TRUE(sound->IsOwner());
}

// The ragdoll is switched through the controller directly, with no crash needed. The test looks
// both at which samples play and at the mixed output, since a sample could be stopped by its flag
// and still leave sound in the recording.
TEST(EngineSound, RagdollSilencesTheEngineThenIdleReturns) {
    Ride r("StreetBike");
    auto* sound = r.moto().GetComponentInChildren<AudioSystem>();
    auto* rc = r.moto().GetComponentInChildren<RagdollController>(true);
    ASSERT_TRUE(sound && rc);
    NullAudioBackend& rec = Recorder(r.w());
    // The engine alone: the falling rider's scrape is heard in its own test.
    for (auto* scrape : r.moto().GetComponentsInChildren<ColliderSound>(true)) scrape->GetComponent<AudioSource>()->volume = 0;
    r.Hold(r.Throttle());
    r.Run(0.2);
    // The engine must be heard before the ragdoll starts, or the silence checked below would prove
    // nothing.
    ASSERT_EQ(Playing(*sound), "A");

    rc->SetIsRagdollActive(true);
    r.Run(0.3);
    EXPECT_EQ(Playing(*sound), "-") << "a ragdolled rider's vehicle is silent, even with the throttle held";
    // The throttle is let go while the rider is down, so that idle, and not the accelerating
    // sample, is what recovery has to bring back.
    r.Release(r.Throttle());
    r.Run(0.1);
    EXPECT_TRUE(sound->temp.Value()) << "nothing plays, so the owner asks for idle";
    // Marked 0.4 s after the ragdoll began, so whatever sounded before it is left out of the
    // measured stretch.
    const size_t mark = rec.recorded.size();
    r.Run(0.3);
    // The peak is used and not the RMS: a single click would vanish in an average over 0.3 s but
    // still fails here.
    float silence = 0;
    for (size_t i = mark; i < rec.recorded.size(); ++i) silence = std::max(silence, std::abs(rec.recorded[i]));
    EXPECT_LT(silence, 1e-4f) << "the recording is silent while ragdolled";

    rc->SetIsRagdollActive(false);
    // One frame exactly; an engine that needed a second frame to start idling would fail the next
    // check.
    r.w().RunFrame(1.0 / 60);
    EXPECT_EQ(Playing(*sound), "P") << "idle starts on the first frame after recovery";
}

// A remote copy hears the owner's throttle through the three replicated flags.
TEST(EngineSound, RemoteCopyFollowsTheOwnersThrottle) {
    Ride r("StreetBike");
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "StreetBike"));
    AudioSystem* copy = signalskit::CopyOf<AudioSystem>(r, client);
    // Runs the ride and the client together. The buttons below are pressed on the owner's ride
    // only, and the client's copy is only read.
    auto frames = [&](int n) { signalskit::Frames(r, client, n); };
    ASSERT_NE(copy, nullptr);
    // Gives the fresh copy a few frames to settle into idle before the first check.
    frames(10);
    EXPECT_FALSE(copy->IsOwner());
    EXPECT_EQ(Playing(*copy), "P");
    r.Hold(r.Throttle());
    frames(20);
    EXPECT_EQ(Playing(*copy), "A");
    r.Release(r.Throttle());
    frames(20);
    EXPECT_EQ(Playing(*copy), "R");
}

// A bicycle's freewheel: a small vehicle whose speed is set directly (nothing spawned, so writes stay local).
TEST(EngineSound, BicycleFreewheelTicksAboveSevenTenthsOfAMetrePerSecond) {
    // A bare hierarchy built by hand stands in for the bicycle: the rider with its speed and the
    // sound node are siblings under one networked root.
    World w(Quiet("bike"));
    SceneObject& bike = w.CreateObject("Bike");
    bike.AddComponent<NetworkedObject>();
    SceneObject& rider = w.CreateObject("Rider", &bike.transform());
    auto* mac = rider.AddComponent<MotoAnimController>();
    SceneObject& som = w.CreateObject("Som", &bike.transform());
    SceneObject& tick = w.CreateObject("Reduzindo", &som.transform());
    auto* freewheel = tick.AddComponent<AudioSource>();
    freewheel->clip = "bike_freewheel";
    auto* sound = som.AddComponent<AudioSystem>();
    sound->isBike = true;
    // Only the slowing sample is assigned; the other three stay unset, as a bicycle has only the
    // freewheel.
    sound->reduzindo = freewheel;
    // The test never assigns `mac`. This first frame lets the sound look it up, and the assertion
    // after it confirms that it found this bike's rider.
    w.RunFrames(1);
    ASSERT_EQ(sound->mac.get(), mac);

    // The limit is exclusive: 0.71 ticks and 0.7 does not. The rows share one bike, so they also
    // cover the changes: started, stopped, still stopped at rest, started again, stopped by the
    // throttle at 3 m/s, and started once more when it is released.
    const struct { float speed; bool throttle; bool ticks; } cases[] = {
        {0.71f, false, true}, {0.7f, false, false}, {0.0f, false, false},
        {0.71f, false, true}, {3.0f, true, false},  // pedalling: the throttle part stops the slowing sample
        {3.0f, false, true}, {0.7f, true, false},
    };
    for (const auto& c : cases) {
        // Speed and throttle are written straight into the components, then a single frame has to
        // turn them into the right sound.
        mac->speed = c.speed;
        sound->isFPressed = c.throttle;
        w.RunFrames(1);
        EXPECT_EQ(freewheel->isPlaying(), c.ticks) << c.speed << " m/s, throttle " << c.throttle;
        if (c.ticks) {
            EXPECT_TRUE(freewheel->loop);
        }
        // The loop flag must be cleared when the bike is too slow. The row that pedals at 3 m/s is
        // left out, so nothing is required of the flag there.
        if (!c.ticks && c.speed <= 0.7f) {
            EXPECT_FALSE(freewheel->loop);
        }
    }
}

// Every vehicle template carries its sound; bicycles only the freewheel.
TEST(EngineSound, EveryTemplateCarriesItsSound) {
    for (const char* v : signalskit::kVehicles) {
        // Each vehicle gets a world of its own, so a sound found below cannot belong to the one
        // built before it.
        World w(Quiet(v));
        SceneObject* o = signalskit::Build(w, v);
        ASSERT_NE(o, nullptr) << v;
        auto* sound = o->GetComponentInChildren<AudioSystem>(true);
        ASSERT_NE(sound, nullptr) << v;
        // The two bicycles are told apart by template name, and the flag in the template must
        // agree with that for every vehicle in the list.
        const bool bicycle = std::string(v) == "CityBike" || std::string(v) == "Bmx";
        EXPECT_EQ(sound->isBike, bicycle) << v;
        ASSERT_TRUE(sound->reduzindo) << v;
        // A bicycle needs no more than the slowing sample checked above; the other three are
        // required of motor vehicles only.
        if (!bicycle) {
            EXPECT_TRUE(sound->acelerando && sound->parado && sound->corte) << v;
        }
        EXPECT_NE(o->GetComponentInChildren<ColliderSound>(true), nullptr) << v << " scrapes";
        // Every clip a source names was generated.
        for (auto* source : o->GetComponentsInChildren<AudioSource>(true)) {
            // A source that names no clip has nothing to load.
            if (source->clip.empty()) continue;
            EXPECT_TRUE(AudioClip::Load(source->clip).ok()) << v << ": " << source->clip;
        }
        // A scrape names its clip in `groundSound` and hands it to its source when it runs, so
        // looking at the sources alone could miss it.
        for (auto* scrape : o->GetComponentsInChildren<ColliderSound>(true))
            EXPECT_TRUE(AudioClip::Load(scrape->groundSound).ok()) << v << ": " << scrape->groundSound;
    }
}

// The pitch-bent engine follows its own vehicle, not the first one in the scene.
TEST(EngineSound, PitchFollowsTheThrottleAndTheSpeed) {
    // Compares the engine with itself: pitch and volume with the throttle closed, then open, then
    // closed again.
    Ride r("DirtBike");
    auto* engine = r.moto().GetComponentInChildren<MotoSound>();
    ASSERT_NE(engine, nullptr) << "the dirt bike carries the pitch-based engine";
    EXPECT_EQ(engine->motoController.get(), &r.moto());
    r.Run(1.0);
    const float idlePitch = engine->audioSource->pitch;
    // Throttle closed on the ground: 1 + gear × 0.2.
    EXPECT_NEAR(idlePitch, 1.0f + 0.2f * float(r.moto().engineSettings.currentGear), 0.05f);
    r.Hold(r.Throttle());
    float lastPitch = idlePitch;
    bool rising = true;
    r.Run(2.0, [&] {
        rising = rising && engine->audioSource->pitch >= lastPitch - 0.2f;
        lastPitch = engine->audioSource->pitch;
        return true;
    });
    EXPECT_GT(engine->audioSource->pitch, idlePitch + 0.3f) << "the pitch climbs with the throttle and the speed";
    // Above 0.8 with the throttle open and below 0.6 once it is closed: the gap between the limits
    // means that one constant volume cannot pass both checks.
    EXPECT_GT(engine->audioSource->volume, 0.8f);
    r.Release(r.Throttle());
    r.Run(2.0);
    EXPECT_LT(engine->audioSource->volume, 0.6f) << "the throttle closed, the engine quietens";
}

// Scrape: one sound for any number of ground triggers; leaving any of them stops it.
TEST(ImpactSound, ASecondGroundTriggerDoesNotRestartTheScrape) {
    // Calls the enter and exit handlers by hand, so the order and timing of the touches are
    // exactly those written here.
    World w(Quiet("scrape"));
    SceneObject& part = w.CreateObject("Raspar");
    auto* source = part.AddComponent<AudioSource>();
    auto* sparks = part.AddComponent<ParticleSystem>();
    auto* scrape = part.AddComponent<ColliderSound>();
    scrape->groundSound = "scrape";
    scrape->particleSystem = sparks;
    // Makes a box collider under the given tag. The tag is what separates the ground from the wall
    // in this test.
    auto ground = [&](const char* name, const char* tag) {
        SceneObject& g = w.CreateObject(name);
        g.tag = tag;
        return g.AddComponent<BoxCollider>();
    };
    BoxCollider* a = ground("A", "Ground");
    BoxCollider* b = ground("B", "Ground");
    BoxCollider* wall = ground("Wall", "Untagged");
    // The first frame lets the scrape set itself up; the check after it shows that `groundSound`
    // has been copied to the source's clip.
    w.RunFrames(1);
    EXPECT_EQ(source->clip, "scrape");

    scrape->OnTriggerEnter(*wall);
    EXPECT_FALSE(source->isPlaying()) << "only the ground scrapes";
    // Played once through (1.5 s): a second ground trigger near its end must not start it over.
    source->loop = false;
    scrape->OnTriggerEnter(*a);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(sparks->isEmitting());
    // The clip started at 0 and lasts 1.5 s. The second trigger comes at 1.3 s and the check at
    // 1.7 s: left alone, the clip is over by then, but if restarted it would play until 2.8 s.
    w.RunFor(1.3);
    scrape->OnTriggerEnter(*b);
    w.RunFor(0.4);
    EXPECT_FALSE(source->isPlaying()) << "the clip ran out: it was not restarted";
    // Contact outlasts the sound: the flag and the sparks stay on after the clip has run out.
    EXPECT_TRUE(scrape->isTouchingGround);
    EXPECT_TRUE(sparks->isEmitting());

    // Leaving the first trigger ends the contact although the second was never left, so the next
    // enter starts a new scrape. Looping is on from here, so that a silent source can only mean
    // that it was stopped and not that the clip ended.
    scrape->OnTriggerExit(*a);
    source->loop = true;
    scrape->OnTriggerEnter(*a);
    scrape->OnTriggerEnter(*b);
    // Leaving something that is not ground must be ignored, just as entering it was.
    scrape->OnTriggerExit(*wall);
    EXPECT_TRUE(source->isPlaying());
    scrape->OnTriggerExit(*b);
    EXPECT_FALSE(source->isPlaying()) << "leaving any ground trigger stops it, even with another one overlapping";
    EXPECT_FALSE(sparks->isEmitting());
    EXPECT_FALSE(scrape->isTouchingGround);
}

// On the real vehicles: riding, even leaning into a hard turn, never scrapes; lying on its side does.
TEST(ImpactSound, AVehicleOnItsSideScrapesAndThrowsSparks) {
    // The trace adds the vehicle's name to a failure, since the checks are the same for all three.
    for (const char* vehicle : {"StreetBike", "DirtBike", "CityBike"}) {
        SCOPED_TRACE(vehicle);
        Ride r(vehicle);
        // Looked up by the name of the child, because the rider's ragdoll can carry a
        // ColliderSound of its own and a search through all children might return that one.
        auto* scrape = r.moto().transform().Find("Raspar")->sceneObject().GetComponent<ColliderSound>();
        ASSERT_NE(scrape, nullptr);
        r.controls().ChangeControllerMode(false);
        r.Hold(r.Throttle());
        bool scraped = false;
        float lean = 0;
        r.Run(6.0, [&] {
            if (r.now > 3.5) r.Hold(r.Left());  // a hard turn at speed
            lean = std::max(lean, std::abs(r.Roll()));
            // Gathered over every frame, so even a touch of one frame during the ride is noticed.
            scraped = scraped || scrape->isTouchingGround;
            return true;
        });
        // Shows that the turn really leaned the vehicle. Without it, a ride that stayed upright
        // would pass the check for no scraping.
        EXPECT_GT(lean, 10.0f);
        EXPECT_FALSE(scraped) << "riding, even leaning hard into a turn, does not touch the ground with the scrape volume";
        r.Release(r.Left());
        r.Release(r.Throttle());
        r.Launch(0);
        r.Run(0.5);
        // Left standing with nothing holding it up, it tips over onto its side.
        r.moto().SetEnabled(false);
        // The spin is about the vehicle's own forward axis, so it rolls onto its side and does not
        // pitch over.
        r.body().SetAngularVelocity(r.moto().transform().forward() * 2.0f);
        bool heard = false, sparks = false;
        // Sound and sparks are remembered from any frame, because both can be over before the two
        // seconds are up.
        r.Run(2.0, [&] {
            heard = heard || (scrape->audioSource && scrape->audioSource->isPlaying());
            sparks = sparks || (scrape->particleSystem && scrape->particleSystem->particleCount() > 0);
            return true;
        });
        EXPECT_TRUE(scrape->isTouchingGround);
        EXPECT_TRUE(heard);
        EXPECT_TRUE(sparks);
        // Two more seconds outlast the 1.5 s scrape even if it began at the very end of the
        // previous run. The contact must still be reported while the sound is gone.
        r.Run(2.0);
        EXPECT_TRUE(scrape->isTouchingGround);
        EXPECT_FALSE(scrape->audioSource->isPlaying()) << "one scrape per touch: a vehicle lying still is quiet";
    }
}

// The rider scrapes when the ragdoll hits the ground, and stops being in touch once back on the vehicle.
TEST(ImpactSound, ARagdolledRiderScrapesTheGround) {
    // Follows the rider's own scrape volume through riding, falling and recovery. The flag must be
    // off, on and off again.
    Ride r("StreetBike");
    auto* rc = r.moto().GetComponentInChildren<RagdollController>(true);
    ColliderSound* scrape = nullptr;
    // The vehicle has a scrape volume as well, so the rider's is picked by its place below the
    // ragdoll's root.
    for (auto* c : r.moto().GetComponentsInChildren<ColliderSound>(true))
        if (c->transform().IsChildOf(*rc->RagdollRoot)) scrape = c;
    ASSERT_NE(scrape, nullptr) << "the rider's hips carry a scrape volume";
    r.Hold(r.Throttle());
    r.Run(1.5);
    EXPECT_FALSE(scrape->isTouchingGround);
    rc->SetIsRagdollActive(true);
    bool heard = false;
    r.Run(2.0, [&] {
        // The scrape may end before the run does, so having played in any frame is enough.
        heard = heard || scrape->audioSource->isPlaying();
        return true;
    });
    EXPECT_TRUE(heard) << "the falling rider scrapes";
    EXPECT_TRUE(scrape->isTouchingGround);
    rc->SetIsRagdollActive(false);
    r.Run(0.2);
    EXPECT_FALSE(scrape->isTouchingGround) << "the volume is switched off with the ragdoll";
}

// A rider thrown off lies down as the crash figure, which scrapes too.
TEST(ImpactSound, TheCrashFigureScrapesWhenItLands) {
    Ride r("StreetBike");
    auto* status = r.moto().GetComponent<MotoStatus>();
    ASSERT_NE(status, nullptr);
    r.Hold(r.Throttle());
    r.Run(1.5);
    // Setting the flag directly throws the rider off without having to stage a collision.
    status->dislodged = true;
    bool heard = false, touched = false;
    r.Run(2.5, [&] {
        // Read again in every frame, because the figure does not exist until the status has placed
        // it. Until then both flags simply stay false.
        SceneObject* figure = status->instantiatedRagdoll.get();
        if (auto* scrape = figure ? figure->GetComponentInChildren<ColliderSound>() : nullptr) {
            touched = touched || scrape->isTouchingGround;
            heard = heard || (scrape->audioSource && scrape->audioSource->isPlaying());
        }
        return true;
    });
    // Checked before the other two, so that a figure that never appeared is reported as such and
    // not as a silent one.
    ASSERT_TRUE(status->instantiatedRagdoll) << "the crash figure was placed";
    EXPECT_TRUE(touched);
    EXPECT_TRUE(heard);
}

// With several riders each pitch-bent engine follows its own vehicle, and a remote copy follows the owner's
// replicated throttle and speed.
TEST(EngineSound, EachPitchBentEngineFollowsItsOwnVehicle) {
    // Two vehicles of the same template stand 10 m apart in the host's world, so an engine that
    // took the first controller it found would be wrong for one of them.
    Ride r("DirtBike");
    NetworkedObject* second = r.host.net->SpawnTemplate("DirtBike", {10, 0, 0}, Quaternion::Identity(), 0);
    ASSERT_NE(second, nullptr);
    Peer client;
    ASSERT_TRUE(JoinAsClient(client, r, "DirtBike"));
    MotoSound* copy = signalskit::CopyOf<MotoSound>(r, client);
    ASSERT_NE(copy, nullptr);
    // Time for the copy to start and settle before its idle pitch is read.
    signalskit::Frames(r, client, 30);
    for (MotoController* m : {&r.moto(), second->GetComponent<MotoController>()})
        EXPECT_EQ(m->GetComponentInChildren<MotoSound>()->motoController.get(), m);
    // Compared by network id and not by pointer: the copy lives in the client's world, where the
    // same vehicle is a different object.
    EXPECT_EQ(copy->motoController->NetworkObjectId(), r.moto().NetworkObjectId());

    // Pitch and volume are read from the client's copy, while the throttle is held on the owner's
    // ride only.
    const float idle = copy->audioSource->pitch;
    r.Hold(r.Throttle());
    signalskit::Frames(r, client, 120);
    EXPECT_GT(copy->audioSource->pitch, idle + 0.2f) << "the other player hears the engine rev up";
    EXPECT_GT(copy->audioSource->volume, 0.8f);
}

namespace {
// Left and right RMS of a stretch of OpenAL Soft's wave output (32-bit float stereo), seconds from its start.
struct Channels { float left = 0, right = 0; };
// Walks the chunks of the wave file to find the sample rate and the samples, then averages the
// frames between the two times. A file without a rate, or a stretch beyond its end, gives zero for
// both channels.
Channels WaveRms(const std::vector<char>& bytes, double from, double to) {
    // The first 12 bytes are the RIFF header: "RIFF", a size and "WAVE". The first chunk follows.
    size_t at = 12, dataAt = 0, dataSize = 0;
    uint32_t rate = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        // A chunk has 8 bytes of name and size before its body, and the rate is 4 bytes into the
        // body of "fmt ", hence 12.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) std::memcpy(&rate, &bytes[at + 12], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            dataAt = at + 8;
            // Limited to the bytes really read, so a size field that claims more cannot carry the
            // loop below past the end of the buffer.
            dataSize = std::min<size_t>(size, bytes.size() - dataAt);
            break;
        }
        // Chunks are padded to an even length: one of 17 bytes takes up 8 + 17 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    Channels c;
    // A frame is two 4-byte floats, 8 bytes. At 48000 Hz a start of 0.3 s is frame 14400, which
    // lies 115200 bytes into the samples.
    const size_t frames = dataSize / 8, first = size_t(from * rate), last = std::min(frames, size_t(to * rate));
    if (!rate || first >= last) return c;
    double l = 0, r = 0;
    for (size_t i = first; i < last; ++i) {
        float s[2];
        // Copied out because a buffer of chars promises no alignment for floats.
        std::memcpy(s, &bytes[dataAt + i * 8], 8);
        l += double(s[0]) * s[0];
        r += double(s[1]) * s[1];
    }
    c.left = float(std::sqrt(l / double(last - first)));
    c.right = float(std::sqrt(r / double(last - first)));
    return c;
}
}  // namespace

// Through the real sound device (OpenAL Soft writing what it plays to a wave file, in real time): a rider to the
// listener's right is heard on the right, and louder once the throttle opens.
TEST(EngineSound, HeardThroughTheDeviceFromItsSideFollowingTheThrottle) {
    // The process id keeps test runs that go on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("rl-engine-wave-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto conf = dir / "alsoft.conf", out = dir / "out.wav";
    // The unnamed stream is closed at the end of this statement, so the settings are on disk
    // before the device is opened.
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << out.string() << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    // Declared outside the block so that the measurements survive the ride, which is gone by the
    // time they are checked.
    Channels idle, throttle;
    {
        // The listener stays at the origin looking along +z (no camera); the rider stands 5 m to its right.
        Ride r("StreetBike", {5, 0, 0});
        auto device = OpenAlBackend::Open();
        if (!device.ok()) {
            ::unsetenv("ALSOFT_CONF");
            ::unsetenv("ALSOFT_DRIVERS");
            // Skipping returns from the test at once, so the environment has to be restored before
            // it and not only at the end.
            GTEST_SKIP() << "OpenAL Soft has no wave driver here: " << device.error;
        }
        SoundSystem::Of(r.w())->SetBackend(std::move(device.value()));
        // Taken right after the device is installed, as the zero point for times in the wave file.
        const auto opened = std::chrono::steady_clock::now();
        // The device plays by the wall clock, so the simulation is held to it: each turn runs 1/60
        // s and sleeps 16 ms, until the deadline has passed.
        auto realtime = [&](double seconds) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < until) {
                r.Run(1.0 / 60);
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        };
        realtime(0.9);
        r.Hold(r.Throttle());
        realtime(0.9);
        // Read before the throttle is released, so that the stretch measured below can be counted
        // back from a moment when it was still open.
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
        r.Release(r.Throttle());
        // The device has to be closed before the file is read, so that the wave output is
        // finished.
        SoundSystem::Of(r.w())->SetBackend(std::make_unique<NullAudioBackend>());  // closes the device
        std::ifstream f(out, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Leaves out the first 0.3 s of start-up and ends before the throttle opens, which is at
        // 0.9 s at the earliest.
        idle = WaveRms(bytes, 0.3, 0.85);
        // With `at` = 1.85, for instance, this covers 1.25 to 1.80 s. The throttle went down about
        // 0.9 s before `at`, so the whole stretch lies within the time it was held.
        throttle = WaveRms(bytes, at - 0.6, at - 0.05);
    }
    ::unsetenv("ALSOFT_CONF");
    ::unsetenv("ALSOFT_DRIVERS");
    std::filesystem::remove_all(dir);
    // A floor for the comparisons that follow, whose ratios would mean little between two nearly
    // silent channels.
    EXPECT_GT(idle.right, 0.003f) << "the idling engine is heard";
    EXPECT_GT(idle.right, idle.left * 1.5f) << "from the right";
    EXPECT_GT(throttle.right, idle.right * 1.3f) << "louder with the throttle open";
    EXPECT_GT(throttle.right, throttle.left * 1.2f);
}
