#pragma once
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TemplateRef.h"
#include "engine/render/Light.h"
#include "engine/render/QualitySettings.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

// The world scene's options panel: graphics quality, shadows, master volume, touch control mode and a teleport to
// each spawn point. Quality and shadows are stored and applied again at the next start.
class OptionsMenu : public engine::Component {
public:
    float volume = 0;                        ///< not read
    engine::Ref<engine::AudioMixer> mixer;   ///< the mixer whose "Volume" (dB) the slider sets
    engine::Ref<engine::Light> light;        ///< the main light whose shadows are switched
    std::vector<engine::QualityLevel> qualityLevels;  ///< high, medium, low (empty = the engine's built-in levels)
    int softwareQualityLevel = 2;            ///< the level of a player who chose none, when frames are drawn on the CPU (llvmpipe)

    // The panel's controls, bound at start.
    engine::Ref<engine::SceneObject> panel;          ///< the panel, hidden until the options button opens it
    engine::Ref<engine::Button> openBtn;             ///< opens and closes the panel
    engine::Ref<engine::Button> closeBtn;            ///< closes the panel
    engine::Ref<engine::Button> highBtn, medBtn, lowBtn;  ///< quality levels 0, 1, 2
    engine::Ref<engine::Toggle> shadowsToggle;       ///< shadows on or off
    engine::Ref<engine::Slider> volumeSlider;        ///< master volume in dB
    engine::Ref<engine::Toggle> joystickToggle;      ///< joystick (on) or buttons (off)
    engine::Ref<engine::SceneObject> teleportList;   ///< where the teleport buttons go, one per spawn point
    engine::TemplateRef teleportButtonPrefab;        ///< one teleport button (a Button with a Text below it)

    /// Quality level 0, 1 or 2: stored under "Quality" and applied at once.
    void high();
    void Med();
    void low();
    /// Stores "Shadows" (1 on, 0 off) and gives the main light soft shadows or none.
    void SetShadows(bool isOn);
    /// Sets the mixer's "Volume" (dB); not stored.
    void SetVolume(float volume);
    /// Forwards the control mode to the local rider's touch controls.
    void SetMode(bool isJoystick);
    /// Moves the local rider's vehicle to spawn point `at`, keeping its rotation; an unknown point is refused.
    void Respawn(int at);

    void OnCreate() override;
    void OnStart() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<OptionsMenu>& f);

private:
    void SetQuality(int level);
    void Open(bool open);
    void BuildTeleportButtons();
    std::vector<engine::Ref<engine::SceneObject>> teleportButtons_;  // owned
};
