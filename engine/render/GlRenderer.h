#pragma once
#include "engine/core/Result.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/Window.h"

#include <memory>
#include <string>
#include <unordered_map>

struct ImGuiContext;

namespace engine {

// The OpenGL backend: a forward renderer with instanced batches, a directional shadow map, sky and fog,
// a scaled scene target, and the Dear ImGui overlay in DejaVu Sans.
// Shaders are written once and compiled for desktop GL 3.3 core or GLSL ES 3.00.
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
    void EndOverlay() override;
    Picture Capture() override;
    void* OverlayTexture(const Picture* picture) override;
    void Present() override;
    bool SetVsync(bool on) override { return window_->SetVsync(on); }
    int refreshRate() const override { return window_->refreshRate(); }

    Window& window() { return *window_; }
    /// The shader language header in use ("#version 330 core" or "#version 300 es").
    const char* shaderHeader() const;

private:
    struct GpuMesh { unsigned vao = 0, vbo = 0, ebo = 0; int indexCount = 0; };
    struct Program { unsigned id = 0; std::unordered_map<std::string, int> uniforms; int u(const char* name); };

    GlRenderer() = default;
    Result<void> Init();
    Result<unsigned> Compile(const char* vertex, const char* fragment);
    GpuMesh& Upload(const Mesh& mesh);
    unsigned TextureFor(const Picture* image);
    void EnsureShadowMap(int size);
    void EnsureSceneTarget(int w, int h);
    /// Draws the batches; in the colour pass only the translucent or only the opaque ones.
    void DrawBatches(const FrameData& frame, Program& program, bool shadowPass, bool translucent = false);

    std::unique_ptr<Window> window_;
    Program lit_, depth_, sky_;
    unsigned instanceBuffer_ = 0;
    size_t instanceCapacity_ = 0;
    unsigned skyVao_ = 0;
    unsigned whiteTexture_ = 0;
    unsigned shadowFbo_ = 0, shadowTexture_ = 0;
    int shadowSize_ = 0;
    unsigned sceneFbo_ = 0, sceneColor_ = 0, sceneDepth_ = 0;
    int sceneW_ = 0, sceneH_ = 0;
    std::unordered_map<uint64_t, GpuMesh> meshes_;
    std::unordered_map<uint64_t, unsigned> textures_;
    ImGuiContext* imgui_ = nullptr;
    bool overlayOpen_ = false;
};

}  // namespace engine
