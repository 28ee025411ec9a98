// Generated meshes as the renderer reads them: glTF binaries from the content search path, each with a coarse
// level, and files that are broken in the ways a bad build or a hand edit leaves them refused with a reason.
#include <gtest/gtest.h>

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/render/ContentDirs.h"
#include "engine/render/Mesh.h"
#include "engine/render/TextureLibrary.h"

using namespace engine;

namespace {

// A temporary content folder that RL_CONTENT_DIR points at while the test runs.
struct ContentDir {
    std::filesystem::path root;
    ContentDir() {
        root = std::filesystem::temp_directory_path() / ("rl_model_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "models");
        std::filesystem::create_directories(root / "textures");
        setenv("RL_CONTENT_DIR", root.c_str(), 1);
    }
    ~ContentDir() {
        unsetenv("RL_CONTENT_DIR");
        std::filesystem::remove_all(root);
    }
};

// A one-triangle glTF binary with the given indices, written to path.
void WriteTriangle(const std::filesystem::path& path, std::vector<uint32_t> indices, bool secondMesh = false) {
    tinygltf::Model m;
    const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    tinygltf::Buffer b;
    b.data.resize(sizeof pos + indices.size() * 4);
    std::memcpy(b.data.data(), pos, sizeof pos);
    std::memcpy(b.data.data() + sizeof pos, indices.data(), indices.size() * 4);
    m.buffers.push_back(b);
    tinygltf::BufferView pv, iv;
    pv.buffer = iv.buffer = 0;
    pv.byteLength = sizeof pos;
    iv.byteOffset = sizeof pos;
    iv.byteLength = indices.size() * 4;
    m.bufferViews = {pv, iv};
    tinygltf::Accessor pa, ia;
    pa.bufferView = 0;
    pa.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    pa.type = TINYGLTF_TYPE_VEC3;
    pa.count = 3;
    pa.minValues = {0, 0, 0};
    pa.maxValues = {1, 1, 0};
    ia.bufferView = 1;
    ia.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    ia.type = TINYGLTF_TYPE_SCALAR;
    ia.count = indices.size();
    m.accessors = {pa, ia};
    tinygltf::Primitive p;
    p.attributes["POSITION"] = 0;
    p.indices = 1;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);
    if (secondMesh) m.meshes.push_back(mesh);
    m.asset.version = "2.0";
    tinygltf::TinyGLTF w;
    ASSERT_TRUE(w.WriteGltfSceneToFile(&m, path.string(), false, true, false, true));
}

}  // namespace

TEST(Models, AGeneratedTyreLoadsWithSmoothNormalsAndACoarserLevel) {
    auto tyre = Meshes::Find("model:tyre_street_rear");
    ASSERT_TRUE(tyre.ok()) << tyre.error;
    const Mesh& m = *tyre.value();
    ASSERT_NE(m.lod, nullptr);
    EXPECT_LT(m.lod->indices.size() * 3, m.indices.size()) << "the coarse level should have well under a third";
    // Round about the axle (X), as wide as the tyre, and every normal of unit length.
    EXPECT_NEAR(m.boundsMax.y, 0.32f, 0.005f);
    EXPECT_NEAR(-m.boundsMin.z, 0.32f, 0.005f);
    EXPECT_NEAR(m.boundsMax.x - m.boundsMin.x, 0.15f, 0.01f);
    for (const Vertex& v : m.vertices) ASSERT_NEAR(v.normal.Magnitude(), 1.0f, 1e-3f);
    // Smooth: a faceted mesh gives every triangle's corners its face's normal; a round one gives them different
    // normals, turning a little from corner to corner, never a box edge's worth.
    size_t flat = 0;
    float worst = 1;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vector3 a = m.vertices[m.indices[i]].normal, b = m.vertices[m.indices[i + 1]].normal,
                      c = m.vertices[m.indices[i + 2]].normal;
        if ((a - b).Magnitude() < 1e-4f && (a - c).Magnitude() < 1e-4f) ++flat;
        worst = std::min({worst, Vector3::Dot(a, b), Vector3::Dot(a, c)});
    }
    EXPECT_LT(flat, m.indices.size() / 3 / 20) << "most triangles should shade across their corners";
    EXPECT_GT(worst, 0.5f) << "neighbouring normals should not jump like a box's faces";
    EXPECT_EQ(Meshes::ByName("model:tyre_street_rear").get(), tyre.value().get()) << "one shared copy per name";
}

TEST(Models, BadNamesAndBrokenFilesAreRefusedWithAReason) {
    ContentDir dir;
    WriteTriangle(dir.root / "models" / "good_triangle.glb", {0, 1, 2}, true);
    WriteTriangle(dir.root / "models" / "index_past_end.glb", {0, 1, 7});
    WriteTriangle(dir.root / "models" / "two_indices.glb", {0, 1});
    {
        std::ofstream(dir.root / "models" / "not_gltf.glb") << "this is not a model";
        // A real file cut short, as an interrupted copy leaves it.
        std::ifstream in(dir.root / "models" / "good_triangle.glb", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir.root / "models" / "cut_short.glb", std::ios::binary) << bytes.substr(0, bytes.size() - 20);
    }
    auto good = Meshes::Find("model:good_triangle");
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.value()->indices.size(), 3u);
    EXPECT_NE(good.value()->lod, nullptr);

    const struct {
        const char* name;
        const char* reason;  // a part of the error text
    } cases[] = {
        {"model:no_such_model", "no model no_such_model.glb in"},
        {"model:../textures/x", "may hold only"},
        {"model:Upper", "may hold only"},
        {"model:", "may hold only"},
        {"model:index_past_end", "an index points past the vertices"},
        {"model:two_indices", "not a multiple of three"},
        {"model:not_gltf", "cannot read model"},
        {"model:cut_short", "cannot read model"},
    };
    for (const auto& c : cases) {
        auto r = Meshes::Find(c.name);
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(Meshes::ByName(c.name), nullptr) << c.name;
    }
}

TEST(ContentSearch, TheOverrideFolderComesFirstThenTheBuildsGeneratedContent) {
    {
        ContentDir dir;
        const auto dirs = ContentSearchDirs("textures");
        ASSERT_GE(dirs.size(), 3u);
        EXPECT_EQ(dirs[0], dir.root / "textures");
        // A file the override folder has is found there, before the generated one of the same name.
        std::ofstream(dir.root / "textures" / "tread.png") << "x";
        EXPECT_EQ(FindContentFile("textures", "tread.png"), dir.root / "textures" / "tread.png");
    }
    // Without the override, the generated textures come from the build's content folder, not the source tree.
    const auto tread = FindContentFile("textures", "tread.png");
    ASSERT_FALSE(tread.empty()) << "the build generates tread.png";
    EXPECT_EQ(tread.parent_path(), ContentSearchDirs("textures")[0]);
    EXPECT_TRUE(TextureLibrary::Get("tread.png").ok());
    auto missing = TextureLibrary::Get("no_such_texture.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find("cannot find texture"), std::string::npos) << missing.error;
}
