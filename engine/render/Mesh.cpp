/*
 * Builds triangle meshes in code or reads them from glTF binaries, and hands them out by name.
 * Find is the centre: it looks in a mutex-guarded cache, then either loads a model file or calls
 * one of the shape builders, attaches a coarser lod to round shapes, and stores the result. The
 * builders push vertices first and then indices through AddTriangle, which needs the normals to
 * settle the winding, and Finish computes the bounds last. The glTF path checks accessors against
 * their buffers and keeps the file's own winding.
 */
#include "engine/render/Mesh.h"

#include "engine/render/ContentDirs.h"

#include <tiny_gltf.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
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
    // The corners are not shared with neighbouring faces, because each face needs its own normal
    // for a hard edge; a box therefore has 6 × 4 = 24 vertices.
    const uint32_t i0 = Push(m, a, n, {0, 0}), i1 = Push(m, b, n, {1, 0}), i2 = Push(m, c, n, {1, 1}),
                   i3 = Push(m, d, n, {0, 1});
    m.AddTriangle(i0, i1, i2);
    m.AddTriangle(i0, i2, i3);
}

// A grid of (segments + 1) × (rings + 1) vertices from a surface function; wraps around in u.
template <class F>
void Surface(Mesh& m, int segments, int rings, F f) {
    const uint32_t base = uint32_t(m.vertices.size());
    // The last column repeats the first one's positions with u = 1 instead of 0; sharing those
    // vertices would squeeze the whole texture backwards into the final strip. Both counts must be
    // at least 1, as they are divisors.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            Vector3 p, n;
            f(float(s) / segments, float(r) / rings, p, n);
            Push(m, p, n, {float(s) / segments, float(r) / rings});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // Corners of one cell: a and b on row r, c and d on the next. With 24 segments a row
            // holds 25 vertices, so with base 0 the cell r = 1, s = 2 has a = 27, b = 28, c = 52,
            // d = 53.
            const uint32_t a = base + r * (segments + 1) + s, b = a + 1, c = a + segments + 1, d = c + 1;
            m.AddTriangle(a, b, d);
            m.AddTriangle(a, d, c);
        }
}

// Run last by the builders: the bounds come from the finished vertices, and Find later reads a
// torus's bounds to size its coarse copy.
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

// The cross product of two edges gives the side the triangle faces, and its dot product with the
// summed vertex normals is negative when the two disagree. The vertices must already be pushed, as
// the indices are not checked. A triangle with no area gives 0 and keeps its order.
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
    // The caps get vertices of their own, as their normals point along Y while the side's point
    // outwards. With 24 segments that is 50 side vertices plus 2 × (1 + 48) for the caps, 148 in
    // all.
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
        // b is the latitude, from -90° at v = 0 to 90° at v = 1. At each pole a whole row of
        // vertices falls on practically one point.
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
        // Turns v back into a row number. With rings = 8 there are 17 steps: rows 0 to 8 sweep the
        // lower cap from b = -90° to 0, and rows 9 to 17 the upper one from 0 to 90°.
        const float r = v * total;
        float b, y;
        // The branches agree at their borders: with rings = 8, r = 8 gives b = 0 and y = -0.5
        // either way, and r = 9 gives b = 0 and y = 0.5. A row that rounding pushes slightly past
        // a border therefore still lands in place.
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
        // a goes around the wheel in the YZ plane and b around the tube. The first vertex (a = b =
        // 0) lies at y = 0.5 + tube, the largest y of the mesh, from which Find recovers the tube
        // radius.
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
        // The same corner order serves both sides. At x = 0.5 the edges give a face of (-1, 0, 0)
        // against the normal (1, 0, 0), so AddTriangle swaps; at x = -0.5 they agree and the order
        // stays.
        m->AddTriangle(a, b, c);
    }
    return Finish(m, "ramp");
}

namespace {
// Reads `components` floats per element of a float accessor, checking that it lies inside its buffer.
Result<std::vector<float>> ReadFloats(const tinygltf::Model& m, int index, int type, int components, const char* what) {
    if (index < 0 || size_t(index) >= m.accessors.size()) return Error(std::string("no ") + what);
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    if (a.type != type || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.sparse.isSparse)
        return Error(std::string(what) + " is not a plain float vector");
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size()) return Error(std::string(what) + " has no data");
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) return Error(std::string(what) + " has no buffer");
    const size_t element = size_t(components) * 4, stride = v.byteStride ? v.byteStride : element;
    if (stride < element) return Error(std::string(what) + " has a stride shorter than its elements");
    const size_t size = m.buffers[size_t(v.buffer)].data.size();
    // Subtractions stand in for sums, as offset + length could wrap around for huge values from
    // the file; the order of the && terms makes sure that byteOffset is within size before it is
    // subtracted.
    const bool viewFits = v.byteOffset <= size && v.byteLength <= size - v.byteOffset && a.byteOffset <= v.byteLength;
    const size_t room = viewFits ? v.byteLength - a.byteOffset : 0;  // bytes from the first element to the view's end
    // The last element needs only its own bytes, not a full stride. With element 12, stride 32 and
    // room 76, (76 - 12) / 32 = 2 allows a.count - 1 = 2, so three elements fit although 3 × 32 =
    // 96 is more than 76.
    if (!viewFits || (a.count > 0 && (element > room || (a.count - 1) > (room - element) / stride)))
        return Error(std::string(what) + " reaches past its buffer");
    const size_t begin = v.byteOffset + a.byteOffset;
    std::vector<float> out(a.count * size_t(components));
    const unsigned char* base = m.buffers[size_t(v.buffer)].data.data() + begin;
    for (size_t i = 0; i < a.count; ++i) std::memcpy(&out[i * size_t(components)], base + i * stride, element);
    for (float f : out)
        if (!std::isfinite(f)) return Error(std::string(what) + " holds a value that is not a number");
    return out;
}

Result<std::vector<uint32_t>> ReadIndices(const tinygltf::Model& m, int index, size_t vertexCount) {
    std::vector<uint32_t> out;
    if (index < 0) {  // not indexed: every three vertices make a triangle
        for (size_t i = 0; i < vertexCount; ++i) out.push_back(uint32_t(i));
        return out;
    }
    if (size_t(index) >= m.accessors.size()) return Error("no index data");
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    size_t width = 0;
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) width = 1;
    else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) width = 2;
    else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) width = 4;
    if (!width || a.type != TINYGLTF_TYPE_SCALAR || a.sparse.isSparse) return Error("indices are not unsigned integers");
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size()) return Error("indices have no data");
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size()) return Error("indices have no buffer");
    const size_t size = m.buffers[size_t(v.buffer)].data.size();
    // Indices are read as tightly packed, so width alone sets how many fit: 12 bytes of 2-byte
    // indices allow 6. byteLength is compared with size first, so that size - v.byteLength cannot
    // wrap.
    if (v.byteLength > size || v.byteOffset > size - v.byteLength || a.byteOffset > v.byteLength ||
        a.count > (v.byteLength - a.byteOffset) / width)
        return Error("indices reach past their buffer");
    const unsigned char* base = m.buffers[size_t(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
    out.resize(a.count);
    for (size_t i = 0; i < a.count; ++i) {
        uint32_t value = 0;
        if (width == 1) value = base[i];
        else if (width == 2) { uint16_t s; std::memcpy(&s, base + 2 * i, 2); value = s; }
        else std::memcpy(&value, base + 4 * i, 4);
        // Checked against this primitive's own vertices, before the caller adds its offset; later,
        // an index too large could land in another primitive's vertices unnoticed.
        if (value >= vertexCount) return Error("an index points past the vertices");
        out[i] = value;
    }
    return out;
}

Result<std::shared_ptr<Mesh>> MeshFromGltf(const tinygltf::Model& model, const tinygltf::Mesh& source) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = source.name;
    for (const tinygltf::Primitive& p : source.primitives) {
        // -1 is tinygltf's value for an unset mode, which glTF defines as triangles.
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) return Error("a primitive is not a triangle list");
        auto find = [&](const char* key) { auto it = p.attributes.find(key); return it == p.attributes.end() ? -1 : it->second; };
        auto pos = ReadFloats(model, find("POSITION"), TINYGLTF_TYPE_VEC3, 3, "POSITION");
        if (!pos) return Error(pos.error);
        const size_t count = pos.value().size() / 3;
        std::vector<float> normals, uvs;
        if (find("NORMAL") >= 0) {
            auto n = ReadFloats(model, find("NORMAL"), TINYGLTF_TYPE_VEC3, 3, "NORMAL");
            if (!n) return Error(n.error);
            normals = std::move(n.value());
            if (normals.size() != count * 3) return Error("NORMAL and POSITION differ in length");
        }
        if (find("TEXCOORD_0") >= 0) {
            auto t = ReadFloats(model, find("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, 2, "TEXCOORD_0");
            if (!t) return Error(t.error);
            uvs = std::move(t.value());
            if (uvs.size() != count * 2) return Error("TEXCOORD_0 and POSITION differ in length");
        }
        auto idx = ReadIndices(model, p.indices, count);
        if (!idx) return Error(idx.error);
        if (idx.value().size() % 3) return Error("the index count is not a multiple of three");
        if (mesh->vertices.size() + count > std::numeric_limits<uint32_t>::max()) return Error("too many vertices");
        const uint32_t base = uint32_t(mesh->vertices.size());
        for (size_t i = 0; i < count; ++i) {
            Vertex v;
            v.position = {pos.value()[3 * i], pos.value()[3 * i + 1], pos.value()[3 * i + 2]};
            // Without normals the vertices all point up; none are worked out from the triangles.
            v.normal = normals.empty() ? Vector3{0, 1, 0} : Vector3{normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]};
            v.uv = uvs.empty() ? Vector2{0, 0} : Vector2{uvs[2 * i], uvs[2 * i + 1]};
            mesh->vertices.push_back(v);
        }
        mesh->indices.reserve(mesh->indices.size() + idx.value().size());
        // Shifts indices past earlier primitives: if the first brought 24 vertices, index 5 of the
        // second becomes 29. The triangles do not go through AddTriangle, so the file's winding
        // stays, whatever its normals say.
        for (uint32_t i : idx.value()) mesh->indices.push_back(base + i);
    }
    if (mesh->indices.empty()) return Error("the mesh has no triangles");
    mesh->RecalculateBounds();
    return mesh;
}

// The name becomes part of a file path, so separators, dots and capitals are kept out and it
// cannot point to another folder. A length of 64 passes, 65 does not.
bool ValidModelName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}
}  // namespace

Result<std::shared_ptr<const Mesh>> LoadModel(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("cannot read model " + path.string() + ": cannot be opened");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error("cannot read model " + path.string() + ": read failed");
    return ModelFromGlb(bytes.data(), bytes.size(), path.string(), path.parent_path().string());
}

Result<std::shared_ptr<const Mesh>> ModelFromGlb(const unsigned char* data, size_t size, const std::string& name,
                                                 const std::string& folder) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    // The parser takes the length as unsigned int; the size test comes first so that a larger
    // value is refused rather than cut short by the cast.
    if (size > std::numeric_limits<unsigned int>::max() ||
        !loader.LoadBinaryFromMemory(&model, &err, &warn, data, static_cast<unsigned int>(size), folder))
        return Error("cannot read model " + name + ": " + (err.empty() ? "not a glTF binary" : err));
    if (model.meshes.empty()) return Error("model " + name + " holds no mesh");
    auto detailed = MeshFromGltf(model, model.meshes[0]);
    if (!detailed) return Error("model " + name + ": " + detailed.error);
    if (model.meshes.size() > 1) {
        auto coarse = MeshFromGltf(model, model.meshes[1]);
        if (!coarse) return Error("model " + name + ": coarse level: " + coarse.error);
        detailed.value()->lod = coarse.value();
    }
    return std::shared_ptr<const Mesh>(detailed.value());
}

Result<std::shared_ptr<const Mesh>> Find(std::string_view name) {
    static std::mutex mutex;
    // std::less<> lets find take the string_view without building a string. Nothing here erases
    // entries, so a model file added or replaced after its name was asked for has no effect until
    // the program restarts.
    static std::map<std::string, Result<std::shared_ptr<const Mesh>>, std::less<>> cache;
    // Held while loading too, so two threads asking for one name get one mesh, the second waiting
    // for the first. std::mutex is not recursive, so nothing called below may come back to Find.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const Mesh> mesh;
    if (name.starts_with("model:")) {
        // A model that fails to load is remembered as failed, so a renderer that names it does not retry every frame.
        const std::string_view model = name.substr(6);
        // Starts as the bad-name error, which stays unless ValidModelName accepts the name:
        // "model:tree_1" leaves "tree_1" and looks for tree_1.glb.
        Result<std::shared_ptr<const Mesh>> loaded = Error("model name \"" + std::string(model) + "\" may hold only a-z, 0-9 and _");
        if (ValidModelName(model)) {
            const auto path = FindContentFile("models", std::string(model) + ".glb");
            if (path.empty()) {
                std::string searched;
                for (const auto& dir : ContentSearchDirs("models")) searched += (searched.empty() ? "" : ", ") + dir.string();
                loaded = Error("no model " + std::string(model) + ".glb in " + searched);
            } else {
                loaded = LoadModel(path);
                if (loaded) std::const_pointer_cast<Mesh>(loaded.value())->name = std::string(name);
            }
        }
        return cache.emplace(std::string(name), loaded).first->second;
    }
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
        // The number must use up all the characters, so "0.2x" fails. At 0.5 the tube would close
        // the hole.
        if (ec != std::errc() || end != digits.data() + digits.size() || tube <= 0 || tube >= 0.5f)
            return Error("\"" + std::string(name) + "\" needs a tube radius between 0 and 0.5");
        mesh = Torus(tube);
    }
    if (!mesh) return Error("unknown mesh \"" + std::string(name) + "\"");
    // Round shapes get a coarser copy for when they are small on screen (the mesh is not shared yet).
    std::shared_ptr<const Mesh> coarse;
    if (name == "cylinder") coarse = Cylinder(10);
    else if (name == "sphere") coarse = Sphere(10, 7);
    else if (name == "capsule") coarse = Capsule(10, 4);
    else if (name.starts_with("torus")) coarse = Torus(mesh->boundsMax.y - 0.5f, 14, 6);  // tube = outer radius − 0.5
    // Must come before the mesh is cached: from then on other callers share it, and it may not
    // change.
    if (coarse) std::const_pointer_cast<Mesh>(mesh)->lod = coarse;
    // Reached only with a mesh; an unknown name or a refused tube size returned above uncached,
    // unlike a failed model.
    cache.emplace(std::string(name), mesh);
    return mesh;
}

std::shared_ptr<const Mesh> ByName(std::string_view name) {
    auto found = Find(name);
    return found ? found.value() : nullptr;
}

}  // namespace Meshes
}  // namespace engine
