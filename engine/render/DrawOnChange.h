#pragma once
#include "engine/core/Component.h"

namespace engine {

// Placed in a scene, the renderer draws a frame only when its picture would differ from the one on screen:
// a still scene (the rider standing, nothing moving, nobody touching) is shown without drawing 60 identical
// frames a second, which on a phone is battery and on a software renderer most of the CPU. Anything that moves
// on screen by more than `motionPixels`, any change of colour, text, UI, camera, light or quality, a window that
// was uncovered or resized and a requested screenshot all draw that same frame; an unchanged picture is still
// drawn again every `keepAliveSeconds`. Without one (or with it switched off) every frame is drawn.
class DrawOnChange : public Component {
public:
    float motionPixels = 0.25f;    ///< smallest movement on screen that counts as a change (pixels)
    float keepAliveSeconds = 2;    ///< an unchanged picture is drawn again this often (real seconds; 0 = never)

    /// The scene's first enabled one, or null.
    static DrawOnChange* main(World& world);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<DrawOnChange>& f) {
        f("motionPixels", &DrawOnChange::motionPixels);
        f("keepAliveSeconds", &DrawOnChange::keepAliveSeconds);
    }
};

}  // namespace engine
