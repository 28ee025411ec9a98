/*
 * Gives a World its input, rendering, UI and sound systems, first as headless ones and then, on
 * request, tied to a real window and sound device. Each system is added only if the World has none
 * of that type, so the default setup and InstallPresentation can both run on the same World.
 * Switching to real devices replaces backends inside the existing systems.
 */
#include "engine/ui/Presentation.h"

#include "engine/audio/SoundSystem.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/InputSystem.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/UiSystem.h"

namespace engine {

namespace {

// Every World starts with headless input, rendering, UI and sound, so game logic and tests see the same systems
// with or without a window; InstallPresentation switches them to the real devices.
void AddHeadlessSystems(World& world, int width, int height) {
    if (!world.GetSystem<InputSystem>()) world.AddSystem(std::make_unique<InputSystem>(false));
    if (!world.GetSystem<RenderSystem>()) world.AddSystem(RenderSystem::CreateHeadless(width, height));
    if (!world.GetSystem<UiSystem>()) world.AddSystem(std::make_unique<UiSystem>());
    if (!world.GetSystem<SoundSystem>()) world.AddSystem(SoundSystem::CreateNull());
}

// The variable exists only for its initialiser, which registers the default systems during static
// initialisation.
[[maybe_unused]] const bool installed = [] {
    World::AddDefaultSystem([](World& w) { AddHeadlessSystems(w, 1280, 720); });
    return true;
}();

}  // namespace

Result<void> InstallPresentation(World& world, const PresentationOptions& options) {
    std::unique_ptr<RenderBackend> window;
    if (!options.headless) {
        auto gl = GlRenderer::Create(options.window);
        // Returns before the World is touched, which is why the window is created first.
        if (!gl.ok()) return Error(gl.error);
        window = std::move(gl.value());
    }
    AddHeadlessSystems(world, options.window.width, options.window.height);
    RenderSystem* render = world.GetSystem<RenderSystem>();
    if (window) render->SetBackend(std::move(window));
    // Read after the backend swap, so input gets the size the render system reports, which need
    // not be the requested one.
    Input::Of(world).SetScreenSize(render->screenWidth(), render->screenHeight());
    world.app().headless = options.headless;
    world.GetSystem<InputSystem>()->SetFromWindow(!options.headless);
    if (!options.headless && options.sound) world.GetSystem<SoundSystem>()->SetBackend(SoundSystem::OpenDevice(world));
    return Ok();
}

}  // namespace engine
