// Sound: the generated clips, WAV decoding, sources and the mixer through the null mixer's recording, and the
// real OpenAL Soft backend writing to its wave-file driver.
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/OpenAlBackend.h"
#include "engine/audio/SoundSystem.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace engine;

namespace {

// Root-mean-square of samples [from, to) of a recording.
float Rms(const std::vector<float>& s, size_t from, size_t to) {
    // The end is cut to the recording's length, and an empty range gives 0, so a range with no
    // samples reads as silence. For samples 0.5 and -0.5 the result is 0.5.
    to = std::min(to, s.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return float(std::sqrt(sum / double(to - from)));
}

TEST(SoundClips, EveryGeneratedClipLoadsAndLoopsWithoutAClick) {
    for (const char* name : {"engine_idle", "engine_accel", "engine_decel", "engine_cut", "bike_freewheel", "siren", "siren_yelp", "scrape"}) {
        auto clip = AudioClip::Load(name);
        ASSERT_TRUE(clip.ok()) << clip.error;
        const AudioClip& c = *clip.value();
        EXPECT_GE(c.length(), 0.5f) << name;
        // The step from the last sample back to the first is no bigger than the clip's usual steps.
        float maxStep = 0;
        // The largest jump between neighbouring samples is the measure for the seam. If it is 200,
        // the jump from the last sample to the first may be up to 200 * 1.05 + 1 = 211.
        for (size_t i = 1; i < c.samples.size(); ++i) maxStep = std::max(maxStep, std::abs(float(c.samples[i] - c.samples[i - 1])));
        const float seam = std::abs(float(c.samples.front() - c.samples.back()));
        EXPECT_LE(seam, maxStep * 1.05f + 1) << name;
    }
    // A name that climbs out of its directory and a name that matches no clip must both come back
    // as errors.
    EXPECT_FALSE(AudioClip::Load("../etc/passwd").ok());
    EXPECT_FALSE(AudioClip::Load("no_such_clip").ok());
}

TEST(SoundClips, BrokenWavFilesAreRefusedWithAReason) {
    // Builds a WAV file in memory. The declared data size and the bytes really appended are
    // separate arguments, so a file can claim more than it holds.
    auto wav = [](uint16_t format, uint16_t channels, uint16_t bits, uint32_t dataBytes, size_t actualBytes) {
        std::vector<uint8_t> b;
        // WAV numbers are little-endian, so the low byte goes first: 22050, or 0x5622, is written
        // as 22 56 00 00.
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
        auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
        // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8
        // for the data chunk's header make 36, plus the data.
        b.insert(b.end(), {'R', 'I', 'F', 'F'}); u32(36 + dataBytes); b.insert(b.end(), {'W', 'A', 'V', 'E'});
        // The byte rate and block size keep their mono 16-bit values whatever the arguments say,
        // so the frame count expected at the end of this test has to come from the channels and
        // bits.
        b.insert(b.end(), {'f', 'm', 't', ' '}); u32(16); u16(format); u16(channels); u32(22050); u32(44100); u16(2); u16(bits);
        b.insert(b.end(), {'d', 'a', 't', 'a'}); u32(dataBytes);
        b.resize(b.size() + actualBytes, 0);
        return b;
    };
    // The reason is a piece of the expected error text, which ensures that each file is refused
    // for its own flaw and not for some other one.
    struct Case { const char* what; std::vector<uint8_t> bytes; const char* reason; };
    const Case cases[] = {
        {"not RIFF", std::vector<uint8_t>(64, 7), "RIFF"},
        {"data past the end", wav(1, 1, 16, 1000, 10), "past the end"},
        {"six channels", wav(1, 6, 16, 8, 8), "mono or stereo"},
        {"24-bit", wav(1, 1, 24, 9, 9), "unsupported"},
    };
    for (const Case& c : cases) {
        auto r = AudioClip::FromWav(c.bytes, "x");
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
    }
    // Eight data bytes at two channels of two bytes each are 2 frames.
    auto good = AudioClip::FromWav(wav(1, 2, 16, 8, 8), "ok");
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.value().frames(), 2);
}

// A world whose sound goes into a buffer the tests can measure. The world owns the mixer and the
// source; the raw pointers only look into it.
class NullMix : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<NullAudioBackend>();
        backend->recording = true;
        // Taken before the backend is moved into the sound system, after which the local pointer
        // is empty.
        mixer = backend.get();
        world.AddSystem(std::make_unique<SoundSystem>(std::move(backend)));
        SceneObject& o = world.CreateObject("Engine");
        source = o.AddComponent<AudioSource>();
        // No positioning, so loudness does not depend on where the source or a camera is. The
        // distance test turns it back on.
        source->spatialBlend = 0;
    }
    // Runs frames for `seconds`; returns the recording's range of that time.
    std::pair<size_t, size_t> Run(double seconds) {
        // The range is in sample indexes, found from the recording's size before and after, so
        // Loudness can measure one stretch of time apart from the others.
        const size_t from = mixer->recorded.size();
        world.RunFor(seconds);
        return {from, mixer->recorded.size()};
    }
    float Loudness(std::pair<size_t, size_t> range) { return Rms(mixer->recorded, range.first, range.second); }

    World world;
    NullAudioBackend* mixer = nullptr;
    AudioSource* source = nullptr;
};

TEST_F(NullMix, PlayingStoppingAndLoopingShowInTheOutput) {
    source->clip = "engine_cut";  // one second long
    // Recorded before the first Play, to show that the output is truly zero when nothing sounds.
    const auto silent = Run(0.2);
    source->Play();
    const auto playing = Run(0.3);
    EXPECT_TRUE(source->isPlaying());
    source->Stop();
    const auto stopped = Run(0.3);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(Loudness(silent), 0);
    EXPECT_GT(Loudness(playing), 0.05f);
    EXPECT_EQ(Loudness(stopped), 0);

    source->Play();
    // Past the clip's one second, so the source has to have stopped by itself, with no call to
    // Stop.
    Run(1.3);
    EXPECT_FALSE(source->isPlaying()) << "a clip that does not loop ends";
    EXPECT_EQ(Loudness(Run(0.2)), 0);

    source->loop = true;
    source->Play();
    // Past two whole passes of the clip, so it must have started over more than once.
    Run(2.2);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_GT(Loudness(Run(0.3)), 0.05f) << "a looping clip still sounds after twice its length";
}

TEST_F(NullMix, MixerVolumeIsInDecibels) {
    SceneObject& m = world.CreateObject("Mixer");
    auto* mix = m.AddComponent<AudioMixer>();
    source->clip = "engine_idle";
    source->loop = true;
    source->Play();
    const float full = Loudness(Run(0.5));
    // Decibels become a gain of 10^(dB/20), so -6.0206 gives 0.5. Comparing with the loudness
    // before the change cancels out how loud the clip itself is.
    ASSERT_TRUE(mix->SetFloat("Volume", -6.0206f));
    const float half = Loudness(Run(0.5));
    // By the same formula -80 would leave a gain of 0.0001, yet the recording must be exactly 0,
    // so this level has to act as a full mute.
    ASSERT_TRUE(mix->SetFloat("Volume", -80));
    const float muted = Loudness(Run(0.3));
    EXPECT_NEAR(half / full, 0.5f, 0.03f);
    EXPECT_EQ(muted, 0);
    EXPECT_FALSE(mix->SetFloat("Volumen", 0)) << "an unknown parameter is refused";
    // Starts at a value other than the expected one, so the check shows that GetFloat wrote it,
    // and that the refused name above left Volume alone.
    float v = 1;
    EXPECT_TRUE(mix->GetFloat("Volume", v));
    EXPECT_EQ(v, -80);
}

TEST_F(NullMix, PositionedSoundFadesWithDistanceFromTheCamera) {
    SceneObject& cam = world.CreateObject("Camera");
    cam.AddComponent<Camera>();
    // Kept away from the origin on purpose. A listener stuck at the origin would be about 102
    // units from both of the first two source positions, and the expected ratio of 0.1 would not
    // appear.
    cam.transform().SetPosition({100, 0, 0});
    source->clip = "engine_idle";
    source->loop = true;
    source->spatialBlend = 1;
    source->minDistance = 2;
    source->Play();
    source->transform().SetPosition({102, 0, 0});          // at the near distance: full volume
    const float near = Loudness(Run(0.3));
    source->transform().SetPosition({100, 0, 20});         // ten times further: a tenth
    const float far = Loudness(Run(0.3));
    cam.transform().SetPosition({100, 0, 18});             // the listener moves with the camera
    const float followed = Loudness(Run(0.3));
    // At the near distance of 2 the gain is full, and at 20 it is 2 / 20 = 0.1. With the camera
    // moved to z 18 the distance is 2 again, so the loudness returns.
    EXPECT_NEAR(far / near, 0.1f, 0.02f);
    EXPECT_NEAR(followed / near, 1.0f, 0.05f);
}

// No SoundSystem is added here, so the end of the clip has to follow from world time: it still
// plays at 0.5 s and is over at 1.2 s, past its one second.
TEST(SoundWithoutASystem, IsPlayingStillFollowsTheClock) {
    World world;
    auto* s = world.CreateObject("S").AddComponent<AudioSource>();
    s->clip = "engine_cut";
    s->Play();
    world.RunFor(0.5);
    EXPECT_TRUE(s->isPlaying());
    world.RunFor(0.7);
    EXPECT_FALSE(s->isPlaying());
}

// OpenAL Soft with its wave-file driver: what the device plays lands in a WAV file in real time.
TEST(OpenAlDevice, PlayedSoundReachesTheWaveOutput) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("rl-openal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto conf = dir / "alsoft.conf", out = dir / "out.wav";
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // completely written before the device is opened.
    std::ofstream(conf) << "[general]\ndrivers=wave\n[wave]\nfile=" << out.string() << "\n";
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    {
        // The device lives only inside this block, so it is gone before the wave file is read
        // back.
        auto device = OpenAlBackend::Open();
        if (!device.ok()) GTEST_SKIP() << "OpenAL Soft has no wave driver here: " << device.error;
        auto clip = AudioClip::Load("siren");
        ASSERT_TRUE(clip.ok()) << clip.error;
        OpenAlBackend& al = *device.value();
        const int v = al.CreateVoice();
        VoiceParams p;
        p.spatial = false;
        // Looping keeps the clip from ending by itself, so the quiet at the end of the file can
        // only come from Stop.
        p.loop = true;
        al.SetParams(v, p);
        // This device runs in real time and no world drives it, so the test really has to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));   // silence first
        al.Play(v, clip.value());
        EXPECT_TRUE(al.IsPlaying(v));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        al.Stop(v);
        EXPECT_FALSE(al.IsPlaying(v));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ::unsetenv("ALSOFT_CONF");
    ::unsetenv("ALSOFT_DRIVERS");
    // 32-bit float stereo in a WAVE_FORMAT_EXTENSIBLE file: find the data chunk.
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failed assertion does not leave the directory behind.
    std::filesystem::remove_all(dir);
    ASSERT_GT(bytes.size(), 44u);
    // The first 12 bytes are RIFF, the size and WAVE; the chunks begin after them. Each has a
    // 4-byte name and a 4-byte size, and the loop steps over chunks until it meets the data.
    size_t at = 12, dataAt = 0, dataSize = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            dataAt = at + 8;
            // Limited to the bytes really in the file, so the copies below stay inside the buffer
            // whatever size the header states.
            dataSize = std::min<size_t>(size, bytes.size() - dataAt);
            break;
        }
        at += 8 + size;
    }
    ASSERT_GT(dataSize, 0u);
    // One frame is two 4-byte floats, so 800 bytes make 100 mono samples.
    std::vector<float> mono(dataSize / 8);
    for (size_t i = 0; i < mono.size(); ++i) {
        float l, r;
        std::memcpy(&l, &bytes[dataAt + i * 8], 4);
        std::memcpy(&r, &bytes[dataAt + i * 8 + 4], 4);
        mono[i] = (l + r) * 0.5f;
    }
    // Somewhere loud, and quiet again at the end after Stop.
    float loudest = 0;
    const size_t window = 2205;
    // Looks for the loudest single stretch, because an average over the whole file would be pulled
    // down by the silence before and after the sound. If not even one stretch fits, the result
    // stays 0 and the check fails.
    for (size_t i = 0; i + window <= mono.size(); i += window) loudest = std::max(loudest, Rms(mono, i, i + window));
    EXPECT_GT(loudest, 0.05f);
    // Only the last stretch is measured, which lies within the wait after Stop. A small limit is
    // used here where the null mixer's tests ask for exact zero.
    EXPECT_LT(Rms(mono, mono.size() - window, mono.size()), 0.005f);
}

}  // namespace
