#pragma once
#include "engine/core/Result.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/Window.h"

#include <memory>
#include <string>
#include <unordered_map>

struct ImGuiContext;
union SDL_Event;

namespace engine {

// The OpenGL backend: a forward renderer with instanced batches, a directional shadow map, sky and fog,
// multisample anti-aliasing and a scaled scene target, depth-tested name plates, and the Dear ImGui overlay in
// DejaVu Sans. Shaders are written once and compiled for desktop GL 3.3 core or GLSL ES 3.00; the overlay runs
// on both.
class GlRenderer : public RenderBackend {
public:
    /// Opens the window and builds every shader and buffer; an error says what failed.
    static Result<std::unique_ptr<GlRenderer>> Create(const WindowOptions& options);
    ~GlRenderer() override;

    bool hasDisplay() const override { return true; }
    int width() const override;
    int height() const override;
    void Render(const FrameData& frame) override;
    ImDrawList* BeginOverlay() override;
    uint64_t EndOverlay() override;
    void DrawOverlay() override;
    bool TakePictureLost() override;
    Picture Capture() override;
    void* OverlayTexture(const Picture* picture) override;
    void Present() override;
    bool SetVsync(bool on) override { return window_->SetVsync(on); }
    int refreshRate() const override { return window_->refreshRate(); }
    int msaaSamples() const override { return sceneSamples_; }
    std::string contextName() const override { return contextName_; }
    std::string rendererName() const override { return rendererName_; }
    size_t drawCalls() const override { return drawCalls_; }
    size_t triangles() const override { return triangles_; }
    /// The most samples per pixel the context offers for a colour target.
    int maxMsaaSamples() const { return maxSamples_; }

    Window& window() { return *window_; }
    /// The shader language header in use ("#version 330 core" or "#version 300 es").
    const char* shaderHeader() const;

private:
    struct GpuMesh { unsigned vao = 0, vbo = 0, ebo = 0; int indexCount = 0; };
    struct Program { unsigned id = 0; std::unordered_map<std::string, int> uniforms; int u(const char* name); };

    GlRenderer() = default;
    /// SDL event watch: notes window events after which the shown picture must be drawn again.
    static int WatchWindow(void* self, SDL_Event* event);
    Result<void> Init();
    Result<unsigned> Compile(const char* vertex, const char* fragment);
    GpuMesh& Upload(const Mesh& mesh);
    unsigned TextureFor(const Picture* image);
    void EnsureShadowMap(int size);
    /// The scene target at w × h with up to `samples` samples (fewer when the context refuses that many).
    void EnsureSceneTarget(int w, int h, int samples);
    void DrawTexts(const FrameData& frame);
    /// Copies the finished scene target to the window (resolving samples, scaling to the window).
    void ResolveToWindow(int sw, int sh, int w, int h);
    /// Draws the batches; in the colour pass only the translucent or only the opaque ones.
    void DrawBatches(const FrameData& frame, Program& program, bool shadowPass, bool translucent = false);

    std::unique_ptr<Window> window_;
    Program lit_, depth_, sky_, text_;
    unsigned instanceBuffer_ = 0;
    size_t instanceCapacity_ = 0;
    unsigned skyVao_ = 0;
    unsigned whiteTexture_ = 0;
    unsigned shadowFbo_ = 0, shadowTexture_ = 0;
    int shadowSize_ = 0;
    unsigned sceneFbo_ = 0, sceneColor_ = 0, sceneDepth_ = 0;
    int sceneW_ = 0, sceneH_ = 0, sceneAskedSamples_ = -1, sceneSamples_ = 0;
    std::string contextName_;  // GL_VERSION of the context, read once it is made
    std::string rendererName_; // GL_RENDERER
    unsigned resolveFbo_ = 0, resolveColor_ = 0;     // single-sample copy of a multisampled scene
    bool directResolveFails_ = false;                // the window refused a resolve straight from the samples
    int maxSamples_ = 0;
    unsigned textVao_ = 0, textVbo_ = 0, fontTexture_ = 0;
    size_t drawCalls_ = 0, triangles_ = 0;
    std::unordered_map<uint64_t, GpuMesh> meshes_;
    std::unordered_map<uint64_t, unsigned> textures_;
    ImGuiContext* imgui_ = nullptr;
    bool overlayOpen_ = false;
    bool overlayReady_ = false;     // finished by EndOverlay, not yet drawn
    bool pictureLost_ = true;       // set from SDL's event watch (uncovered, shown, resized)
};

}  // namespace engine
