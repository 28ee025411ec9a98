// The options panel: quality and shadows stored and applied again at the next start, the master volume on the
// mixer, the control mode forwarded to the local rider's controls, one teleport per spawn point keeping the
// rotation. And the small behaviours the scenes use: hiding after real or game time, spinning about Y.
#include <gtest/gtest.h>

#include "engine/audio/AudioMixer.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/Light.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/Menu/Scripts/OptionsMenu.h"
#include "game/Outros Scripts/DisableAfterTime.h"
#include "game/Outros Scripts/DisableAndEnable.h"
#include "game/Outros Scripts/RotateInYAxis.h"
#include "tests/support/RideKit.h"

using namespace ridekit;

namespace {

// The panel's pieces in a World: the sun, the mixer, and the options menu with its controls.
struct Panel {
    // These pointers are borrowed: the World owns the objects, so a temporary Panel can be dropped
    // and its menu still used, as the tests with a Ride do.
    Light* light = nullptr;
    AudioMixer* mixer = nullptr;
    OptionsMenu* menu = nullptr;
    // `before` runs ahead of all the building, so a test can put preferences in place that the
    // menu reads when it wakes.
    explicit Panel(World& w, const std::function<void(World&)>& before = nullptr) {
        if (before) before(w);
        light = w.CreateObject("Sun").AddComponent<Light>();
        mixer = w.CreateObject("Mixer").AddComponent<AudioMixer>();
        SceneObject& ui = w.CreateObject("UI");
        ui.AddComponent<Canvas>();
        SceneObject& panel = w.CreateObject("Opcoes", &ui.transform());
        panel.AddComponent<RectTransform>();
        // The panel starts hidden. A click on the open button has to show it, which the teleport
        // test checks.
        panel.SetActive(false);
        // The second argument is a typed null that is never followed; only its type counts.
        // `(Slider*)nullptr` makes `decltype(type)` a `Slider*`, and with the pointer removed the
        // helper adds a `Slider`.
        auto control = [&](const char* name, auto* type) {
            SceneObject& o = w.CreateObject(name, &panel.transform());
            o.AddComponent<RectTransform>();
            return o.AddComponent<std::remove_pointer_t<decltype(type)>>();
        };
        SceneObject& open = w.CreateObject("OpcoesBtn", &ui.transform());
        open.AddComponent<RectTransform>();
        Button* openBtn = open.AddComponent<Button>();
        Button* high = control("Alta", (Button*)nullptr);
        Button* med = control("Media", (Button*)nullptr);
        Button* low = control("Baixa", (Button*)nullptr);
        Toggle* shadows = control("Sombras", (Toggle*)nullptr);
        Slider* volume = control("Volume", (Slider*)nullptr);
        // The slider's range is in decibels, the unit the mixer's "Volume" is read back in.
        volume->minValue = -60;
        volume->maxValue = 0;
        Toggle* joystick = control("Joystick", (Toggle*)nullptr);
        SceneObject& list = w.CreateObject("Pontos", &panel.transform());
        list.AddComponent<RectTransform>();
        // Fields are in place before the menu wakes, as the scene loader leaves them.
        SceneObject& holder = w.CreateObject("Options");
        holder.SetActive(false);
        menu = holder.AddComponent<OptionsMenu>();
        menu->light = light;
        menu->mixer = mixer;
        menu->panel = &panel;
        menu->openBtn = openBtn;
        menu->highBtn = high;
        menu->medBtn = med;
        menu->lowBtn = low;
        menu->shadowsToggle = shadows;
        menu->volumeSlider = volume;
        menu->joystickToggle = joystick;
        menu->teleportList = &list;
        menu->teleportButtonPrefab = TemplateRef(GameContent()->FindTemplate("TeleportButton"), "TeleportButton");
        // Switching the holder on is what wakes the menu. The one frame after it covers start-up
        // work that waits for the first frame, so tests see the finished state.
        holder.SetActive(true);
        w.RunFrames(1);
    }
};

}  // namespace

TEST(OptionsPanel, QualityAndShadowsAreStoredAndAppliedAtTheNextStart) {
    World w(Quiet("options"));
    Content::Install(w, GameContent());
    Panel p(w);
    EXPECT_EQ(QualitySettings::GetQualityLevel(w), 0) << "an empty store: high quality";
    EXPECT_EQ(p.light->shadows, LightShadows::Soft) << "an empty store: shadows on";
    // The fallback of -1 tells a missing key from a stored 0 or 1; the checks below use it the
    // same way.
    EXPECT_EQ(w.prefs().GetInt("Shadows", -1), 1) << "written back at creation";

    // Levels count downwards in quality: 0 high, 1 medium, 2 low. The list ends on low on purpose,
    // because ending on high would hand the second start a 0, the same as the default, and prove
    // nothing.
    const struct { const char* button; int level; } clicks[] = {{"low", 2}, {"Med", 1}, {"high", 0}, {"low", 2}};
    for (const auto& c : clicks) {
        const std::string b = c.button;
        (b == "low" ? p.menu->lowBtn : b == "Med" ? p.menu->medBtn : p.menu->highBtn)->onClick.Invoke();
        EXPECT_EQ(w.prefs().GetInt("Quality", -1), c.level) << b;
        EXPECT_EQ(QualitySettings::GetQualityLevel(w), c.level) << b << " applies at once";
    }
    // The change goes through the toggle, so this also covers the link from the control to the
    // stored value and the light.
    p.menu->shadowsToggle->SetIsOn(false);
    EXPECT_EQ(w.prefs().GetInt("Shadows", -1), 0);
    EXPECT_EQ(p.light->shadows, LightShadows::None);

    // The next start of the world scene reads them back.
    World again(Quiet("again"));
    Content::Install(again, GameContent());
    // Each World has its own preferences, so the two values are carried over by hand before the
    // second menu wakes. The fallbacks equal the defaults, so a value lost in the first World
    // would show up below as level 0 or soft shadows.
    Panel q(again, [&](World& a) {
        a.prefs().SetInt("Quality", w.prefs().GetInt("Quality", 0));
        a.prefs().SetInt("Shadows", w.prefs().GetInt("Shadows", 1));
    });
    EXPECT_EQ(QualitySettings::GetQualityLevel(again), 2);
    EXPECT_EQ(q.light->shadows, LightShadows::None);
    EXPECT_FALSE(q.menu->shadowsToggle->isOn) << "the toggle shows the stored state";
    // Called directly instead of through the toggle: the light has to follow this path too.
    q.menu->SetShadows(true);
    EXPECT_EQ(q.light->shadows, LightShadows::Soft);
}

TEST(OptionsPanel, VolumeSetsTheMixerWithoutStoringIt) {
    World w(Quiet("volume"));
    Content::Install(w, GameContent());
    Panel p(w);
    p.menu->volumeSlider->SetValue(-20);
    // Starts at a value outside the slider's range, so an output that was never written cannot
    // pass for -20.
    float db = 1;
    ASSERT_TRUE(p.mixer->GetFloat("Volume", db));
    EXPECT_EQ(db, -20);
    // Gain is 10^(dB/20): -20 dB gives 10^-1 = 0.1.
    EXPECT_NEAR(p.mixer->gain(), 0.1f, 1e-4f);
    p.menu->volumeSlider->SetValue(-60);
    // The bottom of the slider is 10^-3 = 0.001, very quiet but not zero. The tolerance shrinks
    // with the value, since 1e-4 would be a tenth of it.
    EXPECT_NEAR(p.mixer->gain(), 0.001f, 1e-5f);
    EXPECT_FALSE(w.prefs().HasKey("Volume"));
}

TEST(OptionsPanel, ControlModeGoesToTheLocalRidersControls) {
    OptionsMenu* menu = nullptr;
    // The callback fills `menu` while the Ride is being constructed. The Panel itself is gone at
    // the end of that statement, but the menu lives on in the Ride's World.
    Ride r("StreetBike", {0, 0, 0}, 0, [&](World& w) { menu = Panel(w).menu; });
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->joystickToggle->isOn) << "the stored mode of an empty store: joystick";
    menu->joystickToggle->SetIsOn(false);
    EXPECT_FALSE(r.controls().isJoystick);
    // The mode is stored under "jm" as 1 for joystick and 0 otherwise, at the moment the toggle
    // changes.
    EXPECT_EQ(r.w().prefs().GetInt("jm", -1), 0);
    menu->joystickToggle->SetIsOn(true);
    EXPECT_TRUE(r.controls().isJoystick);
    EXPECT_EQ(r.w().prefs().GetInt("jm", -1), 1);
}

TEST(OptionsPanel, OneTeleportPerSpawnPointKeepingTheRotation) {
    OptionsMenu* menu = nullptr;
    const std::vector<Vector3> points{{40, 0.6f, 0}, {-40, 0.6f, 20}, {0, 0.6f, 80}};
    Ride r("StreetBike", {0, 0, 0}, 30, [&](World& w) {
        menu = Panel(w).menu;
        // The spawner list belongs to one World and is filled by hand here. Its order matters: it
        // decides which button leads to which point.
        auto& list = PlayerSpawner::spawners.get(w);
        for (size_t i = 0; i < points.size(); ++i) {
            SceneObject& s = w.CreateObject("Spawn " + std::to_string(i));
            s.tag = "Spawner";
            // The points are turned 120 degrees about Y so that a teleport which copied their
            // rotation would fail the angle check below.
            s.transform().SetPositionAndRotation(points[i], Quaternion::Euler(0, 120, 0));
            list.emplace_back(&s);
        }
    });
    ASSERT_NE(menu, nullptr);
    // The click both shows the panel and fills the teleport list, so the buttons can only be
    // looked up after it.
    menu->openBtn->onClick.Invoke();
    r.Run(0.05);
    ASSERT_TRUE(menu->panel->activeSelf());
    auto buttons = menu->teleportList->GetComponentsInChildren<Button>();
    ASSERT_EQ(buttons.size(), points.size()) << "one button per spawn point";
    // Labels count from one while indices count from zero, so `buttons[1]` reads "Ponto 2".
    EXPECT_EQ(buttons[1]->GetComponentInChildren<Text>()->text, "Ponto 2");

    const Quaternion before = r.moto().transform().rotation();
    buttons[2]->onClick.Invoke();
    // Read with no step in between: the teleport moves the bike within the click itself. Height is
    // left out of the comparison.
    const Vector3 at = r.moto().transform().position();
    EXPECT_NEAR(at.x, points[2].x, 1e-3f);
    EXPECT_NEAR(at.z, points[2].z, 1e-3f);
    EXPECT_LT(Quaternion::Angle(before, r.moto().transform().rotation()), 0.01f) << "the rotation is kept";
    // A second of riding gives a wheel left behind time to pull the bike off the point or tip it
    // over.
    r.Run(1.0);
    EXPECT_LT(Vector3::Distance(r.moto().transform().position(), points[2]), 2.0f) << "the wheels came along";
    EXPECT_TRUE(r.Upright());

    // With three points the valid indices are 0 to 2. A 7 must leave the bike where it is and
    // write a log line naming the index.
    menu->Respawn(7);
    EXPECT_LT(Vector3::Distance(r.moto().transform().position(), points[2]), 2.0f) << "an unknown point moves nothing";
    bool logged = false;
    for (auto& [level, line] : r.w().log().lines) logged = logged || line.find("spawn point 7") != std::string::npos;
    EXPECT_TRUE(logged);

    // Opening again rebuilds the list rather than adding to it.
    menu->openBtn->onClick.Invoke();
    // The panel has now been opened three times. Adding to the list instead of rebuilding it would
    // leave 9 buttons, not 3.
    menu->openBtn->onClick.Invoke();
    r.Run(0.05);
    EXPECT_EQ(menu->teleportList->GetComponentsInChildren<Button>().size(), points.size());
}

TEST(SmallBehaviours, HideAfterRealOrGameTimeAndSpinAboutY) {
    World w(Quiet("small"));
    SceneObject& toast = w.CreateObject("Toast");
    // Hidden before the component is added, so its time is set first and the countdown starts when
    // the object is shown.
    toast.SetActive(false);
    toast.AddComponent<DisableAfterTime>()->timeToDisable = 0.5f;
    SceneObject& flash = w.CreateObject("Flash");
    flash.SetActive(false);
    flash.AddComponent<DisableAndEnable>()->time = 0.5f;

    // Game time stopped: only the real-time one hides.
    w.time().SetTimeScale(0);
    toast.SetActive(true);
    flash.SetActive(true);
    // 0.4 s is short of the 0.5 s limit and the next 0.2 s passes it. RunFor keeps real time
    // moving even at time scale 0.
    w.RunFor(0.4);
    EXPECT_TRUE(toast.activeSelf());
    w.RunFor(0.2);
    EXPECT_FALSE(toast.activeSelf()) << "real seconds count while the game is paused";
    EXPECT_TRUE(flash.activeSelf()) << "game seconds do not";
    w.time().SetTimeScale(1);
    // The flash counted nothing while game time stood still, so it needs its whole 0.5 s from
    // here.
    w.RunFor(0.6);
    EXPECT_FALSE(flash.activeSelf());
    // Each time it is shown again it hides again.
    toast.SetActive(true);
    w.RunFor(0.6);
    EXPECT_FALSE(toast.activeSelf());

    SceneObject& box = w.CreateObject("Pacote");
    // Tilted about X first, so a spin that overwrote the other axes would be noticed.
    box.transform().SetEulerAngles({10, 0, 0});
    auto* spin = box.AddComponent<RotateInYAxis>();
    w.RunFor(1.0);
    // The figure is 2π but it counts degrees, so after one second the box has made only a small
    // part of a turn.
    EXPECT_NEAR(spin->angle, 6.283f, 0.05f) << "one per second turns by about 6.28 degrees a second";
    EXPECT_NEAR(box.transform().eulerAngles().x, 10, 0.01f) << "x and z are kept";
}

// Drawn on the CPU (Mesa's llvmpipe, no graphics chip) a player who never chose a level starts at the content's
// low level; a chosen level is kept, and a real graphics chip or no window at all keeps the high default.
TEST(OptionsPanel, ASoftwareRendererStartsANewPlayerAtTheLowLevel) {
    // A backend that draws nothing and answers just the two questions the starting level depends
    // on. An empty device name doubles as "no window".
    struct DrawingOn : NullRenderBackend {
        std::string device;
        bool hasDisplay() const override { return !device.empty(); }
        std::string rendererName() const override { return device; }
    };
    // The stored 0 under llvmpipe shows that a chosen high level differs from no choice, though
    // both read as 0 by default. The Intel row has "Mesa" in its name yet is a real chip, so that
    // word alone must not select the low level.
    const struct {
        const char* device;   // "" = no window
        int stored;           // -1 = none stored
        int level;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", -1, 2},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 0, 0},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 1, 1},
        {"softpipe", -1, 2},
        {"Mali-G78", -1, 0},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", -1, 0},
        {"", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " stored " + std::to_string(c.stored));
        World w(Quiet("software"));
        Content::Install(w, GameContent());
        auto backend = std::make_unique<DrawingOn>();
        backend->device = c.device;
        // This has to come before the Panel, because the menu picks its level on waking. The name
        // is set first, as ownership moves away here.
        RenderSystem::Of(w)->SetBackend(std::move(backend));
        // -1 writes nothing at all, so the key stays absent for the HasKey check.
        Panel p(w, [&](World& a) { if (c.stored >= 0) a.prefs().SetInt("Quality", c.stored); });
        EXPECT_EQ(QualitySettings::GetQualityLevel(w), c.level);
        // A stored default would look like the player's own choice at the next start and keep the
        // low level even on a real graphics chip.
        EXPECT_EQ(w.prefs().HasKey("Quality"), c.stored >= 0) << "the default is not stored as a choice";
        p.menu->high();
        EXPECT_EQ(QualitySettings::GetQualityLevel(w), 0) << "the player may still choose high";
    }
}

TEST(OptionsPanel, QualityLevelsGivenByTheContentReplaceTheBuiltInOnes) {
    World w(Quiet("levels"));
    Content::Install(w, GameContent());
    // The menu is built without a Panel because its levels must be in place before it wakes. It
    // therefore also has to wake with no light, mixer or controls assigned.
    SceneObject& holder = w.CreateObject("Options");
    holder.SetActive(false);
    auto* menu = holder.AddComponent<OptionsMenu>();
    for (float distance : {900.0f, 450.0f, 150.0f}) {
        // Each level starts as a copy of built-in level 0 and changes two fields. The order of
        // pushing is the level number: 900 is level 0, 450 level 1, 150 level 2.
        QualityLevel q = QualitySettings::Level(0);
        q.drawDistance = distance;
        // Gives 8 samples at 900 and 450 and none at 150, so the first and last levels differ in
        // both fields.
        q.msaaSamples = distance > 400 ? 8 : 0;
        menu->qualityLevels.push_back(q);
    }
    holder.SetActive(true);
    w.RunFrames(1);
    // Nothing is stored, so the menu starts at level 0, the first one pushed.
    EXPECT_EQ(QualitySettings::Current(w).drawDistance, 900.0f);
    EXPECT_EQ(QualitySettings::Current(w).msaaSamples, 8);
    menu->low();
    EXPECT_EQ(QualitySettings::Current(w).drawDistance, 150.0f);
    EXPECT_EQ(QualitySettings::Current(w).msaaSamples, 0);
}
