// Fuzz target for the mesh loader: any bytes handed to it as a glTF binary give a mesh whose every index points at
// one of its vertices and whose values are all numbers, or an error; never a crash or a read past a buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/render/Mesh.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckMesh(const engine::Mesh& m) {
    Check(!m.indices.empty() && m.indices.size() % 3 == 0);
    for (uint32_t i : m.indices) Check(i < m.vertices.size());
    for (const engine::Vertex& v : m.vertices)
        for (float f : {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uv.x, v.uv.y})
            Check(std::isfinite(f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder that does not exist: a model naming files beside itself finds none.
    auto mesh = engine::Meshes::ModelFromGlb(data, size, "fuzz input", "/nonexistent-model-folder");
    if (mesh) {
        CheckMesh(*mesh.value());
        if (mesh.value()->lod) CheckMesh(*mesh.value()->lod);
    }
    return 0;
}
