#pragma once
#include "engine/core/Math.h"
#include "engine/core/Result.h"

#include <filesystem>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One vertex: position and normal in the mesh's own space (metres), texture coordinates.
struct Vertex {
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
};

// Triangle geometry. Meshes are immutable once shared; the renderer uploads each one once, keyed by id().
class Mesh {
public:
    std::string name;                ///< what the mesh was made from, e.g. "torus:0.2"
    std::vector<Vertex> vertices;    ///< vertex data
    std::vector<uint32_t> indices;   ///< three per triangle, wound so the triangle faces along its normals
    Vector3 boundsMin{0, 0, 0};      ///< axis-aligned bounds in mesh space (m)
    Vector3 boundsMax{0, 0, 0};
    std::shared_ptr<const Mesh> lod;  ///< a coarser copy drawn instead while this one is small on screen (none = always this)

    Mesh();
    /// A process-unique number; the GPU copy of the mesh is cached by it.
    uint64_t id() const { return id_; }
    /// Recomputes boundsMin/boundsMax from the vertices.
    void RecalculateBounds();
    /// Appends a triangle, swapping two corners if needed so that it faces the way its vertex normals point.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

private:
    uint64_t id_;
};

// The procedural meshes the content builds its world and vehicles from. All are centred on the origin and
// about one metre across, to be sized by the transform's scale.
namespace Meshes {
/// Cube with side 1.
std::shared_ptr<const Mesh> Box();
/// Flat square of side 1 on the XZ plane facing up; texture coordinates span 0..1.
std::shared_ptr<const Mesh> Plane();
/// Upright cylinder (axis Y), radius 0.5, height 1.
std::shared_ptr<const Mesh> Cylinder(int segments = 24);
/// Sphere of radius 0.5.
std::shared_ptr<const Mesh> Sphere(int segments = 24, int rings = 16);
/// Upright capsule (axis Y), radius 0.5, total height 2.
std::shared_ptr<const Mesh> Capsule(int segments = 20, int rings = 8);
/// Ring around the X axis (a tyre on an axle along X): tube centre at radius 0.5, tube radius `tube`.
std::shared_ptr<const Mesh> Torus(float tube = 0.15f, int segments = 32, int sides = 12);
/// Wedge on a 1 × 1 footprint: height 0 at z = −0.5 rising to height 1 at z = +0.5 (base at y = 0).
std::shared_ptr<const Mesh> Ramp();
/// Square of side 1 on the XY plane facing −Z (towards a camera looking down +Z).
std::shared_ptr<const Mesh> Quad();
/// A mesh by content name: "box", "plane", "cylinder", "sphere", "capsule", "torus" or "torus:TUBE", "ramp", "quad",
/// or "model:NAME" for a generated mesh (models/NAME.glb in the content search path, see ContentSearchDirs; NAME
/// of a-z, 0-9 and _). Returns null for an unknown name or a model that does not load. The same name gives the same
/// shared mesh; the round ones and the models carry a coarser `lod` for the distance.
std::shared_ptr<const Mesh> ByName(std::string_view name);
/// As ByName, with the reason when there is no mesh (an unknown name, a missing or broken model file).
Result<std::shared_ptr<const Mesh>> Find(std::string_view name);
/// Reads a glTF binary: its first mesh, with its second (when there is one) as the coarse `lod`. Every primitive
/// of a mesh is merged into one; positions, normals and texture coordinates are read, anything else is ignored.
/// An error names the file and what is wrong with it.
Result<std::shared_ptr<const Mesh>> LoadModel(const std::filesystem::path& path);
/// As LoadModel, from a glTF binary already in memory: `name` is what an error calls it, and the files a model
/// may name beside itself are looked for in `folder`.
Result<std::shared_ptr<const Mesh>> ModelFromGlb(const unsigned char* data, size_t size, const std::string& name,
                                                 const std::string& folder);
}  // namespace Meshes

}  // namespace engine
