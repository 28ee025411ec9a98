#pragma once
#include "engine/core/Component.h"
#include "engine/core/Math.h"

// Turns its object by pointer movement ("Mouse X", "Mouse Y"), smoothed and clamped, around a base orientation.
// With autoRotate the base follows the object whenever the pointer is still.
class MotoPerfectMouseLook : public engine::Component {
public:
    engine::Vector2 _mouseAbsolute{0, 0};        ///< accumulated look offset, deg
    engine::Vector2 _smoothMouse{0, 0};          ///< smoothed delta of the last frame, deg
    engine::Vector2 clampInDegrees{360, 180};    ///< total range per axis, deg; 360 or more = unclamped
    engine::Vector2 sensitivity{2, 2};           ///< input scale
    engine::Vector2 smoothing{3, 3};             ///< smoothing; the blend factor is 1 / smoothing
    engine::Vector2 targetDirection{0, 0};       ///< base orientation as Euler X and Y, deg
    engine::Vector2 targetCharacterDirection{0, 0};  ///< not read
    bool movement = false;                       ///< true while the look offset is in use
    bool autoRotate = false;                     ///< take the base from the pose whenever the input is still

    /// Applies one frame of look input (pointer movement per frame on each axis).
    void Look(engine::Vector2 raw);

    void OnStart() override;
    void OnAfterAnimation() override;

    static void Fields(engine::FieldList<MotoPerfectMouseLook>& f) {
        f("clampInDegrees", &MotoPerfectMouseLook::clampInDegrees);
        f("sensitivity", &MotoPerfectMouseLook::sensitivity);
        f("smoothing", &MotoPerfectMouseLook::smoothing);
        f("autoRotate", &MotoPerfectMouseLook::autoRotate);
    }
};
