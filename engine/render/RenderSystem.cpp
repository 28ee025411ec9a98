/*
 * Turns a World into one FrameData per frame and hands it to a backend, either a window or a
 * headless one. OnRender has BuildFrame gather camera, environment, light, mesh pieces, particles
 * and name plates, then builds the overlay, and only then decides whether the result differs
 * enough from the picture on screen to be drawn. The frame_ member is reused from frame to frame,
 * so batches past batchCount are leftovers that keep their memory. OnAttach must have set the
 * World first; until then OnRender returns at once.
 */
#include "engine/render/RenderSystem.h"

#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawOnChange.h"
#include "engine/core/ComponentList.h"
#include "engine/render/Environment.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/TextMesh.h"
#include "engine/render/VirtualCamera.h"

#include <imgui.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace engine {

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The six clip planes of a view-projection matrix, with normals pointing inwards. Each is scaled
// to a unit normal, so that a plane's value at a point is a distance in world units and can be
// compared with a sphere's radius.
struct Frustum {
    Vector4 planes[6];
    explicit Frustum(const Matrix4& vp) {
        auto row = [&](int r) { return Vector4{vp.at(r, 0), vp.at(r, 1), vp.at(r, 2), vp.at(r, 3)}; };
        const Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        auto plane = [](Vector4 a, Vector4 b, float s) {
            Vector4 p{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
            const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            return len > 0 ? Vector4{p.x / len, p.y / len, p.z / len, p.w / len} : p;
        };
        // A point is inside when -w <= x <= w, and likewise for y and z. Row 3 plus row 0
        // therefore gives the left plane and row 3 minus row 0 the right one; bottom, top, near
        // and far follow.
        planes[0] = plane(r3, r0, 1);
        planes[1] = plane(r3, r0, -1);
        planes[2] = plane(r3, r1, 1);
        planes[3] = plane(r3, r1, -1);
        planes[4] = plane(r3, r2, 1);
        planes[5] = plane(r3, r2, -1);
    }
    // False only when the sphere lies wholly behind one plane. A sphere just outside a corner can
    // still pass, which costs a draw but never loses a visible piece.
    bool Visible(Vector3 c, float radius) const {
        for (const Vector4& p : planes)
            if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < -radius) return false;
        return true;
    }
};

// Length of the longest of the matrix's three axis columns. A bounding sphere has to grow by the
// largest scale to keep enclosing a stretched mesh: scale (1, 3, 2) gives 3.
float MaxAxisScale(const Matrix4& m) {
    float s = 0;
    for (int c = 0; c < 3; ++c) s = std::max(s, m.at(0, c) * m.at(0, c) + m.at(1, c) * m.at(1, c) + m.at(2, c) * m.at(2, c));
    return std::sqrt(s);
}

// The shadow map's view and projection: a square of the level's shadow distance along the light, centred ahead of
// the camera.
Matrix4 ShadowFrame(const FrameData& frame) {
    // Half the side of the square. A shadow distance of 70 gives 35, a centre 28 m ahead of the
    // camera, and texels of 70 / 2048, about 0.034 m.
    const float extent = frame.quality.shadowDistance * 0.5f;
    const Vector3 dir = frame.lightDirection.Normalized();
    // With the light almost vertical, the usual up vector is nearly parallel to it and the cross
    // product below would shrink towards zero, so z takes its place.
    Vector3 up = std::abs(dir.y) > 0.99f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
    const Vector3 right = Vector3::Cross(up, dir).Normalized();
    up = Vector3::Cross(dir, right);
    Vector3 centre = frame.cameraPosition + frame.cameraForward * (extent * 0.8f);
    // Snap the centre to whole shadow texels so edges do not crawl as the camera moves.
    const float texel = 2 * extent / float(std::max(1, frame.quality.shadowResolution));
    const float cx = std::floor(Vector3::Dot(centre, right) / texel) * texel;
    const float cy = std::floor(Vector3::Dot(centre, up) / texel) * texel;
    // Depth along the light is not snapped, since moving that way does not shift the texel grid.
    const float cz = Vector3::Dot(centre, dir);
    centre = right * cx + up * cy + dir * cz;
    // The eye sits 150 m back towards the light. With the depth range of 1 to 300 m, the map
    // covers casters from 149 m before the centre to 150 m behind it.
    const Matrix4 lightView = Matrix4::View(centre - dir * 150.0f, right, up, dir);
    return Matrix4::Ortho(extent, extent, 1.0f, 300.0f) * lightView;
}

}  // namespace

size_t RenderSystem::BatchKeyHash::operator()(const BatchKey& k) const {
    size_t h = std::hash<const void*>()(k.mesh);
    h ^= std::hash<const void*>()(k.texture) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    // The flags land in separate bits, so two keys that differ only in flags get different hashes.
    return h ^ (size_t(k.cast) << 1) ^ (size_t(k.receive) << 2) ^ (size_t(k.translucent) << 3);
}

RenderSystem::RenderSystem(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {}

Result<std::unique_ptr<RenderSystem>> RenderSystem::CreateWindowed(const WindowOptions& options) {
    auto gl = GlRenderer::Create(options);
    if (!gl.ok()) return Error(gl.error);
    return std::make_unique<RenderSystem>(std::move(gl.value()));
}

std::unique_ptr<RenderSystem> RenderSystem::CreateHeadless(int width, int height) {
    auto null = std::make_unique<NullRenderBackend>();
    null->screenWidth = width;
    null->screenHeight = height;
    return std::make_unique<RenderSystem>(std::move(null));
}

RenderSystem* RenderSystem::Of(World& world) { return world.GetSystem<RenderSystem>(); }

void RenderSystem::OnAttach(World& world) { world_ = &world; }

int RenderSystem::AddOverlay(int order, Overlay overlay) {
    const int id = nextOverlayId_++;
    overlays_.push_back({id, order, std::move(overlay)});
    // Lower orders draw first, and the stable sort keeps overlays of equal order in the sequence
    // they were added.
    std::stable_sort(overlays_.begin(), overlays_.end(), [](const OverlayEntry& a, const OverlayEntry& b) { return a.order < b.order; });
    return id;
}

void RenderSystem::RemoveOverlay(int id) {
    std::erase_if(overlays_, [id](const OverlayEntry& e) { return e.id == id; });
}

// Null means "draw the plain colour", both for an empty name and for a picture that failed to
// load. Results are cached by name, so each name is loaded at most once.
const Picture* RenderSystem::TextureNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = textures_.find(name);
    if (it != textures_.end()) return it->second.get();
    auto loaded = TextureLibrary::Get(name);
    if (!loaded.ok()) {
        // Remembered as missing, so the error is logged once and the load not tried again.
        world_->log().Error(loaded.error + "; drawing the plain colour instead");
        textures_.emplace(name, nullptr);
        return nullptr;
    }
    return textures_.emplace(name, loaded.value()).first->second.get();
}

// Finds or opens this frame's batch for a key. The reference holds only until the next batch is
// added, because growing frame_.batches may move its elements, so callers fill it before asking
// for another.
DrawBatch& RenderSystem::BatchFor(const Mesh* mesh, const Picture* texture, bool cast, bool receive, bool translucent) {
    const BatchKey key{mesh, texture, cast, receive, translucent};
    auto it = batchIndex_.find(key);
    // batchIndex_ is not emptied between frames. An index at or past batchCount is left from an
    // earlier frame, and a smaller one may point at a slot that another key has taken since, which
    // the comparison further down catches.
    if (it == batchIndex_.end() || it->second >= frame_.batchCount) {
        // First use of this key this frame: take the next batch slot (keeping its instance capacity).
        const size_t index = frame_.batchCount++;
        if (frame_.batches.size() < frame_.batchCount) frame_.batches.emplace_back();
        DrawBatch& b = frame_.batches[index];
        b.mesh = mesh;
        b.texture = texture;
        b.castShadows = cast;
        b.receiveShadows = receive;
        b.translucent = translucent;
        b.instances.clear();
        batchIndex_[key] = index;
        return b;
    }
    DrawBatch& b = frame_.batches[it->second];
    if (b.mesh != mesh || b.texture != texture || b.castShadows != cast || b.receiveShadows != receive || b.translucent != translucent) {
        // A stale slot from an earlier frame now holds another key: start a fresh one.
        batchIndex_.erase(it);
        // The key is gone from the index now, so this second call takes the first branch and goes
        // no deeper.
        return BatchFor(mesh, texture, cast, receive, translucent);
    }
    return b;
}

// Fills frame_ from the World's present state. Without a camera it stops after environment and
// light, leaving no batches and no name plates.
void RenderSystem::BuildFrame() {
    World& world = *world_;
    // Runs before the camera is read, so that what it changes there shows in this frame and not
    // the next.
    CameraBrain::UpdateAll(world, world.time().deltaTime);

    frame_.batchCount = 0;
    // A window can shrink to zero height, and the aspect ratio divides by it.
    const int w = std::max(1, backend_->width()), h = std::max(1, backend_->height());
    Camera* camera = Camera::current(world);
    frame_.hasCamera = camera != nullptr;

    const Environment* env = Environment::main(world);
    const Environment defaults;
    const Environment& e = env ? *env : defaults;
    frame_.skyColor = e.skyColor;
    frame_.horizonColor = e.horizonColor;
    frame_.groundColor = e.groundColor;
    frame_.fogColor = e.fogColor;
    frame_.fogDensity = e.fogDensity;
    frame_.ambientIntensity = e.ambientIntensity;
    // Read early, because the fog floor, the shadow frame and the culling limits below depend on
    // it. The built-in medium level wants 0.9 fog at 450 m, which gives a density of sqrt(2.303) /
    // 450, about 0.0034.
    frame_.quality = QualitySettings::Current(world);
    // Fog 1 − exp(−(d·density)²) reaches the level's share at its draw distance, so what lies beyond fades out.
    if (frame_.quality.fogAtDrawDistance > 0)
        frame_.fogDensity = std::max(frame_.fogDensity, std::sqrt(-std::log(1 - frame_.quality.fogAtDrawDistance)) /
                                                            frame_.quality.drawDistance);
    // Cleared before the return for a missing camera, so old name plates do not linger.
    frame_.texts.clear();

    if (const Light* light = Light::main(world)) {
        frame_.lightDirection = light->transform().forward().Normalized();
        frame_.lightColor = light->color * light->intensity;
        frame_.shadows = int(light->shadows);
        frame_.shadowStrength = light->shadowStrength;
    } else {
        frame_.lightDirection = Vector3{0.3f, -1, 0.4f}.Normalized();
        frame_.lightColor = Color{0.9f, 0.9f, 0.9f, 1};
        frame_.shadows = 0;
    }
    if (!camera) return;

    frame_.view = camera->viewMatrix();
    frame_.projection = camera->projectionMatrix(float(w) / float(h));
    frame_.cameraPosition = camera->transform().position();
    frame_.cameraForward = camera->transform().forward();
    frame_.fieldOfView = camera->fieldOfView;
    frame_.nearClip = camera->nearClipPlane;
    frame_.farClip = camera->farClipPlane;
    // ShadowFrame reads the quality, light direction, camera position and camera forward out of
    // frame_, so all of them must be set by now.
    if (frame_.shadows != 0) frame_.lightViewProjection = ShadowFrame(frame_);
    const Matrix4 viewProjection = frame_.projection * frame_.view;
    const Frustum frustum(viewProjection);
    // Nothing is drawn beyond the quality level's draw distance, nor where fog is opaque (~2.6/density).
    const float fogCull = frame_.fogDensity > 0 ? 2.6f / frame_.fogDensity : 1e30f;
    // With a density of 0.0034 the fog limit is about 770 m, so a draw distance of 450 m decides;
    // thicker fog would bring the limit closer.
    const float cullDistance = std::min(fogCull, frame_.quality.drawDistance);
    // Pixels one metre spans at one metre's distance: a piece's size on screen is radius × this / distance.
    const float pixelsPerMetre = float(h) * 0.5f / std::tan(camera->fieldOfView * 0.5f * math::Deg2Rad);
    const float lodPixels = frame_.quality.lodPixels;
    const float coarsePixels = frame_.quality.lodSwitchPixels;
    translucent_.clear();

    static const Material defaultMaterial;
    for (MeshRenderer* r : ComponentList<MeshRenderer>::Of(world)) {
        if (!r->isActiveAndEnabled()) continue;
        const Transform& t = r->transform();
        const Matrix4 base = Matrix4::TRS(t.position(), t.rotation(), t.lossyScale());
        // The cast relies on skinned_ being set by the SkinnedMeshRenderer constructor; a plain
        // MeshRenderer leaves it false.
        auto* skinned = r->skinned() ? static_cast<SkinnedMeshRenderer*>(r) : nullptr;
        const int parts = r->partCount();
        for (int i = 0; i < parts; ++i) {
            const Mesh* mesh = r->meshOf(i);
            if (!mesh) continue;
            Matrix4 model = base;
            if (!r->parts.empty()) {
                const MeshPart& p = r->parts[size_t(i)];
                const Matrix4& local = r->localMatrixOf(i);
                // A bone index of -1 or past the end of the list falls back to the renderer's own
                // transform, while a valid index whose reference is empty skips the piece.
                if (skinned && p.bone >= 0 && size_t(p.bone) < skinned->bones.size()) {
                    const Transform* bone = skinned->bones[size_t(p.bone)].get();
                    if (!bone) continue;
                    model = Matrix4::TRS(bone->position(), bone->rotation(), bone->lossyScale()) * local;
                } else {
                    model = base * local;
                }
            }
            const Vector3 lo = mesh->boundsMin, hi = mesh->boundsMax;
            const Vector3 centre = model.MultiplyPoint((lo + hi) * 0.5f);
            // A sphere around the mesh's bounding box: a 1 m cube has half a diagonal of 0.87 m,
            // and at scale 2 a radius of 1.73 m.
            const float radius = (hi - lo).Magnitude() * 0.5f * MaxAxisScale(model);
            const float distance = (centre - frame_.cameraPosition).Magnitude();
            // Measured to the near side of the sphere, so a large piece stays until all of it is
            // beyond the limit.
            if (distance - radius > cullDistance) continue;
            if (!frustum.Visible(centre, radius)) continue;
            // Level of detail: pieces too small to see are skipped, small ones drawn with their coarser mesh.
            const float pixels = distance > radius ? 2 * radius * pixelsPerMetre / distance : 1e30f;
            // In a window 720 pixels high with a 60 degree field of view, pixelsPerMetre is about
            // 624. A piece of radius 0.5 m at 100 m then spans 6.2 pixels: above a limit of 1.5,
            // so drawn, but below 60, so with its coarser mesh if it has one. When the camera is
            // inside the sphere the size counts as huge and neither limit applies.
            if (pixels < lodPixels) continue;
            if (mesh->lod && pixels < coarsePixels) mesh = mesh->lod.get();
            const Material& m = r->materials.empty() ? defaultMaterial
                                                     : r->materials[std::min(size_t(i), r->materials.size() - 1)];
            const DrawInstance instance{model, m.color, m.emission(), Vector4{m.textureScale * m.textureTiling.x, m.textureScale * m.textureTiling.y, 0, 0}};
            // See-through pieces wait in translucent_, as their order by distance is known only
            // once every renderer has been visited.
            if (m.color.a < 1) {
                translucent_.push_back({distance, mesh, TextureNamed(m.mainTexture), r->castShadows, r->receiveShadows, instance});
                continue;
            }
            BatchFor(mesh, TextureNamed(m.mainTexture), r->castShadows, r->receiveShadows, false).instances.push_back(instance);
        }
    }

    const Mesh* cube = Meshes::ByName("box").get();
    for (ParticleSystem* ps : ComponentList<ParticleSystem>::Of(world)) {
        if (!ps->isActiveAndEnabled() || ps->particles().empty()) continue;
        // Emitters share one batch, since the key is the same for each of them: the box mesh, no
        // texture and no shadows either way.
        DrawBatch& b = BatchFor(cube, nullptr, false, false, false);
        for (const auto& p : ps->particles()) {
            // Share of the life used up. At 0.5 a particle of size 0.05 is drawn 0.025 wide; a
            // life of zero counts as used up, which also avoids dividing by it.
            const float k = p.life > 0 ? math::Clamp01(p.age / p.life) : 1.0f;
            const float s = ps->size * (1 - k);
            const Color c = Color::Lerp(ps->startColor, ps->endColor, k);
            // The base colour is black and the glow goes into emission, which may exceed 1. Alpha
            // is fixed at 1, so particles stay in the opaque batches whatever alpha their colours
            // have.
            b.instances.push_back(DrawInstance{Matrix4::TRS(p.position, Quaternion::Identity(), {s, s, s}),
                                               Color{0, 0, 0, 1}, Color{c.r * ps->glow, c.g * ps->glow, c.b * ps->glow, 1}, Vector4{1, 1, 0, 0}});
        }
    }

    // See-through pieces last, farthest first, so each blends over what lies behind it; neighbours in that
    // order that share mesh and texture still go in one batch.
    std::stable_sort(translucent_.begin(), translucent_.end(),
                     [](const Translucent& a, const Translucent& b) { return a.distance > b.distance; });
    // These runs bypass BatchFor on purpose: it would merge all copies of a key into one batch and
    // lose the far-to-near order. Items A, A, B, A make three batches here.
    DrawBatch* run = nullptr;
    for (const Translucent& item : translucent_) {
        if (!run || run->mesh != item.mesh || run->texture != item.texture || run->castShadows != item.cast ||
            run->receiveShadows != item.receive) {
            const size_t index = frame_.batchCount++;
            if (frame_.batches.size() < frame_.batchCount) frame_.batches.emplace_back();
            run = &frame_.batches[index];
            run->mesh = item.mesh;
            run->texture = item.texture;
            run->castShadows = item.cast;
            run->receiveShadows = item.receive;
            run->translucent = true;
            // The slot may still hold instances from an earlier frame.
            run->instances.clear();
        }
        run->instances.push_back(item.instance);
    }

    // Name plates: placed on screen here, hidden behind walls by the backend's depth test, fading out over the
    // last `fadeDistance` metres before `maxDistance`.
    for (TextMesh* t : ComponentList<TextMesh>::Of(world)) {
        if (!t->isActiveAndEnabled() || t->text.empty()) continue;
        const Vector3 p = t->transform().position() + t->offset;
        const Vector4 clip = viewProjection.Multiply(Vector4{p.x, p.y, p.z, 1});
        // Under a perspective projection, clip.w is the depth in front of the camera. Points
        // behind it must go before the division below, which would mirror them onto the screen.
        if (clip.w <= camera->nearClipPlane) continue;
        const float distance = (p - frame_.cameraPosition).Magnitude();
        if (distance > t->maxDistance) continue;
        const float ndcX = clip.x / clip.w, ndcY = clip.y / clip.w;
        // The margin beyond 1 keeps plates whose centre is just off screen while part of the text
        // may still show.
        if (std::abs(ndcX) > 1.5f || std::abs(ndcY) > 1.5f) continue;
        // With maxDistance 50 and fadeDistance 10, a plate 45 m away gets 0.5. A fadeDistance of 0
        // keeps it at full strength up to the cut-off.
        const float fade = t->fadeDistance > 0 ? math::Clamp01((t->maxDistance - distance) / t->fadeDistance) : 1.0f;
        if (fade <= 0) continue;
        WorldText text;
        text.text = t->text;
        // Maps -1..1 to pixels and flips y, since window rows count downwards: (-1, 1) becomes the
        // top left corner (0, 0).
        text.screen = Vector3{(ndcX * 0.5f + 0.5f) * float(w), (0.5f - ndcY * 0.5f) * float(h), clip.z / clip.w};
        text.size = std::clamp(t->characterSize * pixelsPerMetre / clip.w, 9.0f, 96.0f);
        text.color = t->color;
        text.color.a *= fade;
        text.outline = t->outline;
        text.viewDistance = distance;
        frame_.texts.push_back(std::move(text));
    }
    std::stable_sort(frame_.texts.begin(), frame_.texts.end(),
                     [](const WorldText& a, const WorldText& b) { return a.viewDistance > b.viewDistance; });
}

void RenderSystem::OnRender() {
    if (!world_) return;
    const auto t0 = Clock::now();
    BuildFrame();
    // The overlay is built first: whether it changed decides, with the scene, whether this frame is drawn.
    bool overlay = false;
    uint64_t overlayDigest = 0;
    // EndOverlay and DrawOverlay are called only when BeginOverlay returned a list. The overlay
    // callbacks run even in frames that end up not drawn, because their digest is part of the
    // decision.
    if (ImDrawList* dl = backend_->BeginOverlay()) {
        for (auto& o : overlays_) o.fn(*dl);
        overlayDigest = backend_->EndOverlay();
        overlay = true;
    }
    const int w = backend_->width(), h = backend_->height();
    // Asked every frame, outside the policy test, because the backend reports a loss only once.
    const bool lost = backend_->TakePictureLost();
    // Without a policy, or without a display, every frame is drawn.
    const DrawOnChange* policy = drawOnChange_ && backend_->hasDisplay() ? DrawOnChange::main(*world_) : nullptr;
    const double now = world_->time().unscaledTimeD;
    bool draw = true;
    // A lost picture or a wanted capture forces drawing, since Capture needs a finished frame.
    if (policy && !lost && !captureRequested_ && !captureEveryFrame_) {
        const bool keepAlive = policy->keepAliveSeconds > 0 && now - lastDrawnAt_ >= double(policy->keepAliveSeconds);
        draw = keepAlive || shown_.Differs(frame_, w, h, overlayDigest, std::max(0.0f, policy->motionPixels));
    }
    lastFrameDrawn_ = draw;
    // A kept frame leaves shown_ and lastDrawnAt_ alone. Later frames are thus compared with the
    // picture really on screen, and slow motion adds up until it passes the threshold.
    if (!draw) {
        ++framesKept_;
        ++stretchKept_;
        cpuMs_ = Ms(t0, Clock::now());
        driverMs_ = 0;
        return;
    }
    const auto t1 = Clock::now();
    backend_->Render(frame_);
    // Once per change: the quality level asks for more samples than the GL context gives.
    const int asked = backend_->hasDisplay() && frame_.hasCamera ? frame_.quality.msaaSamples : 0;
    // Read after Render, because the backend reports the samples of the last frame it drew.
    const int given = backend_->msaaSamples();
    if (asked != msaaAsked_ || given != msaaGiven_) {
        if (asked > given)
            world_->log().Info("anti-aliasing: " + std::to_string(asked) + " samples asked, the graphics context gives " +
                               std::to_string(given));
        msaaAsked_ = asked;
        msaaGiven_ = given;
    }
    if (overlay) backend_->DrawOverlay();
    // Comes after the overlay so that the capture includes it, and before Present because a GL
    // back buffer is undefined once swapped.
    if (captureRequested_ || captureEveryFrame_) {
        captureRequested_ = false;
        capture_ = backend_->Capture();
    }
    backend_->Present();
    const auto t3 = Clock::now();
    ++framesDrawn_;
    ++stretchDrawn_;
    lastDrawnAt_ = now;
    if (policy) shown_.Remember(frame_, w, h, overlayDigest);
    else shown_.Clear();
    // The first figure covers building the frame and deciding; the second runs from Render through
    // Present, including any wait for the display in there.
    cpuMs_ = Ms(t0, t1);
    driverMs_ = Ms(t1, t3);
}

void RenderSystem::OnPause(bool paused) {
    // How many frames were drawn since the last pause or resume, and how many kept the picture on screen.
    if (stretchDrawn_ + stretchKept_ > 0)
        world_->log().Info("Frames drawn: " + std::to_string(stretchDrawn_) + " of " + std::to_string(stretchDrawn_ + stretchKept_) +
                           (stretchKept_ > 0 ? " (the others showed nothing new)" : ""));
    stretchDrawn_ = stretchKept_ = 0;
    // Coming back, the window's picture is drawn anew.
    if (!paused) shown_.Clear();
}

// Writes a picture as an 8-bit RGBA PNG, creating the parent folders if needed. The buffer must
// hold exactly width × height × 4 bytes, which also turns away the empty picture a backend without
// a display returns.
Result<void> RenderSystem::SavePng(const Picture& image, const std::filesystem::path& path) {
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != size_t(image.width) * image.height * 4)
        return Error("no picture to save to " + path.string() + " (no frame was drawn)");
    std::error_code ec;
    // The error code only keeps create_directories from throwing; if the folder is still missing,
    // the write below fails and reports it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4))
        return Error("cannot write " + path.string());
    return Ok();
}

}  // namespace engine
