/*
 * Draws small pictures of pieces on the CPU and registers them in the texture library. Draw
 * gathers the triangles of the mesh parts in the piece's own space, projects them without
 * perspective onto fixed view axes, scales them to fit the square and fills them with flat shading
 * and a depth buffer. For builds a name from the vehicle and the piece's path, and calls Draw only
 * when the library has no texture of that name.
 */
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/PieceThumbnail.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkedObject.h"
#include "engine/render/MeshRenderer.h"
#include "game/0Cenas/Motos/Systems/Oficina/Scripts/ModPiece.h"

using namespace engine;

namespace {

struct Corner {
    float x, y, depth;  // pixels, and distance along the view
    float shade;        // 0..1 light on this corner's face
};

// The view: from the vehicle's right, a little above and behind its middle.
const Vector3 kToEye = Vector3(1.0f, 0.45f, -0.35f).Normalized();
// Both axes are computed from kToEye, so the order of these constants matters. The sign flips give
// kRight of about (0.33, 0, 0.94), so local +z runs to the right of the picture, and kUp a
// positive y.
const Vector3 kRight = Vector3::Cross(Vector3(0, 1, 0), kToEye).Normalized() * -1.0f;
const Vector3 kUp = Vector3::Cross(kToEye, kRight).Normalized() * -1.0f;
const Vector3 kLight = Vector3(0.3f, 0.9f, 0.4f).Normalized();

void Put(Picture& p, int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    px[0] = byte(c.r);
    px[1] = byte(c.g);
    px[2] = byte(c.b);
    px[3] = 255;
}

// Nothing to draw: a grey circle with a stroke through it.
void CrossedCircle(Picture& p) {
    // For a 64-pixel picture the centre is 31.5, the radius 20.48 and the half-thickness 3.2, so
    // the ring and the stroke are about 6.4 pixels thick.
    const float c = (p.width - 1) / 2.0f, r = p.width * 0.32f, w = p.width * 0.05f;
    const Color grey(0.35f, 0.36f, 0.4f, 1);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float dx = x - c, dy = y - c;
            const float ring = std::abs(std::hypot(dx, dy) - r);
            // Distance from the pixel to the diagonal dx + dy = 0 through the centre.
            const float stroke = std::abs(dx + dy) / std::sqrt(2.0f);
            const bool inside = std::hypot(dx, dy) < r;
            if (ring < w || (inside && stroke < w)) Put(p, x, y, grey);
        }
}

}  // namespace

Picture PieceThumbnail::Draw(const MeshRenderer* renderer) {
    Picture p;
    p.width = p.height = kSize;
    p.rgba.resize(size_t(kSize) * kSize * 4);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        std::copy(kBackdrop, kBackdrop + 3, &p.rgba[i]);
        p.rgba[i + 3] = 255;
    }
    struct Tri { Vector3 a, b, c; Color colour; };
    std::vector<Tri> tris;
    if (renderer)
        for (int part = 0; part < renderer->partCount(); ++part) {
            const Mesh* mesh = renderer->meshOf(part);
            if (!mesh) continue;
            MeshPart shape;
            // The parts list is indexed by mesh part, so when it is not empty it needs an entry
            // for each part that has a mesh. With an empty list the default MeshPart is used.
            if (!renderer->parts.empty()) shape = renderer->parts[size_t(part)];
            const Quaternion turn = Quaternion::Euler(shape.rotation);
            auto place = [&](const Vector3& v) {
                // Scale comes first, then rotation, then position; another order would skew or
                // shift parts that are both scaled and turned.
                return shape.position + turn * Vector3(v.x * shape.scale.x, v.y * shape.scale.y, v.z * shape.scale.z);
            };
            // With fewer materials than parts the last one serves the rest: with 2 materials, part
            // 3 uses material 1.
            const size_t m = renderer->materials.empty() ? 0 : std::min(size_t(part), renderer->materials.size() - 1);
            const Color colour = renderer->materials.empty() ? Color(0.8f, 0.8f, 0.8f, 1) : renderer->materials[m].color;
            // The i + 2 bound ignores a trailing incomplete triangle.
            for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3)
                tris.push_back({place(mesh->vertices[mesh->indices[i]].position), place(mesh->vertices[mesh->indices[i + 1]].position),
                                place(mesh->vertices[mesh->indices[i + 2]].position), colour});
        }
    // Covers a null renderer, parts without meshes and meshes without a full triangle. Returning
    // here also keeps the bounds below from staying at their extreme start values.
    if (tris.empty()) {
        CrossedCircle(p);
        return p;
    }
    // Fit the projected piece into the square with a small margin, keeping its proportions.
    float minX = std::numeric_limits<float>::max(), minY = minX, maxX = -minX, maxY = -minX;
    for (const Tri& t : tris)
        for (const Vector3& v : {t.a, t.b, t.c}) {
            minX = std::min(minX, Vector3::Dot(v, kRight));
            maxX = std::max(maxX, Vector3::Dot(v, kRight));
            minY = std::min(minY, Vector3::Dot(v, kUp));
            maxY = std::max(maxY, Vector3::Dot(v, kUp));
        }
    const float margin = kSize * 0.08f;
    // One scale serves both axes. With a 5.12-pixel margin 53.76 pixels remain, so a piece 2 wide
    // and 1 high gets scale 26.88, offX 5.12 and offY 18.56. The 1e-4 floor prevents a division by
    // zero when everything projects onto one point.
    const float scale = (kSize - 2 * margin) / std::max({maxX - minX, maxY - minY, 1e-4f});
    const float offX = (kSize - (maxX - minX) * scale) / 2, offY = (kSize - (maxY - minY) * scale) / 2;
    auto project = [&](const Vector3& v, float shade) {
        // Rows grow downwards, so height is measured down from maxY. Depth is the negated distance
        // towards the eye: smaller means nearer, which suits a buffer that starts at the largest
        // float.
        return Corner{offX + (Vector3::Dot(v, kRight) - minX) * scale, offY + (maxY - Vector3::Dot(v, kUp)) * scale,
                      -Vector3::Dot(v, kToEye), shade};
    };
    std::vector<float> depth(size_t(kSize) * kSize, std::numeric_limits<float>::max());
    for (const Tri& t : tris) {
        Vector3 n = Vector3::Cross(t.b - t.a, t.c - t.a).Normalized();
        if (Vector3::Dot(n, kToEye) < 0) n = n * -1.0f;  // either winding: the face seen is the one lit
        // Faces turned away from the light keep 0.45 of their colour; one facing it fully gets
        // 1.0.
        const float shade = 0.45f + 0.55f * std::max(0.0f, Vector3::Dot(n, kLight));
        const Corner a = project(t.a, shade), b = project(t.b, shade), c = project(t.c, shade);
        // Twice the signed area of the projected triangle. Triangles seen edge-on are skipped
        // because the weights below divide by it; its sign cancels there, so both windings fill.
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::abs(area) < 1e-6f) continue;
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x})))), x1 = std::min(kSize - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y})))), y1 = std::min(kSize - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Sampled at the pixel's centre. The three weights add up to 1 and are all
                // non-negative inside the triangle; zero counts as inside, so neighbouring
                // triangles leave no gap along a shared edge.
                const float px = x + 0.5f, py = y + 0.5f;
                const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float d = w0 * a.depth + w1 * b.depth + w2 * c.depth;
                float& z = depth[size_t(y) * kSize + x];
                // At equal depth the triangle drawn first stays.
                if (d >= z) continue;
                z = d;
                Put(p, x, y, Color(t.colour.r * shade, t.colour.g * shade, t.colour.b * shade, 1));
            }
    }
    return p;
}

std::string PieceThumbnail::For(const ModPiece& piece) {
    // One picture per template piece: the vehicle's template and the piece's path below the vehicle.
    std::string path = piece.sceneObject().name;
    const Transform* vehicle = nullptr;
    // Climbs to the topmost ancestor, whose name is left out of the path and kept as the
    // vehicle's. For a piece C under B under root A, the path is "B/C" and the name "piece:A/B/C".
    for (const Transform* t = piece.transform().parent(); t; t = t->parent()) {
        vehicle = t;
        if (!t->parent()) break;
        path = t->sceneObject().name + "/" + path;
    }
    std::string vehicleName = vehicle ? vehicle->sceneObject().name : "";
    // A template name replaces the root object's name, so vehicles made from one template share
    // their pictures even if their objects are named differently.
    if (const NetworkedObject* net = piece.networkObject(); net && !net->templateName.empty()) vehicleName = net->templateName;
    const std::string name = "piece:" + vehicleName + "/" + path;
    if (!TextureLibrary::Has(name)) {
        auto picture = std::make_shared<Picture>(Draw(piece.GetComponent<MeshRenderer>()));
        TextureLibrary::Put(name, std::move(picture));
    }
    return name;
}
