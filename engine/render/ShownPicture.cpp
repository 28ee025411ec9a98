#include "engine/render/ShownPicture.h"

#include "engine/core/MathFunctions.h"
#include "engine/render/Mesh.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Colours, light and fog below this difference round to the same 8-bit pixel.
constexpr float ColourTolerance = 1.0f / 1024.0f;

bool Near(float a, float b, float tolerance) { return std::abs(a - b) <= tolerance; }
bool Near(Color a, Color b) {
    return Near(a.r, b.r, ColourTolerance) && Near(a.g, b.g, ColourTolerance) && Near(a.b, b.b, ColourTolerance) &&
           Near(a.a, b.a, ColourTolerance);
}
bool Near(Vector3 a, Vector3 b, float tolerance) { return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance); }
bool Near(Vector4 a, Vector4 b, float tolerance) {
    return Near(a.x, b.x, tolerance) && Near(a.y, b.y, tolerance) && Near(a.z, b.z, tolerance) && Near(a.w, b.w, tolerance);
}
float MaxDifference(const Matrix4& a, const Matrix4& b) {
    float d = 0;
    for (int i = 0; i < 16; ++i) d = std::max(d, std::abs(a.m[i] - b.m[i]));
    return d;
}
bool SameQuality(const QualityLevel& a, const QualityLevel& b) {
    return a.shadowResolution == b.shadowResolution && a.renderScale == b.renderScale &&
           a.shadowFilterRadius == b.shadowFilterRadius && a.shadowDistance == b.shadowDistance &&
           a.msaaSamples == b.msaaSamples && a.drawDistance == b.drawDistance && a.lodPixels == b.lodPixels &&
           a.lodSwitchPixels == b.lodSwitchPixels && a.fogAtDrawDistance == b.fogAtDrawDistance;
}

// How near the box lo..hi placed by `model` comes to `eye` (metres): exact for a turned and scaled box, a lower
// bound from its enclosing sphere when the placement shears it.
float NearestDistance(const Matrix4& model, Vector3 lo, Vector3 hi, Vector3 eye) {
    const Vector3 axis[3] = {{model.at(0, 0), model.at(1, 0), model.at(2, 0)},
                             {model.at(0, 1), model.at(1, 1), model.at(2, 1)},
                             {model.at(0, 2), model.at(1, 2), model.at(2, 2)}};
    const float length[3] = {axis[0].Magnitude(), axis[1].Magnitude(), axis[2].Magnitude()};
    const Vector3 origin{model.at(0, 3), model.at(1, 3), model.at(2, 3)};
    const bool square = length[0] > 0 && length[1] > 0 && length[2] > 0 &&
                        std::abs(Vector3::Dot(axis[0], axis[1])) <= 1e-4f * length[0] * length[1] &&
                        std::abs(Vector3::Dot(axis[0], axis[2])) <= 1e-4f * length[0] * length[2] &&
                        std::abs(Vector3::Dot(axis[1], axis[2])) <= 1e-4f * length[1] * length[2];
    if (!square) {
        const Vector3 centre = model.MultiplyPoint((lo + hi) * 0.5f);
        return std::max(0.0f, (eye - centre).Magnitude() - (hi - lo).Magnitude() * 0.5f * std::max({length[0], length[1], length[2]}));
    }
    // Along each of the box's own axes, how far the eye lies outside its extent there.
    const float low[3] = {lo.x, lo.y, lo.z}, high[3] = {hi.x, hi.y, hi.z};
    float outside2 = 0;
    for (int a = 0; a < 3; ++a) {
        const float along = Vector3::Dot(eye - origin, axis[a]) / length[a];
        const float from = low[a] * length[a], to = high[a] * length[a];
        const float out = along < from ? from - along : along > to ? along - to : 0.0f;
        outside2 += out * out;
    }
    return std::sqrt(outside2);
}

// The farthest any point of the box lo..hi moves between two placements (metres): the move is affine in the point,
// so its largest length over the box is at a corner.
float LargestMove(const Matrix4& a, const Matrix4& b, Vector3 lo, Vector3 hi) {
    float largest = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        largest = std::max(largest, (a.MultiplyPoint(p) - b.MultiplyPoint(p)).SqrMagnitude());
    }
    return std::sqrt(largest);
}

}  // namespace

bool ShownPicture::Differs(const FrameData& f, int w, int h, uint64_t overlay, float motionPixels) const {
    if (!valid_ || w != w_ || h != h_ || overlay != overlay_) return true;
    const Scene& s = scene_;
    if (f.hasCamera != s.hasCamera || f.shadows != s.shadows || !SameQuality(f.quality, s.quality)) return true;
    if (!Near(f.lightColor, s.lightColor) || !Near(f.skyColor, s.skyColor) || !Near(f.horizonColor, s.horizonColor) ||
        !Near(f.groundColor, s.groundColor) || !Near(f.fogColor, s.fogColor) ||
        !Near(f.shadowStrength, s.shadowStrength, ColourTolerance) || !Near(f.ambientIntensity, s.ambientIntensity, ColourTolerance) ||
        !Near(f.lightDirection, s.lightDirection, ColourTolerance) || !Near(f.fogDensity, s.fogDensity, s.fogDensity * 1e-3f))
        return true;
    // The shadow map's frame moves in whole texels (a visible step of every shadow edge).
    if (f.shadows != 0 && MaxDifference(f.lightViewProjection, s.lightViewProjection) > 1e-5f) return true;
    if (!f.hasCamera) return false;   // only the clear colour is shown

    const float halfScreen = float(std::max(w, h)) * 0.5f;
    // A change of a projection term by d moves points on screen by at most about d of the half screen.
    if (MaxDifference(f.projection, s.projection) * halfScreen > motionPixels) return true;
    // Pixels a radian spans at the middle of the screen, and how much more towards its corners.
    const float halfFov = std::tan(f.fieldOfView * 0.5f * math::Deg2Rad);
    const float pixelsPerRadian = float(h) * 0.5f / halfFov;
    const float cornerTan = halfFov * std::sqrt(1 + float(w) * float(w) / (float(h) * float(h)));
    const float scale = pixelsPerRadian * (1 + cornerTan * cornerTan);
    // The camera's turn (radians) moves everything on screen, the sky included.
    Matrix4 turnNow = f.view, turnShown = s.view;
    for (int r = 0; r < 3; ++r) turnNow.at(r, 3) = turnShown.at(r, 3) = 0;
    float turn2 = 0;
    for (int i = 0; i < 16; ++i) turn2 += (turnNow.m[i] - turnShown.m[i]) * (turnNow.m[i] - turnShown.m[i]);
    const float turnPixels = std::sqrt(turn2 * 0.5f) * scale;
    if (turnPixels > motionPixels) return true;
    // The camera's move: a piece r metres away shifts by up to move / r radians.
    const float cameraMove = (f.cameraPosition - s.cameraPosition).Magnitude();

    if (f.batchCount != batches_.size()) return true;
    const float nearest = std::max(f.nearClip, 1e-3f);
    size_t k = 0;
    for (size_t b = 0; b < f.batchCount; ++b) {
        const DrawBatch& batch = f.batches[b];
        const Batch key{batch.mesh ? batch.mesh->id() : 0, batch.texture ? batch.texture->id : 0, batch.castShadows,
                        batch.receiveShadows, batch.translucent, batch.instances.size()};
        if (!(key == batches_[b])) return true;
        const Vector3 lo = batch.mesh ? batch.mesh->boundsMin : Vector3{}, hi = batch.mesh ? batch.mesh->boundsMax : Vector3{};
        for (const DrawInstance& i : batch.instances) {
            const Instance& shown = instances_[k++];
            if (!Near(i.color, shown.color) || !Near(i.emission, shown.emission) || !Near(i.uvScale, shown.uvScale, 1e-5f))
                return true;
            const float move = cameraMove + LargestMove(i.model, shown.model, lo, hi);
            if (move == 0) continue;
            const float distance = std::max(NearestDistance(i.model, lo, hi, f.cameraPosition), nearest);
            if (turnPixels + move / distance * scale > motionPixels) return true;
        }
    }

    if (f.texts.size() != texts_.size()) return true;
    for (size_t t = 0; t < f.texts.size(); ++t) {
        const WorldText& now = f.texts[t];
        const Text& shown = texts_[t];
        if (now.text != shown.text || now.outline != shown.outline || !Near(now.color, shown.color)) return true;
        if (std::abs(now.screen.x - shown.screen.x) > motionPixels || std::abs(now.screen.y - shown.screen.y) > motionPixels ||
            std::abs(now.size - shown.size) > motionPixels || !Near(now.screen.z, shown.screen.z, 1e-5f))
            return true;
    }
    return false;
}

void ShownPicture::Remember(const FrameData& f, int w, int h, uint64_t overlay) {
    valid_ = true;
    w_ = w;
    h_ = h;
    overlay_ = overlay;
    scene_ = Scene{f.hasCamera, f.view, f.projection, f.lightViewProjection, f.cameraPosition, f.nearClip, f.lightDirection, f.lightColor,
                   f.skyColor, f.horizonColor, f.groundColor, f.fogColor, f.shadows, f.shadowStrength, f.fogDensity,
                   f.ambientIntensity, f.quality};
    batches_.clear();
    instances_.clear();
    for (size_t b = 0; b < f.batchCount; ++b) {
        const DrawBatch& batch = f.batches[b];
        batches_.push_back({batch.mesh ? batch.mesh->id() : 0, batch.texture ? batch.texture->id : 0, batch.castShadows,
                            batch.receiveShadows, batch.translucent, batch.instances.size()});
        for (const DrawInstance& i : batch.instances) instances_.push_back({i.model, i.color, i.emission, i.uvScale});
    }
    texts_.clear();
    for (const WorldText& t : f.texts) texts_.push_back({t.text, t.screen, t.size, t.color, t.outline});
}

}  // namespace engine
