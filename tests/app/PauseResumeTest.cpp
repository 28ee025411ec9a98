// The pause and resume a phone imposes: the window's minimise/restore and the app's background/foreground events
// pause the World, take and give back the focus, hold physics, frames and sound still, keep connections up, and the
// first frame back counts one physics step however long the pause was.
#include "engine/ads/Ads.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/SoundSystem.h"
#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"
#include "engine/input/KeyCode.h"
#include "engine/net/UdpTransport.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/RectTransform.h"
#include "game/CanvasController.h"

#include "tests/support/NetTestKit.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace engine;

namespace {

SDL_Event WindowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
SDL_Event AppEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
void Send(World& w, const SDL_Event& e) { w.GetSystem<InputSystem>()->HandleEvent(e); }

// Counts the hooks a game component gets.
class Hooks : public Component {
public:
    int steps = 0, frames = 0;
    std::vector<bool> focus;
    void OnPhysicsStep() override { ++steps; }
    void OnFrame() override { ++frames; }
    void OnFocus(bool f) override { focus.push_back(f); }
};

}  // namespace

TEST(PauseResume, MinimiseAndBackgroundPauseRestoreAndForegroundResume) {
    struct Case {
        const char* name;
        SDL_Event pause, resume;
    };
    const Case cases[] = {
        {"minimised, restored", WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_RESTORED)},
        {"hidden, shown", WindowEvent(SDL_WINDOWEVENT_HIDDEN), WindowEvent(SDL_WINDOWEVENT_SHOWN)},
        {"app background, foreground", AppEvent(SDL_APP_WILLENTERBACKGROUND), AppEvent(SDL_APP_DIDENTERFOREGROUND)},
        {"minimised, focus gained", WindowEvent(SDL_WINDOWEVENT_MINIMIZED), WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        auto* hooks = w.CreateObject("Hooks").AddComponent<Hooks>();
        std::vector<AppState> states;
        Ads::Of(w).AppStateChanged.AddListener([&](AppState s) { states.push_back(s); });
        w.RunFrame(1.0 / 60);
        Send(w, c.pause);
        w.RunFrame(1.0 / 60);
        EXPECT_TRUE(w.paused());
        EXPECT_FALSE(w.focused());
        Send(w, c.pause);  // a second report of the same changes nothing
        Send(w, c.resume);
        w.RunFrame(1.0 / 60);
        EXPECT_FALSE(w.paused());
        EXPECT_TRUE(w.focused());
        EXPECT_EQ(hooks->focus, (std::vector<bool>{false, true}));
        EXPECT_EQ(states, (std::vector<AppState>{AppState::Background, AppState::Foreground}));
    }

    // Focus alone (another window in front on a desktop) is no pause: the game plays on behind it.
    World w;
    Send(w, WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(w.focused());
    EXPECT_FALSE(w.paused());
    // A game paused without the focus does not take it on resume.
    Send(w, WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
    Send(w, WindowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(w.paused());
    EXPECT_FALSE(w.focused());
}

TEST(PauseResume, ALongPauseHoldsTheWorldStillAndResumesWithOneStep) {
    World w;
    auto* hooks = w.CreateObject("Hooks").AddComponent<Hooks>();
    // A body thrown sideways with nothing under it.
    SceneObject& ball = w.CreateObject("Ball");
    ball.AddComponent<SphereCollider>();
    auto* body = ball.AddComponent<Rigidbody>();
    w.RunFrame(1.0 / 60);
    body->SetVelocity({20, 0, 0});
    // Engine sound: a 1 s clip half played when the pause comes.
    SoundSystem* sound = SoundSystem::Of(w);
    auto mixer = std::make_unique<NullAudioBackend>();
    NullAudioBackend* null = mixer.get();
    sound->SetBackend(std::move(mixer));
    auto clip = std::make_shared<AudioClip>();
    clip->samples.assign(size_t(clip->sampleRate), 1000);
    const int voice = null->CreateVoice();
    null->Play(voice, clip);
    w.RunFor(0.5);

    const Vector3 before = ball.transform().position();
    const Vector3 velocity = body->velocity();
    const int steps = hooks->steps, frames = hooks->frames;
    const float gameTime = w.time().time, realTime = w.time().realtimeSinceStartup;
    Send(w, WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
    // 60 s in the background: the main loop runs a few frames a second, then a frozen process's one long frame.
    w.RunFor(30, 1.0 / w.time().pausedFrameRate);
    w.RunFrame(30);
    EXPECT_EQ(hooks->steps, steps);
    EXPECT_EQ(hooks->frames, frames);
    EXPECT_EQ(ball.transform().position(), before);
    EXPECT_EQ(w.time().time, gameTime) << "game time stands still";
    EXPECT_NEAR(w.time().realtimeSinceStartup - realTime, 60, 0.01) << "real time does not";
    EXPECT_TRUE(null->IsPlaying(voice));

    Send(w, WindowEvent(SDL_WINDOWEVENT_RESTORED));
    w.RunFrame(60);  // the frame that follows a 60 s freeze
    EXPECT_EQ(hooks->steps, steps + 1) << "one physics step, not a catch-up of the whole pause";
    EXPECT_LE(w.time().deltaTime, w.time().fixedDeltaTime);
    EXPECT_LE(w.time().unscaledDeltaTime, w.time().fixedDeltaTime);
    const float moved = Vector3::Distance(ball.transform().position(), before);
    EXPECT_LT(moved, velocity.Magnitude() * w.time().fixedDeltaTime * 1.5f);
    EXPECT_NEAR(body->velocity().x, velocity.x, 0.5f);
    // The sound goes on where it was: half a second left.
    w.RunFor(0.3);
    EXPECT_TRUE(null->IsPlaying(voice));
    w.RunFor(0.4);
    EXPECT_FALSE(null->IsPlaying(voice));
}

TEST(PauseResume, PausingLetsGoOfHeldKeysButtonsAndFingers) {
    auto content = Content::Load(Content::DefaultDirectory());
    ASSERT_TRUE(content.ok()) << content.error;
    World w;
    Content::Install(w, content.value());
    SceneObject* canvasObject = w.Instantiate("ControlCanvas");
    ASSERT_NE(canvasObject, nullptr);
    CanvasController* canvas = canvasObject->GetComponent<CanvasController>();
    ASSERT_TRUE(canvas && canvas->mtc.forward);
    w.RunFrame(1.0 / 60);
    const Rect& r = canvas->mtc.forward->GetComponent<RectTransform>()->rect();
    InputState& in = Input::Of(w);
    // SDL's finger positions are 0..1 from the top-left.
    const float fx = (r.x + r.width * 0.5f) / float(in.screenWidth());
    const float fy = 1.0f - (r.y + r.height * 0.5f) / float(in.screenHeight());
    Send(w, Finger(SDL_FINGERDOWN, 501, fx, fy));
    in.SetKey(KeyCode::UpArrow, true);
    w.RunFrame(1.0 / 60);
    ASSERT_NE(canvas->mtc.forward->buttonPressed, 0);

    // The finger's up never comes: the app went to the background under it.
    Send(w, AppEvent(SDL_APP_WILLENTERBACKGROUND));
    w.RunFrame(0.1);
    EXPECT_EQ(in.touchCount(), 0);
    EXPECT_FALSE(in.GetKey(KeyCode::UpArrow));
    EXPECT_EQ(canvas->mtc.forward->buttonPressed, 0);
    // Touches while in the background are not taken.
    Send(w, Finger(SDL_FINGERDOWN, 502, fx, fy));
    EXPECT_EQ(in.touchCount(), 0);
    Send(w, AppEvent(SDL_APP_DIDENTERFOREGROUND));
    w.RunFrames(3);
    EXPECT_EQ(canvas->mtc.forward->buttonPressed, 0);
    EXPECT_FALSE(canvas->mtc.forward->stop);
}

// Over real UDP on loopback with a short silence limit: a peer in the background keeps its connections, since the
// paused frames still serve the network.
TEST(PauseResume, ConnectionsStayUpThroughAPause) {
    for (int pausedPeer : {0, 1}) {
        SCOPED_TRACE(pausedPeer == 0 ? "host paused" : "client paused");
        nettest::Cluster c;
        auto hostTransport = std::make_unique<UdpTransport>();
        hostTransport->SetConnectionData("127.0.0.1", 0);
        hostTransport->timeoutMs = 500;
        UdpTransport* ht = hostTransport.get();
        nettest::Peer& host = c.Add("host", std::move(hostTransport));
        ASSERT_TRUE(host.net->StartHost());
        auto clientTransport = std::make_unique<UdpTransport>();
        clientTransport->SetConnectionData("127.0.0.1", ht->boundPort());
        clientTransport->timeoutMs = 500;
        nettest::Peer& client = c.Add("client", std::move(clientTransport));
        ASSERT_TRUE(client.net->StartClient());
        ASSERT_TRUE(c.RunUntilRealtime([&] { return client.net->IsConnectedClient(); }));

        World& paused = c.peers[size_t(pausedPeer)]->w();
        Send(paused, WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
        // Four times the silence limit, the paused peer at its background rate, the other at full rate.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int frame = 0;
        while (std::chrono::steady_clock::now() < until) {
            c.now += 1.0 / 60;
            c.peers[size_t(1 - pausedPeer)]->w().RunFrame(1.0 / 60);
            if (++frame % 6 == 0) paused.RunFrame(0.1);
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        EXPECT_TRUE(paused.paused());
        Send(paused, WindowEvent(SDL_WINDOWEVENT_RESTORED));
        c.RunUntilRealtime([] { return false; }, 10);
        EXPECT_TRUE(client.net->IsConnectedClient());
        for (const auto* events : {&host.events, &client.events})
            for (const std::string& e : *events)
                EXPECT_TRUE(e.rfind("disconnected", 0) != 0 && e != "client stopped") << e;
    }
}
