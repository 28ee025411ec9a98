// A ride played with fingers alone, as on a phone: the real world scene in a window under Xvfb, every input an SDL
// finger or text event through the window's queue, no key and no mouse. Throttle under one finger while the
// joystick steers under another, a wheelie, two buttons held at once, a finger sliding off the throttle, braking,
// the camera button, a chat line typed into the on-screen field, and "Voltar à moto" after a crash.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/net/MemoryNetwork.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Joystick.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraSwitchButton.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/RagdollController.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/Respawn.h"
#include "game/CanvasController.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Física/Scripts/MotoStatus.h"
#include "tests/support/Scenario.h"
#include "tests/support/Screen.h"

using namespace engine;

namespace {

// Finger divides pixel positions by these, so they have to stay the size of the window the scene
// is shown in.
constexpr int W = 960, H = 540;

// Drives one World from a simulated clock and turns pixel positions into SDL events. The network's
// clock callback holds this object's address, so a Phone has to stay where it was built.
class Phone {
public:
    // The preferences are set before the content and the scene go in, so whatever reads them while
    // loading finds these values. A failed step leaves ok() false, and the test has to check that
    // before it does anything else with the object.
    Phone() {
        memory_.SetClock([this] { return now_; });
        world_ = std::make_unique<World>(support::Quiet("phone", 11));
        World& w = *world_;
        w.prefs().SetInt("Mode", 2);
        w.prefs().SetInt("IdBike", 0);
        w.prefs().SetInt("jm", 1);  // joystick mode, the game's default
        Content::Install(w, support::GameContent());
        ok_ = InstallPresentation(w, support::TestWindow(W, H)).ok();
        if (!ok_) return;
        auto r = support::GameContent()->LoadScene(w, 2);
        ok_ = r.ok();
        NetworkManager::Of(w).SetTransport(memory_.CreateTransport());
        // The id is read from the current GL context's window, so this has to come after
        // InstallPresentation. Finger and Type stamp it on their events.
        window_ = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    }
    bool ok() const { return ok_; }
    World& w() { return *world_; }
    // Null as long as no MotoController in the world reports itself as owned, so a caller waits
    // with RunUntil before using the result.
    MotoController* Own() const {
        for (MotoController* m : world_->FindObjectsOfType<MotoController>())
            if (m->IsOwner()) return m;
        return nullptr;
    }
    // Turns seconds into whole 60 Hz frames and moves the network's clock along with each. The
    // 1e-9 keeps rounding from adding a frame: six steps of 1/60 may sum to a hair under 0.1, and
    // Run(0.1) must still be 6 frames, not 7.
    void Run(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            now_ += 1.0 / 60;
            world_->RunFrame(1.0 / 60);
        }
    }
    // The limit is in simulated seconds. The condition is tested before each frame and once more
    // after the last, so one that comes true in the final frame still counts.
    bool RunUntil(const std::function<bool()>& pred, double limit) {
        for (double t = 0; t < limit; t += 1.0 / 60) {
            if (pred()) return true;
            Run(1.0 / 60);
        }
        return pred();
    }
    // A finger event at screen point p (pixels, bottom-left origin), into the window's queue as a phone's would be.
    void Finger(Uint32 type, SDL_FingerID id, Vector2 p) {
        // SDL wants 0..1 from the top-left, so y is flipped: in the 960x540 window, {480, 135}
        // becomes x 0.5 and y 0.75. The event is only queued here; a frame has to run before the
        // world can react to it.
        SDL_Event e{};
        e.type = type;
        e.tfinger.windowID = window_;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / W;
        e.tfinger.y = 1.0f - p.y / H;
        e.tfinger.pressure = 1;
        SDL_PushEvent(&e);
    }
    void Down(SDL_FingerID id, Vector2 p) { Finger(SDL_FINGERDOWN, id, p); }
    void Move(SDL_FingerID id, Vector2 p) { Finger(SDL_FINGERMOTION, id, p); }
    void Up(SDL_FingerID id, Vector2 p) { Finger(SDL_FINGERUP, id, p); }
    // A frame runs between down and up so that the press and the release are not handled in the
    // same one. Two more follow, so the effect of the release can be checked as soon as Tap
    // returns.
    void Tap(SDL_FingerID id, Vector2 p) {
        Down(id, p);
        Run(1.0 / 60);
        Up(id, p);
        Run(2.0 / 60);
    }
    // What the on-screen keyboard sends as it is typed on.
    void Type(const std::string& utf8) {
        // An SDL text event holds a fixed buffer, and SDL_strlcpy cuts what does not fit, so a
        // long line has to be sent in several calls.
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_;
        SDL_strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
        SDL_PushEvent(&e);
        Run(1.0 / 60);
    }
    // Does nothing unless RL_TEST_SCREENSHOTS names a directory. The capture is requested first
    // and filled by the frame run after it, so a run with screenshots is one frame longer for each
    // picture.
    void Screenshot(const std::string& name) {
        const char* dir = std::getenv("RL_TEST_SCREENSHOTS");
        if (!dir) return;
        RenderSystem* render = RenderSystem::Of(*world_);
        render->RequestCapture();
        Run(1.0 / 60);
        (void)RenderSystem::SavePng(render->capture(), std::string(dir) + "/" + name + ".png");
    }

private:
    // Members are destroyed in reverse order, so the world, declared after the network and the
    // clock value, goes first, while what its transport was made from still exists.
    MemoryNetwork memory_;
    double now_ = 0;
    std::unique_ptr<World> world_;
    Uint32 window_ = 0;
    bool ok_ = false;
};

// The component's object must have a RectTransform. The result is used as a screen point in pixels
// from the bottom-left, which is what Finger takes.
Vector2 Centre(Component& c) { return c.GetComponent<RectTransform>()->rect().center(); }
float Speed(MotoController& m) { return m.rb->velocity().Magnitude(); }
// Degrees the heading turned clockwise (to the right) from `from`.
float TurnedRight(Vector3 from, Vector3 to) {
    // The signed angle on the ground plane, with height ignored: from {0,0,1} to {1,0,0} gives
    // atan2(1, 0), or +90. The result lies within 180 degrees either way, so a turn beyond half a
    // circle to the right would read as negative.
    return std::atan2(from.z * to.x - from.x * to.z, from.x * to.x + from.z * to.z) * 57.29578f;
}

}  // namespace

// The blocks are one continuous ride and depend on their order. Finger 1 stays on the throttle
// from the first block into the fourth, finger 2 holds the joystick through the second, and finger
// 3 brakes from the third to the end of the fourth.
TEST(TouchPlay, ARideWithFingersAlone) {
    SKIP_WITHOUT_DISPLAY();
    // Checked before Phone is built, because its constructor dereferences the content.
    ASSERT_TRUE(support::GameContent());
    Phone phone;
    ASSERT_TRUE(phone.ok());
    ASSERT_TRUE(phone.RunUntil([&] { return phone.Own() != nullptr; }, 5));
    phone.Run(1);
    MotoController& m = *phone.Own();
    World& w = phone.w();
    CanvasController* canvas = w.FindObjectOfType<CanvasController>();
    ASSERT_TRUE(canvas && canvas->mtc.forward && canvas->mtc.backward && canvas->mtc.joystick);
    MobileButtonHandler& throttle = *canvas->mtc.forward;
    MobileButtonHandler& brake = *canvas->mtc.backward;
    Joystick& stick = *canvas->mtc.joystick;
    ASSERT_TRUE(stick.sceneObject().activeInHierarchy()) << "joystick mode shows the joystick";
    const Vector2 stickCentre = stick.rect().center();
    // How far from the centre the finger is moved for a full push: a joystick 200 pixels wide with
    // a handleRange of 1 gives 100.
    const float reach = stick.rect().width * 0.5f * stick.handleRange;

    {
        SCOPED_TRACE("throttle under one finger, the joystick pushed right under another");
        // Taken before any finger is down, so the turn is measured from the resting heading.
        const Vector3 heading = m.transform().forward();
        phone.Down(1, Centre(throttle));
        // The finger lands in the middle and gets a frame of its own before it moves, so the
        // joystick sees a press and then a drag.
        phone.Down(2, stickCentre);
        phone.Run(1.0 / 60);
        phone.Move(2, stickCentre + Vector2{reach, 0});
        phone.Run(2.5);
        EXPECT_NE(throttle.buttonPressed, 0);
        EXPECT_GT(stick.Horizontal(), 0.9f);
        EXPECT_GT(m.customAccelerationAxis, 0.9f);
        EXPECT_GT(m.customSteerAxis, 0.8f);
        EXPECT_GT(m.customLeanAxis.Value(), 0.8f);
        EXPECT_GT(Speed(m), 4.0f);
        EXPECT_GT(TurnedRight(heading, m.transform().forward()), 15.0f) << "the rider turned right";
        phone.Screenshot("touch-ride");
    }
    {
        SCOPED_TRACE("the joystick pulled down asks for a wheelie; letting go centres it");
        // Screen points count upwards from the bottom, so pulling down is a negative y. The
        // sideways part returns to zero while finger 1 keeps the throttle held.
        phone.Move(2, stickCentre + Vector2{0, -reach});
        phone.Run(0.3);
        EXPECT_LT(stick.Vertical(), -0.9f);
        EXPECT_TRUE(m.wheelieInput);
        phone.Up(2, stickCentre + Vector2{0, -reach});
        phone.Run(0.2);
        EXPECT_EQ(stick.Horizontal(), 0);
        EXPECT_FALSE(m.wheelieInput);
    }
    {
        SCOPED_TRACE("two fingers on two buttons at once both act");
        // Finger 1 has not been lifted since the first block, so this makes two buttons held at
        // once.
        phone.Down(3, Centre(brake));
        phone.Run(0.1);
        EXPECT_NE(throttle.buttonPressed, 0);
        EXPECT_NE(brake.buttonPressed, 0);
        EXPECT_EQ(m.rawCustomAccelerationAxis, 0) << "throttle and brake cancel";
    }
    {
        SCOPED_TRACE("the throttle finger slides off its button: it lets go; the brake stops the vehicle");
        // Read while throttle and brake are both held, as the speed the braking below is compared
        // with.
        const float before = Speed(m);
        // The finger moves to the middle of the window without an up event, so the button has to
        // let go because of the slide alone. With finger 3 still braking, the raw axis then falls
        // from 0 to below it.
        phone.Move(1, {W * 0.5f, H * 0.5f});
        phone.Run(0.1);
        EXPECT_EQ(throttle.buttonPressed, 0);
        EXPECT_NE(brake.buttonPressed, 0);
        EXPECT_LT(m.rawCustomAccelerationAxis, 0);
        phone.Run(2.0);
        EXPECT_LT(Speed(m), before * 0.5f);
        phone.Up(1, {W * 0.5f, H * 0.5f});
        phone.Up(3, Centre(brake));
        phone.Run(0.1);
        EXPECT_EQ(brake.buttonPressed, 0);
    }
    {
        SCOPED_TRACE("the camera button");
        auto* cameras = w.FindObjectOfType<CameraController>();
        auto* button = w.FindObjectOfType<CameraSwitchButton>();
        ASSERT_TRUE(cameras && button);
        // Kept both to see that one tap changes the camera and to tap on until the same one is
        // back, so the later blocks run with the view the ride began with.
        const int before = cameras->CamSelected;
        phone.Tap(4, Centre(*button));
        EXPECT_NE(cameras->CamSelected, before);
        phone.Screenshot("touch-camera");
        while (cameras->CamSelected != before) phone.Tap(4, Centre(*button));
    }
    {
        SCOPED_TRACE("a chat line typed into the on-screen field");
        auto* console = w.FindObjectOfType<Console>();
        ASSERT_TRUE(console && console->message);
        InputField& field = *console->message;
        SceneObject* send = w.Find("UI/Console/Send");
        ASSERT_NE(send, nullptr);
        phone.Tap(5, field.rect().center());
        EXPECT_TRUE(field.isFocused());
        // One more frame before the keyboard is checked, as it may come up later than the field's
        // focus.
        phone.Run(1.0 / 60);
        EXPECT_TRUE(SDL_IsTextInputActive()) << "the phone's keyboard is up while the field has it";
        // Sent in two parts to show that the second is added to the first, with an accented letter
        // that takes two bytes in UTF-8.
        phone.Type("Olá, ");
        phone.Type("pista!");
        EXPECT_EQ(field.text, "Olá, pista!");
        phone.Tap(6, Centre(*send->GetComponent<RectTransform>()));
        phone.Run(0.2);
        EXPECT_EQ(field.text, "");
        // The scroll's first child holds the chat lines, with the newest as its last child.
        Transform* lines = console->scroll->transform().GetChild(0);
        ASSERT_GT(lines->childCount(), 0);
        Text* last = lines->GetChild(lines->childCount() - 1)->sceneObject().GetComponent<Text>();
        ASSERT_NE(last, nullptr);
        // A search, not an equality, since the shown line may carry more than what was typed.
        EXPECT_NE(last->text.find("Olá, pista!"), std::string::npos) << last->text;
        EXPECT_FALSE(SDL_IsTextInputActive()) << "and down again once the line is sent";
    }
    {
        SCOPED_TRACE("thrown off, then \"Voltar à moto\"");
        // The crash itself is the game's (a hit throws the rider); what matters here is the way back, by a finger.
        auto* status = m.GetComponent<MotoStatus>();
        ASSERT_TRUE(m.rc && status);
        // Either sign counts as being off the vehicle, so the checks for false below need both
        // cleared.
        auto thrown = [&] { return m.rc->IsRagdollActive() || status->dislodged.Value(); };
        m.rc->SetIsRagdollActive(true);
        phone.Run(1.0);
        ASSERT_TRUE(thrown());
        phone.Screenshot("touch-crash");
        auto* respawn = w.FindObjectOfType<Respawn>(true);
        ASSERT_NE(respawn, nullptr);
        ASSERT_TRUE(respawn->sceneObject().activeInHierarchy()) << "the button shows after a crash";
        phone.Tap(8, Centre(*respawn->GetComponent<RectTransform>()));
        EXPECT_FALSE(thrown()) << "ragdoll " << m.rc->IsRagdollActive() << " dislodged " << status->dislodged.Value();
        phone.Run(0.5);
        // Checked again half a second later, so a rider who is put back and then thrown off again
        // does not pass.
        EXPECT_FALSE(thrown()) << "ragdoll " << m.rc->IsRagdollActive() << " dislodged " << status->dislodged.Value()
                               << " up " << m.transform().up().y << " speed " << Speed(m);
        EXPECT_FALSE(respawn->sceneObject().activeInHierarchy());
        // Riding again, on the throttle alone.
        phone.Down(9, Centre(throttle));
        // Long enough to gain speed from the respawn, which shows that the controls work again and
        // not just that the flags were cleared.
        phone.Run(1.5);
        EXPECT_GT(Speed(m), 2.0f);
        phone.Up(9, Centre(throttle));
        phone.Run(0.1);
    }
}
