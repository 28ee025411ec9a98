/*
 * Connects the options panel's controls to the engine settings, the stored preferences and the
 * local rider's vehicle. Creation applies the stored quality and shadows, so both hold even if the
 * panel is never opened; start then fills the controls from the current values and attaches their
 * listeners. From there a change runs through its listener into a setter that acts at once. The
 * teleport buttons are made at run time instead, from the player spawner's list, and are replaced
 * at each opening.
 */
#include "game/Menu/Scripts/OptionsMenu.h"

#include <string>

#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "game/0Cenas/Motos/Systems/Multiplayer/Scripts/PlayerSpawner.h"
#include "game/Física/Scripts/MobileController0.h"
#include "game/Física/Scripts/MotoController.h"
#include "game/Outros Scripts/PrefsKeys.h"

ENGINE_COMPONENT(OptionsMenu);

void OptionsMenu::Fields(engine::FieldList<OptionsMenu>& f) {
    f("volume", &OptionsMenu::volume);
    f("mixer", &OptionsMenu::mixer);
    f("light", &OptionsMenu::light);
    f("qualityLevels", &OptionsMenu::qualityLevels);
    f("softwareQualityLevel", &OptionsMenu::softwareQualityLevel);
    f("panel", &OptionsMenu::panel);
    f("openBtn", &OptionsMenu::openBtn);
    f("closeBtn", &OptionsMenu::closeBtn);
    f("highBtn", &OptionsMenu::highBtn);
    f("medBtn", &OptionsMenu::medBtn);
    f("lowBtn", &OptionsMenu::lowBtn);
    f("shadowsToggle", &OptionsMenu::shadowsToggle);
    f("volumeSlider", &OptionsMenu::volumeSlider);
    f("joystickToggle", &OptionsMenu::joystickToggle);
    f("teleportList", &OptionsMenu::teleportList);
    f("teleportButtonPrefab", &OptionsMenu::teleportButtonPrefab);
}

void OptionsMenu::OnCreate() {
    engine::Prefs& prefs = world().prefs();
    // Must precede the selection below, which picks an index out of these levels.
    if (!qualityLevels.empty()) engine::QualitySettings::SetLevels(world(), qualityLevels);
    // Drawn on the CPU (no graphics chip), the high level costs every core for a few frames a second: a player who
    // never chose a level starts at the content's level for that case; a stored choice is always kept.
    int level = PrefsKeys::QualityDefault;
    if (!prefs.HasKey(PrefsKeys::Quality) && engine::QualitySettings::SoftwareRendered(world())) {
        level = softwareQualityLevel;
        world().log().Info("Frames are drawn on the CPU (" + engine::RenderSystem::Of(world())->backend().rendererName() +
                           "): quality level " + std::to_string(level) + " until one is chosen in the options");
    }
    // Applied directly and not through SetQuality, so the fallback is not stored: while no choice
    // is saved, the CPU check is made again at the next start.
    engine::QualitySettings::SetQualityLevel(world(), prefs.GetInt(PrefsKeys::Quality, level));
    // Unlike the quality level, this also writes the value back, so the default becomes a stored
    // setting on the first run.
    SetShadows(prefs.GetInt(PrefsKeys::Shadows, PrefsKeys::ShadowsDefault) == 1);
}

void OptionsMenu::OnStart() {
    if (openBtn) openBtn->onClick.AddListener([this] { Open(!(panel && panel->activeSelf())); });
    if (closeBtn) closeBtn->onClick.AddListener([this] { Open(false); });
    if (highBtn) highBtn->onClick.AddListener([this] { high(); });
    if (medBtn) medBtn->onClick.AddListener([this] { Med(); });
    if (lowBtn) lowBtn->onClick.AddListener([this] { low(); });
    if (shadowsToggle) {
        // Set silently and before the listener is added, so showing the stored value does not
        // count as a change by the player.
        shadowsToggle->SetIsOnWithoutNotify(world().prefs().GetInt(PrefsKeys::Shadows, PrefsKeys::ShadowsDefault) == 1);
        shadowsToggle->onValueChanged.AddListener([this](bool on) { SetShadows(on); });
    }
    if (volumeSlider) {
        float db = 0;
        // When there is no mixer or the read fails, the slider keeps the position it already has.
        if (mixer && mixer->GetFloat("Volume", db)) volumeSlider->SetValueWithoutNotify(db);
        volumeSlider->onValueChanged.AddListener([this](float v) { SetVolume(v); });
    }
    if (joystickToggle) {
        joystickToggle->SetIsOnWithoutNotify(world().prefs().GetInt(PrefsKeys::jm, PrefsKeys::jmDefault) == 1);
        joystickToggle->onValueChanged.AddListener([this](bool on) { SetMode(on); });
    }
}

void OptionsMenu::OnDestroy() {
    // The click listeners of these buttons hold a pointer to this component, so the buttons must
    // not outlive it.
    for (auto& b : teleportButtons_)
        if (b) world().Destroy(*b);
    teleportButtons_.clear();
}

void OptionsMenu::SetQuality(int level) {
    world().prefs().SetInt(PrefsKeys::Quality, level);
    engine::QualitySettings::SetQualityLevel(world(), level);
}

void OptionsMenu::high() { SetQuality(0); }
void OptionsMenu::Med() { SetQuality(1); }
void OptionsMenu::low() { SetQuality(2); }

void OptionsMenu::SetShadows(bool isOn) {
    world().prefs().SetInt(PrefsKeys::Shadows, isOn ? 1 : 0);
    // An assigned light takes precedence over the world's main light. With neither, the preference
    // is still stored and only the switch is skipped.
    engine::Light* l = light ? light.get() : engine::Light::main(world());
    if (l) l->shadows = isOn ? engine::LightShadows::Soft : engine::LightShadows::None;
}

void OptionsMenu::SetVolume(float v) {
    if (mixer) mixer->SetFloat("Volume", v);
}

void OptionsMenu::SetMode(bool isJoystick) {
    MotoController* owner = MotoController::Owner.get(world()).get();
    if (!owner) return;  // the panel opens only after spawning; before that there is nothing to switch
    if (auto* controls = owner->GetComponent<MobileController0>()) controls->ChangeControllerMode(isJoystick);
}

void OptionsMenu::Respawn(int at) {
    MotoController* owner = MotoController::Owner.get(world()).get();
    const auto& points = PlayerSpawner::spawners.get(world());
    if (!owner) return;
    // The negative test comes first because the cast would turn -1 into a huge index. With 4
    // points, 0 to 3 pass, unless the entry is empty. The list is read at the click, so an index
    // captured when the panel opened is checked against the current points.
    if (at < 0 || size_t(at) >= points.size() || !points[size_t(at)]) {
        world().log().Error("OptionsMenu: spawn point " + std::to_string(at) + " is not among the " +
                            std::to_string(points.size()) + " spawn points; the vehicle stays");
        return;
    }
    // The wheels and every other body are children of the vehicle: moving it carries them along.
    owner->transform().SetPosition(points[size_t(at)]->transform().position());
}

void OptionsMenu::Open(bool open) {
    if (!panel) return;
    // Runs before the panel is shown, so the list is complete when it appears. Closing leaves the
    // buttons in place until the next opening replaces them.
    if (open) BuildTeleportButtons();
    panel->SetActive(open);
}

// One button per spawn point collected by the player spawner, rebuilt each time the panel opens.
void OptionsMenu::BuildTeleportButtons() {
    for (auto& b : teleportButtons_)
        if (b) world().Destroy(*b);
    teleportButtons_.clear();
    if (!teleportList || !teleportButtonPrefab) return;
    const auto& points = PlayerSpawner::spawners.get(world());
    for (size_t i = 0; i < points.size(); ++i) {
        engine::SceneObject* b = world().Instantiate(teleportButtonPrefab, &teleportList->transform());
        // A failed button leaves its grid cell empty; the later ones keep their own index,
        // position and number.
        if (!b) continue;
        teleportButtons_.emplace_back(b);
        if (auto* r = b->GetComponent<engine::RectTransform>()) {
            const engine::Vector2 size = r->sizeDelta;
            // Three columns, filled row by row with gaps of 10; rows grow towards negative y. For
            // a 100 by 40 button, i = 4 gives column 1, row 1, so the position is (110, -50).
            r->anchoredPosition = {float(i % 3) * (size.x + 10), -float(i / 3) * (size.y + 10)};
        }
        if (auto* label = b->GetComponentInChildren<engine::Text>(true)) label->text = "Ponto " + std::to_string(i + 1);
        if (auto* button = b->GetComponent<engine::Button>()) {
            // Captured by value, so each button keeps its own index after the loop has moved on.
            const int at = int(i);
            button->onClick.AddListener([this, at] { Respawn(at); });
        }
    }
}
