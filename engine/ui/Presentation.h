#pragma once
#include "engine/core/Result.h"
#include "engine/render/Window.h"

namespace engine {

class World;

/// How a World is shown and heard.
struct PresentationOptions {
    bool headless = true;       ///< no window, no sound device (null backends)
    WindowOptions window;       ///< used when not headless
    bool sound = true;          ///< open the sound device when not headless
};

/// Adds input, rendering, UI and sound to a World: the SDL/OpenGL window and OpenAL Soft, or their null twins
/// when headless. Without a sound device the game plays silently (logged); a window that cannot open is an
/// error (nothing is added then).
Result<void> InstallPresentation(World& world, const PresentationOptions& options);

}  // namespace engine
