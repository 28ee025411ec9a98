#include "engine/render/Mesh.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace engine {

namespace {
std::atomic<uint64_t> nextMeshId{1};
constexpr float Pi = 3.14159265358979f;

Vector3 Cross3(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot3(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Mul(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

uint32_t Push(Mesh& m, Vector3 p, Vector3 n, Vector2 uv) {
    m.vertices.push_back(Vertex{p, n, uv});
    return uint32_t(m.vertices.size() - 1);
}

// A flat quad of four corners in order around its edge, all with the same normal.
void FlatQuad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
    const uint32_t i0 = Push(m, a, n, {0, 0}), i1 = Push(m, b, n, {1, 0}), i2 = Push(m, c, n, {1, 1}),
                   i3 = Push(m, d, n, {0, 1});
    m.AddTriangle(i0, i1, i2);
    m.AddTriangle(i0, i2, i3);
}

// A grid of (segments + 1) × (rings + 1) vertices from a surface function; wraps around in u.
template <class F>
void Surface(Mesh& m, int segments, int rings, F f) {
    const uint32_t base = uint32_t(m.vertices.size());
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            Vector3 p, n;
            f(float(s) / segments, float(r) / rings, p, n);
            Push(m, p, n, {float(s) / segments, float(r) / rings});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = base + r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            m.AddTriangle(a, b, d);
            m.AddTriangle(a, d, c);
        }
}

std::shared_ptr<Mesh> Finish(std::shared_ptr<Mesh> m, std::string name) {
    m->name = std::move(name);
    m->RecalculateBounds();
    return m;
}
}  // namespace

Mesh::Mesh() : id_(nextMeshId++) {}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = Vector3{0, 0, 0};
        return;
    }
    boundsMin = boundsMax = vertices[0].position;
    for (const Vertex& v : vertices) {
        boundsMin = {std::min(boundsMin.x, v.position.x), std::min(boundsMin.y, v.position.y), std::min(boundsMin.z, v.position.z)};
        boundsMax = {std::max(boundsMax.x, v.position.x), std::max(boundsMax.y, v.position.y), std::max(boundsMax.z, v.position.z)};
    }
}

void Mesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
    const Vertex &va = vertices[a], &vb = vertices[b], &vc = vertices[c];
    const Vector3 face = Cross3(Sub(vb.position, va.position), Sub(vc.position, va.position));
    const Vector3 normal = Add(Add(va.normal, vb.normal), vc.normal);
    if (Dot3(face, normal) < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

namespace Meshes {

std::shared_ptr<const Mesh> Box() {
    auto m = std::make_shared<Mesh>();
    const float h = 0.5f;
    FlatQuad(*m, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}, {0, 0, 1});
    FlatQuad(*m, {h, -h, -h}, {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {0, 0, -1});
    FlatQuad(*m, {h, -h, h}, {h, -h, -h}, {h, h, -h}, {h, h, h}, {1, 0, 0});
    FlatQuad(*m, {-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-1, 0, 0});
    FlatQuad(*m, {-h, h, h}, {h, h, h}, {h, h, -h}, {-h, h, -h}, {0, 1, 0});
    FlatQuad(*m, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, {0, -1, 0});
    return Finish(m, "box");
}

std::shared_ptr<const Mesh> Plane() {
    auto m = std::make_shared<Mesh>();
    FlatQuad(*m, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}, {0, 1, 0});
    return Finish(m, "plane");
}

std::shared_ptr<const Mesh> Quad() {
    auto m = std::make_shared<Mesh>();
    FlatQuad(*m, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0, 0, -1});
    return Finish(m, "quad");
}

std::shared_ptr<const Mesh> Cylinder(int segments) {
    auto m = std::make_shared<Mesh>();
    Surface(*m, segments, 1, [](float u, float v, Vector3& p, Vector3& n) {
        const float a = u * 2 * Pi;
        n = {std::cos(a), 0, std::sin(a)};
        p = {0.5f * n.x, v - 0.5f, 0.5f * n.z};
    });
    for (float y : {-0.5f, 0.5f}) {
        const Vector3 n{0, y > 0 ? 1.0f : -1.0f, 0};
        const uint32_t centre = Push(*m, {0, y, 0}, n, {0.5f, 0.5f});
        for (int s = 0; s < segments; ++s) {
            const float a0 = float(s) / segments * 2 * Pi, a1 = float(s + 1) / segments * 2 * Pi;
            const uint32_t i0 = Push(*m, {0.5f * std::cos(a0), y, 0.5f * std::sin(a0)}, n, {0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)});
            const uint32_t i1 = Push(*m, {0.5f * std::cos(a1), y, 0.5f * std::sin(a1)}, n, {0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1)});
            m->AddTriangle(centre, i0, i1);
        }
    }
    return Finish(m, "cylinder");
}

std::shared_ptr<const Mesh> Sphere(int segments, int rings) {
    auto m = std::make_shared<Mesh>();
    Surface(*m, segments, rings, [](float u, float v, Vector3& p, Vector3& n) {
        const float a = u * 2 * Pi, b = (v - 0.5f) * Pi;
        n = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
        p = Mul(n, 0.5f);
    });
    return Finish(m, "sphere");
}

std::shared_ptr<const Mesh> Capsule(int segments, int rings) {
    auto m = std::make_shared<Mesh>();
    // Two hemispheres joined by a cylinder: rings cover the lower cap, the cylinder band, then the upper cap.
    Surface(*m, segments, 2 * rings + 1, [rings](float u, float v, Vector3& p, Vector3& n) {
        const float a = u * 2 * Pi;
        const int total = 2 * rings + 1;
        const float r = v * total;
        float b, y;
        if (r <= rings) { b = (r / rings - 1) * Pi / 2; y = -0.5f; }
        else if (r >= rings + 1) { b = (r - rings - 1) / rings * Pi / 2; y = 0.5f; }
        else { b = 0; y = r - rings - 0.5f; }
        n = {std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a)};
        p = {0.5f * n.x, y + 0.5f * n.y, 0.5f * n.z};
    });
    return Finish(m, "capsule");
}

std::shared_ptr<const Mesh> Torus(float tube, int segments, int sides) {
    auto m = std::make_shared<Mesh>();
    Surface(*m, segments, sides, [tube](float u, float v, Vector3& p, Vector3& n) {
        const float a = u * 2 * Pi, b = v * 2 * Pi;
        const Vector3 ring{0, std::cos(a), std::sin(a)};
        n = Add(Mul(ring, std::cos(b)), Vector3{std::sin(b), 0, 0});
        p = Add(Mul(ring, 0.5f), Mul(n, tube));
    });
    return Finish(m, "torus:" + std::to_string(tube));
}

std::shared_ptr<const Mesh> Ramp() {
    auto m = std::make_shared<Mesh>();
    const float h = 0.5f;
    const Vector3 slope = Vector3{0, 1, -1};
    const float len = std::sqrt(2.0f);
    FlatQuad(*m, {-h, 0, -h}, {h, 0, -h}, {h, 1, h}, {-h, 1, h}, Mul(slope, 1 / len));
    FlatQuad(*m, {-h, 0, h}, {h, 0, h}, {h, 1, h}, {-h, 1, h}, {0, 0, 1});
    FlatQuad(*m, {-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}, {0, -1, 0});
    for (float x : {-h, h}) {
        const Vector3 n{x > 0 ? 1.0f : -1.0f, 0, 0};
        const uint32_t a = Push(*m, {x, 0, -h}, n, {0, 0}), b = Push(*m, {x, 0, h}, n, {1, 0}),
                       c = Push(*m, {x, 1, h}, n, {1, 1});
        m->AddTriangle(a, b, c);
    }
    return Finish(m, "ramp");
}

std::shared_ptr<const Mesh> ByName(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Mesh>, std::less<>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const Mesh> mesh;
    if (name == "box" || name == "cube") mesh = Box();
    else if (name == "plane") mesh = Plane();
    else if (name == "quad") mesh = Quad();
    else if (name == "cylinder") mesh = Cylinder();
    else if (name == "sphere") mesh = Sphere();
    else if (name == "capsule") mesh = Capsule();
    else if (name == "ramp") mesh = Ramp();
    else if (name == "torus") mesh = Torus();
    else if (name.starts_with("torus:")) {
        float tube = 0;
        const auto digits = name.substr(6);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), tube);
        if (ec != std::errc() || end != digits.data() + digits.size() || tube <= 0 || tube >= 0.5f) return nullptr;
        mesh = Torus(tube);
    }
    if (!mesh) return nullptr;
    // Round shapes get a coarser copy for when they are small on screen (the mesh is not shared yet).
    std::shared_ptr<const Mesh> coarse;
    if (name == "cylinder") coarse = Cylinder(10);
    else if (name == "sphere") coarse = Sphere(10, 7);
    else if (name == "capsule") coarse = Capsule(10, 4);
    else if (name.starts_with("torus")) coarse = Torus(mesh->boundsMax.y - 0.5f, 14, 6);  // tube = outer radius − 0.5
    if (coarse) std::const_pointer_cast<Mesh>(mesh)->lod = coarse;
    cache.emplace(std::string(name), mesh);
    return mesh;
}

}  // namespace Meshes
}  // namespace engine
