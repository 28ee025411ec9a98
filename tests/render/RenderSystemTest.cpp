// The renderer's logic without a window: batching, culling, camera choice, virtual cameras, particles, meshes.
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/VirtualCamera.h"

#include <gtest/gtest.h>


using namespace engine;

namespace {

// Gives each test a fresh world with a windowless render system and one camera at z = -10, so
// boxes near the origin lie in front of it. The world owns the render system; render, cameraObj
// and camera are borrowed and must not be used after world goes away.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = RenderSystem::CreateHeadless();
        // Taken before the move on the next line: once the world owns the system, r is empty and
        // r.get() would give null.
        render = r.get();
        world.AddSystem(std::move(r));
        cameraObj = &world.CreateObject("Camera");
        camera = cameraObj->AddComponent<Camera>();
        cameraObj->transform().SetPosition({0, 2, -10});
    }
    // Returns the live renderer so a test can still change its material, parts or enabled state
    // before the first frame draws it. There is one material slot, so index 0 is the valid one.
    MeshRenderer* Add(const char* mesh, Vector3 pos, std::string texture = "") {
        SceneObject& o = world.CreateObject(mesh);
        o.transform().SetPosition(pos);
        auto* r = o.AddComponent<MeshRenderer>();
        r->mesh = mesh;
        r->materials.resize(1);
        r->materials[0].mainTexture = std::move(texture);
        return r;
    }
    // Sums instances over the first batchCount entries of batches. That count, not the container's
    // own size, says what belongs to the last frame.
    size_t Instances() const {
        size_t n = 0;
        for (size_t i = 0; i < render->lastFrame().batchCount; ++i) n += render->lastFrame().batches[i].instances.size();
        return n;
    }
    World world;
    RenderSystem* render = nullptr;
    SceneObject* cameraObj = nullptr;
    Camera* camera = nullptr;
};

// Six objects in four batches: the three plain boxes share one, while the textured box, the sphere
// and the half-transparent box each need their own. That is 3 + 1 + 1 + 1 = 6 instances.
TEST_F(Headless, RenderersSharingMeshAndTextureDrawInOneBatch) {
    for (int i = 0; i < 3; ++i) Add("box", {float(i) * 2 - 2, 0, 0});
    Add("box", {0, 0, 3}, "checker");
    Add("sphere", {2, 1, 2});
    Add("box", {0, 2, 0})->materials[0].color.a = 0.5f;   // see-through: drawn after the opaque ones
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(render->lastFrame().batchCount, 4u);
    EXPECT_EQ(Instances(), 6u);
    size_t translucent = 0;
    // The flag adds 1 per see-through batch, so the sum counts batches and not the objects inside
    // them.
    for (size_t i = 0; i < render->lastFrame().batchCount; ++i) translucent += render->lastFrame().batches[i].translucent;
    EXPECT_EQ(translucent, 1u);
}

// Two renderers use the missing name in three frames, six uses in all, yet one error is logged.
// Both fall back to a null texture, so they still share a batch and neither box disappears.
TEST_F(Headless, AMissingTextureDrawsThePlainColourAndIsReportedOnce) {
    Add("box", {0, 0, 0}, "no-such-texture");
    Add("box", {1, 0, 0}, "no-such-texture");
    for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 60);
    ASSERT_EQ(render->lastFrame().batchCount, 1u);
    EXPECT_EQ(render->lastFrame().batches[0].texture, nullptr);
    EXPECT_EQ(Instances(), 2u);
    EXPECT_EQ(world.log().Count(LogLevel::Error), 1u);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "plain colour"));
}

TEST_F(Headless, HiddenDisabledAndOffScreenRenderersAreNotDrawn) {
    Add("box", {0, 0, 0});
    // Two separate ways to hide a box: this one switches off the whole object, the next one just
    // the renderer component.
    Add("box", {1, 0, 0})->sceneObject().SetActive(false);
    Add("box", {-1, 0, 0})->SetEnabled(false);
    Add("box", {0, 0, -30});                 // behind the camera
    Add("box", {500, 0, 5});                 // far to the side
    MeshRenderer* parts = Add("box", {0, 0, 5});
    // Parts are drawn in place of the renderer's own mesh. Were the "box" set by Add drawn as
    // well, the count below would be 3, not 2. The last field is the bone index, -1 where no bone
    // carries the part.
    parts->parts = {MeshPart{"box", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1}, MeshPart{"nonsense", {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1}};
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(Instances(), 2u) << "one box, and the one known part of the two-part renderer";
    // An unknown mesh name costs that one part, not the whole renderer, and the name turns up in
    // the log.
    EXPECT_TRUE(world.log().Contains("nonsense"));
}

// A part's model matrix is its bone's pose times the part's own offset. With the bone at (-1, 3,
// 0) and an offset of 0.5 up, the part must end at x = -1, y = 3.5. A matrix kept from the first
// frame would give 1 and 2.5, which is why a frame runs before the bone moves.
TEST_F(Headless, SkinnedPartsRideOnTheirBones) {
    SceneObject& rider = world.CreateObject("Rider");
    SceneObject& arm = world.CreateObject("Arm", &rider.transform());
    arm.transform().SetLocalPosition({1, 2, 0});
    auto* skin = rider.AddComponent<SkinnedMeshRenderer>();
    skin->bones = {&arm.transform()};
    skin->parts = {MeshPart{"capsule", {0, 0.5f, 0}, {0, 0, 0}, {1, 1, 1}, 0}};
    skin->materials.resize(1);
    world.RunFrame(1.0 / 60);
    arm.transform().SetLocalPosition({-1, 3, 0});          // the bone moves; the part follows
    world.RunFrame(1.0 / 60);
    ASSERT_EQ(Instances(), 1u);
    // Column 3 of the matrix holds the translation, with x in row 0 and y in row 1.
    const Matrix4& m = render->lastFrame().batches[0].instances[0].model;
    EXPECT_NEAR(m.at(0, 3), -1, 1e-5f);
    EXPECT_NEAR(m.at(1, 3), 3.5f, 1e-5f);
}

TEST_F(Headless, EachRendererHasItsOwnMaterialInstances) {
    MeshRenderer* a = Add("box", {0, 0, 0});
    MeshRenderer* b = Add("box", {1, 0, 0});
    // Copies the values before a is changed. From here on, edits made through a->material(0) must
    // not show up in b.
    b->materials = a->materials;
    a->material(0)->EnableKeyword("_EMISSION");
    // Enabled twice on purpose: a repeated keyword must not be stored a second time, so the size
    // checked below stays 1.
    a->material(0)->EnableKeyword("_EMISSION");
    a->material(0)->SetColor("_EmissionColor", Color{2, 1, 0, 1});
    EXPECT_EQ(a->material(0)->keywords.size(), 1u);
    EXPECT_FALSE(b->material(0)->IsKeywordEnabled("_EMISSION"));
    EXPECT_EQ(b->material(0)->emission(), Color::black());
    EXPECT_EQ(a->material(0)->emission(), (Color{2, 1, 0, 1}));
    // An unknown property name is refused through the return value, and a slot index past the end
    // gives null, so callers can test for both.
    EXPECT_FALSE(a->material(0)->SetColor("_Nonsense", Color::red()));
    EXPECT_EQ(a->material(5), nullptr);
}

// Greater depth wins, and at equal depth the camera switched on last. Switching a camera's object
// off takes it out of the choice, so the answer goes c2, camera, c2 and finally null.
TEST_F(Headless, CurrentCameraIsTheDeepestThenTheLastSwitchedOn) {
    SceneObject& second = world.CreateObject("Second");
    Camera* c2 = second.AddComponent<Camera>();
    EXPECT_EQ(Camera::current(world), c2) << "same depth: the one switched on last";
    camera->depth = 1;
    EXPECT_EQ(Camera::current(world), camera);
    cameraObj->SetActive(false);
    EXPECT_EQ(Camera::current(world), c2);
    second.SetActive(false);
    EXPECT_EQ(Camera::current(world), nullptr);
    // A frame without a camera must still run; it reports the lack through hasCamera.
    world.RunFrame(1.0 / 60);
    EXPECT_FALSE(render->lastFrame().hasCamera);
}

// The brain copies position, aim and field of view from the live virtual camera to the real one.
// The test checks the follow camera first, then switches it off so that the orbit rig becomes
// live.
TEST_F(Headless, BrainFollowsTheLiveVirtualCamera) {
    cameraObj->AddComponent<CameraBrain>();
    SceneObject& target = world.CreateObject("Bike");
    target.transform().SetPosition({10, 0, 20});
    target.transform().SetEulerAngles({0, 90, 0});   // heading +X

    SceneObject& followObj = world.CreateObject("Follow");
    auto* follow = followObj.AddComponent<VirtualCamera>();
    follow->Follow = &target.transform();
    follow->LookAt = &target.transform();
    follow->followOffset = {0, 2, -6};
    // No damping, so the camera must reach its goal within the single frame that runs before the
    // check. The offset (0, 2, -6) turned by 90 degrees becomes (-6, 2, 0), and from the target at
    // (10, 0, 20) that gives (4, 2, 20).
    follow->damping = 0;
    follow->fieldOfView = 70;

    SceneObject& orbitObj = world.CreateObject("Orbit");
    auto* orbit = orbitObj.AddComponent<OrbitRig>();
    orbit->Follow = &target.transform();
    orbit->LookAt = &target.transform();
    orbit->priority = 5;                              // lower than the follow camera
    world.RunFrame(1.0 / 60);
    EXPECT_NEAR(Vector3::Distance(cameraObj->transform().position(), {4, 2, 20}), 0, 1e-3f) << "6 m behind a bike heading +X";
    EXPECT_EQ(camera->fieldOfView, 70);

    followObj.SetActive(false);                       // the orbit rig takes over
    // Makes xAxisValue a world heading. The target still faces +X, and adding its 90 degrees would
    // shift the expected positions below.
    orbit->headingFollowsTarget = false;
    struct Case { float x, y; Vector3 expected; };
    // yAxisValue runs from the bottom orbit at 0 through the middle at 0.5 to the top at 1.
    // Measured from the target, the middle orbit has height 2.5 and radius 3, the top 4.5 and
    // 1.75, the bottom 0.4 and 1.3.
    const Case cases[] = {
        {0, 0.5f, {10, 2.5f, 17}},       // middle orbit behind (world heading 0)
        {90, 0.5f, {7, 2.5f, 20}},       // a quarter turn round: to the target's left (-X)
        {0, 1, {10, 4.5f, 18.25f}},      // top orbit
        {0, 0, {10, 0.4f, 18.7f}},       // bottom orbit
    };
    for (const Case& c : cases) {
        orbit->xAxisValue = c.x;
        orbit->yAxisValue = c.y;
        world.RunFrame(1.0 / 60);
        EXPECT_NEAR(Vector3::Distance(cameraObj->transform().position(), c.expected), 0, 1e-3f) << c.x << " " << c.y;
        // The aim point is 1 m above the target's position. A dot product over 0.999 allows an
        // error of about 2.5 degrees.
        const Vector3 toTarget = (Vector3{10, 1, 20} - cameraObj->transform().position()).Normalized();
        EXPECT_GT(Vector3::Dot(cameraObj->transform().forward(), toTarget), 0.999f) << "looks at the target";
    }
    target.transform().SetPosition({0, 0, 0});
    world.Destroy(target);
    world.RunFrame(1.0 / 60);                         // a destroyed target is absent: no crash, pose kept
}

TEST_F(Headless, ParticlesPlayStopAndDie) {
    SceneObject& o = world.CreateObject("Sparks");
    auto* ps = o.AddComponent<ParticleSystem>();
    ps->rate = 100;
    ps->lifetime = 0.5f;
    world.RunFor(0.2);
    // Adding the component does not start it; sparks need an explicit Play.
    EXPECT_FALSE(ps->isPlaying());
    ps->Play();
    world.RunFor(0.3);
    // At 100 per second, 0.3 s gives about 30 sparks, and none has reached its 0.5 s lifetime yet.
    // The bound of 15 leaves room for timing.
    EXPECT_GT(ps->particleCount(), 15);
    EXPECT_GT(Instances(), 0u);
    ps->Stop();
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_TRUE(ps->isPlaying()) << "living sparks finish their flight";
    // Longer than the 0.5 s lifetime, so even a spark born just before Stop is gone.
    world.RunFor(0.6);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());

    ps->looping = false;
    ps->duration = 0.2f;
    ps->Play();
    // Runs past the 0.2 s duration, so emission ends without a call to Stop. Sparks may still be
    // flying then, so isPlaying is not checked.
    world.RunFor(0.3);
    EXPECT_FALSE(ps->isEmitting());
}

// Valid levels are 0 to 2, with 0 the finest. Values outside are pulled to the nearest end: 7
// becomes 2 and -1 becomes 0.
TEST(Quality, LevelsClampAndDiffer) {
    World world;
    QualitySettings::SetQualityLevel(world, 7);
    EXPECT_EQ(QualitySettings::GetQualityLevel(world), 2);
    QualitySettings::SetQualityLevel(world, -1);
    EXPECT_EQ(QualitySettings::GetQualityLevel(world), 0);
    const QualityLevel high = QualitySettings::Level(0), mid = QualitySettings::Level(1), low = QualitySettings::Level(2);
    EXPECT_GT(high.shadowResolution, mid.shadowResolution);
    EXPECT_GT(mid.shadowResolution, low.shadowResolution);
    EXPECT_GT(high.renderScale, low.renderScale);
}

TEST(Meshes, NamesResolveAndTrianglesFaceOutwards) {
    EXPECT_EQ(Meshes::ByName("box"), Meshes::ByName("box"));
    EXPECT_NE(Meshes::ByName("torus:0.2"), nullptr);
    // The torus takes a number after the colon. A missing number, one out of range such as 0.9,
    // plain letters and trailing characters after a valid number must all give null.
    for (const char* bad : {"", "teapot", "torus:", "torus:0.9", "torus:abc", "torus:0.2x"}) EXPECT_EQ(Meshes::ByName(bad), nullptr) << bad;
    // Convex shapes around the origin: every triangle's winding normal points away from the centre.
    for (const char* name : {"box", "sphere", "cylinder", "capsule"}) {
        const auto mesh = Meshes::ByName(name);
        ASSERT_NE(mesh, nullptr);
        int inward = 0;
        for (size_t i = 0; i < mesh->indices.size(); i += 3) {
            const Vector3 a = mesh->vertices[mesh->indices[i]].position, b = mesh->vertices[mesh->indices[i + 1]].position,
                          c = mesh->vertices[mesh->indices[i + 2]].position;
            // The cross product follows the order of the corners, so swapping two of them flips
            // it. On a convex shape around the origin an outward normal agrees with the triangle's
            // centre: a face at x = 1 with normal +X gives a positive dot product.
            const Vector3 n = Vector3::Cross(b - a, c - a);
            // A triangle without area has no usable direction, so its sign would be rounding
            // noise.
            if (n.SqrMagnitude() < 1e-12f) continue;  // degenerate pole triangles
            if (Vector3::Dot(n, (a + b + c) / 3) < 0) ++inward;
        }
        EXPECT_EQ(inward, 0) << name;
    }
    // Kept out of the winding loop, which needs shapes centred on the origin; the ramp stands on y
    // = 0 and reaches y = 1.
    const auto ramp = Meshes::ByName("ramp");
    EXPECT_FLOAT_EQ(ramp->boundsMin.y, 0);
    EXPECT_FLOAT_EQ(ramp->boundsMax.y, 1);
}

}  // namespace
