#pragma once
#include "engine/core/Result.h"
#include "engine/core/WorldSystem.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/ShownPicture.h"
#include "engine/render/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class World;

// Draws a World each frame, after the network send: moves cameras to their live virtual cameras, gathers
// every renderer and particle into instanced batches (culled against the view, the draw distance and by size
// on screen), see-through pieces sorted far to near, places the name plates and builds the overlays (UI); then,
// unless a scene's DrawOnChange finds that the picture on screen shows all of it already, hands it all to the
// backend, draws the overlays and shows the frame.
class RenderSystem : public WorldSystem {
public:
    explicit RenderSystem(std::unique_ptr<RenderBackend> backend);
    /// The OpenGL window backend, or an error when no window can be opened.
    static Result<std::unique_ptr<RenderSystem>> CreateWindowed(const WindowOptions& options);
    /// A backend that draws nothing (headless runs, tests).
    static std::unique_ptr<RenderSystem> CreateHeadless(int width = 1280, int height = 720);
    /// The render system of a World, or null.
    static RenderSystem* Of(World& world);

    int order() const override { return 0; }
    void OnAttach(World& world) override;
    void OnRender() override;
    void OnPause(bool paused) override;

    RenderBackend& backend() { return *backend_; }
    /// Waits for the display between frames or not (the options' vsync setting); false when it cannot change.
    bool SetVsync(bool on) { return backend_->SetVsync(on); }
    /// Swaps where frames go (the window replaces the headless backend when the game opens one).
    void SetBackend(std::unique_ptr<RenderBackend> backend) { backend_ = std::move(backend); }
    bool hasDisplay() const { return backend_->hasDisplay(); }
    int screenWidth() const { return backend_->width(); }
    int screenHeight() const { return backend_->height(); }

    /// Draw callback run each frame inside the overlay, in ascending `order` (UI 100).
    using Overlay = std::function<void(ImDrawList& drawList)>;
    int AddOverlay(int order, Overlay overlay);
    void RemoveOverlay(int id);

    /// Overlay texture handle of a named texture (see TextureLibrary); null when it cannot be drawn.
    void* OverlayTexture(const std::string& name) { return backend_->OverlayTexture(TextureNamed(name)); }
    /// Keeps a copy of the next finished frame (see capture()).
    void RequestCapture() { captureRequested_ = true; }
    /// Keeps a copy of every finished frame (the screenshot tool saves the last one).
    void SetCaptureEveryFrame(bool on) { captureEveryFrame_ = on; }
    /// The frame kept by the last RequestCapture (empty without a display).
    const Picture& capture() const { return capture_; }
    /// Writes RGBA pixels as a PNG file; an error names the file.
    static Result<void> SavePng(const Picture& image, const std::filesystem::path& path);

    /// What the last frame asked the backend to draw.
    const FrameData& lastFrame() const { return frame_; }
    /// Milliseconds of our own work in the last frame (cameras, gathering, batching, overlay building).
    double lastCpuMs() const { return cpuMs_; }
    /// Milliseconds spent inside the graphics driver in the last frame (draw calls, pixel read, swap).
    double lastDriverMs() const { return driverMs_; }

    /// Builds the frame data without drawing (used by Render and by the benchmark).
    void BuildFrame();

    /// Lets a scene's DrawOnChange keep an unchanged picture on screen (true, the default) or draws every frame.
    void SetDrawOnChange(bool allowed) { drawOnChange_ = allowed; }
    /// Whether the last frame was drawn (false: the picture on screen showed it already).
    bool lastFrameDrawn() const { return lastFrameDrawn_; }
    /// Frames drawn and frames that kept the picture on screen, since the World started.
    long long framesDrawn() const { return framesDrawn_; }
    long long framesKept() const { return framesKept_; }

private:
    struct BatchKey {
        const void* mesh; const void* texture; bool cast; bool receive; bool translucent;
        bool operator==(const BatchKey&) const = default;
    };
    struct BatchKeyHash { size_t operator()(const BatchKey& k) const; };

    DrawBatch& BatchFor(const Mesh* mesh, const Picture* texture, bool cast, bool receive, bool translucent);
    const Picture* TextureNamed(const std::string& name);

    World* world_ = nullptr;
    std::unique_ptr<RenderBackend> backend_;
    FrameData frame_;
    std::unordered_map<BatchKey, size_t, BatchKeyHash> batchIndex_;
    struct Translucent {
        float distance; const Mesh* mesh; const Picture* texture; bool cast; bool receive; DrawInstance instance;
    };
    std::vector<Translucent> translucent_;   // this frame's see-through pieces, before sorting
    std::unordered_map<std::string, std::shared_ptr<const Picture>> textures_;
    struct OverlayEntry { int id; int order; Overlay fn; };
    std::vector<OverlayEntry> overlays_;
    int nextOverlayId_ = 1;
    bool captureRequested_ = false;
    bool captureEveryFrame_ = false;
    Picture capture_;
    double cpuMs_ = 0, driverMs_ = 0;
    int msaaAsked_ = 0, msaaGiven_ = 0;
    bool drawOnChange_ = true;
    bool lastFrameDrawn_ = false;
    ShownPicture shown_;           // what the picture on screen was drawn from
    double lastDrawnAt_ = -1e9;    // unscaled time of the last drawn frame
    long long framesDrawn_ = 0, framesKept_ = 0;
    long long stretchDrawn_ = 0, stretchKept_ = 0;   // since the last pause or resume (logged then)
};

}  // namespace engine
