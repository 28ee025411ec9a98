#pragma once
#include "engine/core/Math.h"
#include "engine/render/Matrix4.h"
#include "engine/render/TextureLibrary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ImDrawList;

namespace engine {

class Mesh;

/// One drawn copy of a mesh: its world matrix and material values (linear colours; emission may exceed 1).
struct DrawInstance {
    Matrix4 model;
    Color color;
    Color emission;
    Vector4 uvScale{1, 1, 0, 0};   ///< texture repeat (x, y); z, w unused
};

/// All copies of one mesh with one texture, drawn with a single instanced call.
struct DrawBatch {
    const Mesh* mesh = nullptr;
    const Picture* texture = nullptr;   ///< null = plain colour
    bool castShadows = true;
    bool receiveShadows = true;
    bool translucent = false;         ///< some instance has alpha below 1: drawn after the opaque batches, blended
    std::vector<DrawInstance> instances;
};

/// Values of one graphics quality level.
struct QualityLevel {
    int shadowResolution = 2048;   ///< shadow map side (texels)
    float renderScale = 1.0f;      ///< 3-D scene resolution relative to the window
    int shadowFilterRadius = 2;    ///< soft shadows sample (2r+1)² texels
    float shadowDistance = 60.0f;  ///< metres around the view that cast shadows
    int msaaSamples = 4;           ///< multisample anti-aliasing samples per pixel (0 = off); fewer when the GL context has fewer
    float drawDistance = 600.0f;   ///< renderers farther than this from the camera are not drawn (m)
    float lodPixels = 1.5f;        ///< a piece smaller on screen than this (pixels across) is not drawn
    float lodSwitchPixels = 60.0f; ///< a piece with a coarser mesh uses it below this size on screen (pixels across)
    float fogAtDrawDistance = 0;   ///< at least this share of fog (0..0.99) at the draw distance, so pieces fade rather than pop (0 = the scene's fog)

    template <class F>
    static void Fields(F& f) {
        f("shadowResolution", &QualityLevel::shadowResolution);
        f("renderScale", &QualityLevel::renderScale);
        f("shadowFilterRadius", &QualityLevel::shadowFilterRadius);
        f("shadowDistance", &QualityLevel::shadowDistance);
        f("msaaSamples", &QualityLevel::msaaSamples);
        f("drawDistance", &QualityLevel::drawDistance);
        f("lodPixels", &QualityLevel::lodPixels);
        f("lodSwitchPixels", &QualityLevel::lodSwitchPixels);
        f("fogAtDrawDistance", &QualityLevel::fogAtDrawDistance);
    }
};

/// A name plate to draw this frame: text at a point of the world, hidden where the scene is nearer the viewer.
struct WorldText {
    std::string text;              ///< UTF-8
    Vector3 screen;                ///< window pixels (x right, y down) and clip-space depth (−1 near .. 1 far) of its centre
    float size = 20;               ///< line height (pixels)
    Color color;                   ///< linear colour; alpha already faded by distance
    bool outline = true;           ///< dark rim around the glyphs
    float viewDistance = 0;        ///< metres from the camera (plates draw farthest first)
};

/// Everything the backend needs to draw one frame of the 3-D scene.
struct FrameData {
    bool hasCamera = false;
    Matrix4 view, projection;
    Vector3 cameraPosition;
    Vector3 cameraForward{0, 0, 1};
    float fieldOfView = 60, nearClip = 0.1f, farClip = 1000;
    Vector3 lightDirection{0.3f, -1.0f, 0.4f};   ///< direction the light travels (world, unit)
    Color lightColor{1, 1, 1, 1};                 ///< colour × intensity
    int shadows = 0;                              ///< 0 none, 1 hard, 2 soft
    Matrix4 lightViewProjection;                  ///< the shadow map's frame (when shadows are on)
    float shadowStrength = 0.85f;
    Color skyColor, horizonColor, groundColor, fogColor;
    float fogDensity = 0;                         ///< exponential-squared fog per metre (0 = no fog)
    float ambientIntensity = 0.45f;
    QualityLevel quality;
    std::vector<DrawBatch> batches;               ///< only the first `batchCount` are in use; see-through ones far to near
    size_t batchCount = 0;
    std::vector<WorldText> texts;                 ///< name plates, farthest first
};

// Where frames go: the OpenGL window or nowhere (headless).
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    /// True when frames reach a real display (and overlays can draw).
    virtual bool hasDisplay() const = 0;
    /// Drawable size in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    /// Draws the 3-D scene of the frame.
    virtual void Render(const FrameData& frame) = 0;
    /// Starts building the 2-D overlay (text and UI) of the frame; null when there is nothing to draw on.
    virtual ImDrawList* BeginOverlay() { return nullptr; }
    /// Finishes the overlay started by BeginOverlay and returns a digest of everything it would draw (equal
    /// digests, equal overlays).
    virtual uint64_t EndOverlay() { return 0; }
    /// Draws the overlay finished by EndOverlay over the scene.
    virtual void DrawOverlay() {}
    /// True once after the window's picture may have been lost or spoilt (uncovered, shown again, resized), so
    /// the next frame must be drawn even when nothing in it changed.
    virtual bool TakePictureLost() { return false; }
    /// Texture handle the overlay draws a picture with; null when pictures cannot be drawn.
    virtual void* OverlayTexture(const Picture*) { return nullptr; }
    /// The finished frame as it will appear, rows from the top; empty without a display.
    virtual Picture Capture() { return {}; }
    /// Shows the finished frame.
    virtual void Present() {}
    /// Waits for the display between frames (true) or not; false when the backend cannot change it.
    virtual bool SetVsync(bool) { return false; }
    /// Refresh rate of the display frames go to, Hz; 0 when unknown or without a display.
    virtual int refreshRate() const { return 0; }
    /// Multisample samples the last frame was drawn with (0 = none; fewer than asked when the context has fewer).
    virtual int msaaSamples() const { return 0; }
    /// The graphics context the frames are drawn with, e.g. "OpenGL ES 3.2 Mesa 22.3.6" (empty without a window).
    virtual std::string contextName() const { return {}; }
    /// The device that draws, as the graphics driver names it (GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)");
    /// empty without a window.
    virtual std::string rendererName() const { return {}; }
    /// Draw calls and triangles sent in the last frame (every pass).
    virtual size_t drawCalls() const { return 0; }
    virtual size_t triangles() const { return 0; }
};

// Headless backend: draws nothing, remembers what it was asked to draw.
class NullRenderBackend : public RenderBackend {
public:
    int screenWidth = 1280, screenHeight = 720;
    size_t lastBatchCount = 0;     ///< batches in the last frame
    size_t lastInstanceCount = 0;  ///< instances in the last frame
    int framesRendered = 0;

    bool hasDisplay() const override { return false; }
    int width() const override { return screenWidth; }
    int height() const override { return screenHeight; }
    void Render(const FrameData& frame) override {
        lastBatchCount = frame.batchCount;
        lastInstanceCount = 0;
        for (size_t i = 0; i < frame.batchCount; ++i) lastInstanceCount += frame.batches[i].instances.size();
        ++framesRendered;
    }
};

}  // namespace engine
