#include "engine/ui/Presentation.h"

#include "engine/audio/SoundSystem.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/UiSystem.h"

namespace engine {

Result<void> InstallPresentation(World& world, const PresentationOptions& options) {
    std::unique_ptr<RenderSystem> render;
    if (options.headless) {
        render = RenderSystem::CreateHeadless(options.window.width, options.window.height);
    } else {
        auto windowed = RenderSystem::CreateWindowed(options.window);
        if (!windowed.ok()) return Error(windowed.error);
        render = std::move(windowed.value());
    }
    Input::Of(world).SetScreenSize(render->screenWidth(), render->screenHeight());
    world.app().headless = options.headless;
    world.AddSystem(std::make_unique<InputSystem>(!options.headless));
    world.AddSystem(std::move(render));
    world.AddSystem(std::make_unique<UiSystem>());
    world.AddSystem(!options.headless && options.sound ? SoundSystem::CreateDevice(world) : SoundSystem::CreateNull());
    return Ok();
}

}  // namespace engine
