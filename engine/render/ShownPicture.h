#pragma once
#include "engine/render/RenderBackend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What the picture on screen was drawn from, kept to tell whether a new frame would look different from it.
// A move counts once it may shift some point of a piece on screen by more than the given number of pixels: the
// camera's turn, plus the camera's and the piece's own moves seen from the piece's nearest point, all measured
// against the picture on screen, so slow drifts add up until they show. The estimate errs towards drawing: it
// takes the largest move of any corner of a piece's bounds and the steepest view, at the screen's corner.
// Colours, texts, the overlay, light, sky, fog, quality, the screen size and which meshes and textures are
// drawn count at any visible difference.
class ShownPicture {
public:
    /// Forgets the picture: the next comparison says it differs.
    void Clear() { valid_ = false; }
    bool valid() const { return valid_; }
    /// True when `frame` (for a screen of w × h pixels, overlay digest `overlay`) would look different from the
    /// picture remembered last; always true when none is.
    bool Differs(const FrameData& frame, int w, int h, uint64_t overlay, float motionPixels) const;
    /// Remembers `frame` as the picture now on screen.
    void Remember(const FrameData& frame, int w, int h, uint64_t overlay);

private:
    struct Batch {
        uint64_t mesh, texture;
        bool cast, receive, translucent;
        size_t count;
        bool operator==(const Batch&) const = default;
    };
    struct Instance {
        Matrix4 model;
        Color color, emission;
        Vector4 uvScale;
    };
    struct Text {
        std::string text;
        Vector3 screen;
        float size;
        Color color;
        bool outline;
    };

    bool valid_ = false;
    int w_ = 0, h_ = 0;
    uint64_t overlay_ = 0;
    struct Scene {
        bool hasCamera = false;
        Matrix4 view, projection, lightViewProjection;
        Vector3 cameraPosition;
        float nearClip = 0;
        Vector3 lightDirection;
        Color lightColor, skyColor, horizonColor, groundColor, fogColor;
        int shadows = 0;
        float shadowStrength = 0, fogDensity = 0, ambientIntensity = 0;
        QualityLevel quality;
    };
    Scene scene_;
    std::vector<Batch> batches_;
    std::vector<Instance> instances_;
    std::vector<Text> texts_;
};

}  // namespace engine
