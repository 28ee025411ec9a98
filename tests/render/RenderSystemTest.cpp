// The renderer's logic without a window: batching, culling, camera choice, virtual cameras, particles, meshes.
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Environment.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/ShownPicture.h"
#include "engine/render/TextMesh.h"
#include "engine/render/VirtualCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>


using namespace engine;

namespace {

// Gives each test a world with a windowless render system and one camera 2 m up at z = -10,
// looking along +Z. A test sets up objects, runs a frame and reads from lastFrame() what would
// have been drawn.
class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        auto r = RenderSystem::CreateHeadless();
        // The pointer is taken before the move below empties r. The world owns the system from
        // then on, and this only borrows it.
        render = r.get();
        world.AddSystem(std::move(r));
        cameraObj = &world.CreateObject("Camera");
        camera = cameraObj->AddComponent<Camera>();
        cameraObj->transform().SetPosition({0, 2, -10});
    }
    // Creates an object with one renderer and one material, and returns the renderer so that a
    // test can go on to change its colour, parts or state.
    MeshRenderer* Add(const char* mesh, Vector3 pos, std::string texture = "") {
        SceneObject& o = world.CreateObject(mesh);
        o.transform().SetPosition(pos);
        auto* r = o.AddComponent<MeshRenderer>();
        r->mesh = mesh;
        r->materials.resize(1);
        r->materials[0].mainTexture = std::move(texture);
        return r;
    }
    // Counts drawn objects over all batches. The loop is bounded by batchCount, the frame's own
    // count, and not by the size of the batches container.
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

TEST_F(Headless, RenderersSharingMeshAndTextureDrawInOneBatch) {
    // The boxes stand at x = -2, 0 and 2 and share one batch. The checkered box, the sphere and
    // the see-through box each need their own, which makes 4 batches for 3 + 1 + 1 + 1 = 6
    // instances.
    for (int i = 0; i < 3; ++i) Add("box", {float(i) * 2 - 2, 0, 0});
    Add("box", {0, 0, 3}, "checker");
    Add("sphere", {2, 1, 2});
    Add("box", {0, 2, 0})->materials[0].color.a = 0.5f;   // see-through: drawn after the opaque ones
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(render->lastFrame().batchCount, 4u);
    EXPECT_EQ(Instances(), 6u);
    size_t translucent = 0;
    for (size_t i = 0; i < render->lastFrame().batchCount; ++i) translucent += render->lastFrame().batches[i].translucent;
    EXPECT_EQ(translucent, 1u);
}

TEST_F(Headless, AMissingTextureDrawsThePlainColourAndIsReportedOnce) {
    Add("box", {0, 0, 0}, "no-such-texture");
    Add("box", {1, 0, 0}, "no-such-texture");
    // Two renderers over three frames give six chances to report the texture, yet one error is
    // expected. Both still share a batch, since neither has a texture.
    for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 60);
    ASSERT_EQ(render->lastFrame().batchCount, 1u);
    EXPECT_EQ(render->lastFrame().batches[0].texture, nullptr);
    EXPECT_EQ(Instances(), 2u);
    EXPECT_EQ(world.log().Count(LogLevel::Error), 1u);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "plain colour"));
}

TEST_F(Headless, GeneratedPartsDrawWhereTheirPoseSaysAndAMissingModelIsReportedWithWhereItWasSought) {
    MeshRenderer* wheel = Add("box", {0, 0, 5});
    // Once parts are set they are drawn in place of the renderer's own box, which is why one
    // instance is expected below and not two. The -1 marks a part that rides on no bone.
    wheel->parts = {MeshPart{"model:tyre_street_front", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1},
                    MeshPart{"model:no_such_piece", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1}};
    // Finds the tyre's batch by mesh name and sends the part's origin through the model matrix,
    // which gives its place in the world.
    auto tyreAt = [&]() -> Vector3 {
        for (size_t i = 0; i < render->lastFrame().batchCount; ++i) {
            const DrawBatch& b = render->lastFrame().batches[i];
            if (b.mesh && b.mesh->name.find("tyre_street_front") != std::string::npos && !b.instances.empty())
                return b.instances[0].model.MultiplyPoint({0, 0, 0});
        }
        // With no tyre drawn, a point this far away makes the distance checks fail instead of
        // passing on a zero vector.
        return {1e9f, 1e9f, 1e9f};
    };
    for (int i = 0; i < 3; ++i) world.RunFrame(1.0 / 60);
    EXPECT_EQ(Instances(), 1u) << "the tyre, not the missing piece";
    EXPECT_LT((tyreAt() - Vector3{0, 0, 5}).Magnitude(), 1e-4f);
    EXPECT_EQ(world.log().Count(LogLevel::Error), 1u) << "said once, not every frame";
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "no model no_such_piece.glb in")) << "names the folders searched";
    // A part moved or turned after it was first drawn is drawn where it is now.
    wheel->parts[0].position = {0.5f, 0, 0};
    // Turning a part about its own origin leaves that origin where it is, so only the half metre
    // along X shows in the expected position.
    wheel->parts[0].rotation = {0, 90, 0};
    world.RunFrame(1.0 / 60);
    EXPECT_LT((tyreAt() - Vector3{0.5f, 0, 5}).Magnitude(), 1e-4f);
}

TEST_F(Headless, HiddenDisabledAndOffScreenRenderersAreNotDrawn) {
    Add("box", {0, 0, 0});
    // One box is hidden by switching off its object and the next by switching off only its
    // renderer, as the two are separate switches.
    Add("box", {1, 0, 0})->sceneObject().SetActive(false);
    Add("box", {-1, 0, 0})->SetEnabled(false);
    Add("box", {0, 0, -30});                 // behind the camera
    Add("box", {500, 0, 5});                 // far to the side
    MeshRenderer* parts = Add("box", {0, 0, 5});
    parts->parts = {MeshPart{"box", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1}, MeshPart{"nonsense", {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, -1}};
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(Instances(), 2u) << "one box, and the one known part of the two-part renderer";
    EXPECT_TRUE(world.log().Contains("nonsense"));
}

TEST_F(Headless, SkinnedPartsRideOnTheirBones) {
    SceneObject& rider = world.CreateObject("Rider");
    SceneObject& arm = world.CreateObject("Arm", &rider.transform());
    arm.transform().SetLocalPosition({1, 2, 0});
    auto* skin = rider.AddComponent<SkinnedMeshRenderer>();
    skin->bones = {&arm.transform()};
    skin->parts = {MeshPart{"capsule", {0, 0.5f, 0}, {0, 0, 0}, {1, 1, 1}, 0}};
    skin->materials.resize(1);
    // A frame is drawn in the old pose first, so a bone matrix kept from that frame would show up
    // as a wrong position after the move.
    world.RunFrame(1.0 / 60);
    arm.transform().SetLocalPosition({-1, 3, 0});          // the bone moves; the part follows
    world.RunFrame(1.0 / 60);
    ASSERT_EQ(Instances(), 1u);
    const Matrix4& m = render->lastFrame().batches[0].instances[0].model;
    // Column 3 of the matrix holds the translation. The bone at (-1, 3, 0) plus the part's offset
    // of 0.5 up gives x = -1 and y = 3.5.
    EXPECT_NEAR(m.at(0, 3), -1, 1e-5f);
    EXPECT_NEAR(m.at(1, 3), 3.5f, 1e-5f);
}

TEST_F(Headless, EachRendererHasItsOwnMaterialInstances) {
    MeshRenderer* a = Add("box", {0, 0, 0});
    MeshRenderer* b = Add("box", {1, 0, 0});
    // Assigning the vector must copy the materials themselves. If both renderers shared them, the
    // emission set on one below would light the other too.
    b->materials = a->materials;
    a->material(0)->EnableKeyword("_EMISSION");
    a->material(0)->EnableKeyword("_EMISSION");
    a->material(0)->SetColor("_EmissionColor", Color{2, 1, 0, 1});
    EXPECT_EQ(a->material(0)->keywords.size(), 1u);
    EXPECT_FALSE(b->material(0)->IsKeywordEnabled("_EMISSION"));
    EXPECT_EQ(b->material(0)->emission(), Color::black());
    EXPECT_EQ(a->material(0)->emission(), (Color{2, 1, 0, 1}));
    // An unknown property name is refused with false, and an index past the one material gives
    // null, so callers have to check both.
    EXPECT_FALSE(a->material(0)->SetColor("_Nonsense", Color::red()));
    EXPECT_EQ(a->material(5), nullptr);
}

TEST_F(Headless, CurrentCameraIsTheDeepestThenTheLastSwitchedOn) {
    SceneObject& second = world.CreateObject("Second");
    Camera* c2 = second.AddComponent<Camera>();
    EXPECT_EQ(Camera::current(world), c2) << "same depth: the one switched on last";
    // Depth outranks the order of switching on: this camera came on first and still wins.
    camera->depth = 1;
    EXPECT_EQ(Camera::current(world), camera);
    cameraObj->SetActive(false);
    EXPECT_EQ(Camera::current(world), c2);
    second.SetActive(false);
    EXPECT_EQ(Camera::current(world), nullptr);
    // A frame can be built with no active camera at all; hasCamera is then false, and readers of
    // the frame have to look at it.
    world.RunFrame(1.0 / 60);
    EXPECT_FALSE(render->lastFrame().hasCamera);
}

TEST_F(Headless, BrainFollowsTheLiveVirtualCamera) {
    cameraObj->AddComponent<CameraBrain>();
    SceneObject& target = world.CreateObject("Bike");
    target.transform().SetPosition({10, 0, 20});
    target.transform().SetEulerAngles({0, 90, 0});   // heading +X

    SceneObject& followObj = world.CreateObject("Follow");
    auto* follow = followObj.AddComponent<VirtualCamera>();
    follow->Follow = &target.transform();
    follow->LookAt = &target.transform();
    // The offset is in the target's own frame. Heading +X, 6 m behind means x = 10 - 6 = 4, with
    // the height at 2 and z still 20.
    follow->followOffset = {0, 2, -6};
    // Without damping the camera reaches its place in a single frame, which the exact check after
    // one RunFrame depends on.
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
    // The angle now counts from the world's +Z and not from the bike's heading. On the middle
    // orbit, 3 m out, x = 0 puts the camera at z = 20 - 3 = 17, and x = 90 puts it at x = 10 - 3 =
    // 7.
    orbit->headingFollowsTarget = false;
    struct Case { float x, y; Vector3 expected; };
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
        // The rig aims 1 m above the target's position, at (10, 1, 20). A dot product above 0.999
        // allows an error of about 2.5 degrees.
        const Vector3 toTarget = (Vector3{10, 1, 20} - cameraObj->transform().position()).Normalized();
        EXPECT_GT(Vector3::Dot(cameraObj->transform().forward(), toTarget), 0.999f) << "looks at the target";
    }
    target.transform().SetPosition({0, 0, 0});
    world.Destroy(target);
    world.RunFrame(1.0 / 60);                         // a destroyed target is absent: no crash, pose kept
}

TEST_F(Headless, DrawDistanceAndSizeOnScreenChooseWhatIsDrawnAndWithWhichMesh) {
    // 60° view, 720 px high: a unit sphere (bounding radius 0.87 m) spans about 1080 px / distance.
    QualityLevel near = QualitySettings::Level(0), far = near;
    near.drawDistance = 30;
    far.drawDistance = 100;
    for (QualityLevel* q : {&near, &far}) {
        // Below 3 px a thing is not drawn, and below 40 px its coarse mesh is used. At 10 m the
        // sphere spans about 108 px, at 50 m about 22 px, and the 5 cm one at 20 m about 2.7 px.
        q->lodPixels = 3;
        q->lodSwitchPixels = 40;
    }
    // Levels 0 and 1 draw to 100 m and level 2 to 30 m; the level in each case below picks between
    // them.
    QualitySettings::SetLevels(world, {far, far, near});
    const auto sphere = Meshes::ByName("sphere");
    ASSERT_NE(sphere->lod, nullptr);
    EXPECT_LT(sphere->lod->indices.size(), sphere->indices.size() / 3);
    // A null mesh means that nothing may be drawn. Otherwise the batch must hold this very mesh
    // object, which tells the full sphere from its coarse one.
    struct Case { const char* what; Vector3 at; float scale; int level; const Mesh* drawn; };
    const Case cases[] = {
        {"near: the full mesh", {0, 2, 0}, 1, 0, sphere.get()},
        {"50 m: the coarse mesh", {0, 2, 40}, 1, 0, sphere->lod.get()},
        {"50 m, a level drawing 30 m: nothing", {0, 2, 40}, 1, 2, nullptr},
        {"105 m: beyond the draw distance", {0, 2, 95}, 1, 0, nullptr},
        {"a 20 m ball whose near side is within it", {0, 2, 95}, 20, 0, sphere.get()},
        {"5 cm at 20 m: under 3 px", {0, 2, 10}, 0.05f, 0, nullptr},
    };
    for (const Case& c : cases) {
        MeshRenderer* r = Add("sphere", c.at);
        r->transform().SetLocalScale({c.scale, c.scale, c.scale});
        QualitySettings::SetQualityLevel(world, c.level);
        world.RunFrame(1.0 / 60);
        const FrameData& f = render->lastFrame();
        EXPECT_EQ(f.batchCount, c.drawn ? 1u : 0u) << c.what;
        if (c.drawn && f.batchCount == 1) {
            EXPECT_EQ(f.batches[0].mesh, c.drawn) << c.what;
        }
        // Each sphere is switched off after its case, or it would be counted in the next one's
        // batches.
        r->sceneObject().SetActive(false);
    }
    // A level may thicken the fog so that what lies at its draw distance is 90 % fog: 1 − exp(−(30 m · k)²) = 0.9.
    near.fogAtDrawDistance = 0.9f;
    // The table holds copies made before the fog value was set, so it has to be handed over again.
    QualitySettings::SetLevels(world, {far, far, near});
    QualitySettings::SetQualityLevel(world, 2);
    world.RunFrame(1.0 / 60);
    // Solving the formula above for k gives the square root of ln 10, about 1.517, divided by 30
    // m: about 0.051.
    EXPECT_NEAR(render->lastFrame().fogDensity, std::sqrt(std::log(10.0f)) / 30, 1e-5f);
    QualitySettings::SetQualityLevel(world, 0);
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(render->lastFrame().fogDensity, Environment{}.fogDensity) << "a level without it keeps the scene's fog";
}

TEST_F(Headless, SeeThroughPiecesAreDrawnFarthestFirstFromEitherSide) {
    Add("box", {0, 0, 8});                                 // solid: its batch comes before every see-through one
    // Made near first, so the order of making them is the wrong one; two neighbours share mesh and colour.
    for (float z : {0.0f, 4.0f, 5.0f, 12.0f}) Add(z == 12.0f ? "sphere" : "box", {0, 0, z})->materials[0].color.a = 0.5f;
    // Returns the z of every see-through instance in drawing order, and checks on the way that no
    // solid batch comes after a see-through one.
    auto order = [&] {
        std::vector<float> zs;
        const FrameData& f = render->lastFrame();
        bool seenTranslucent = false;
        for (size_t i = 0; i < f.batchCount; ++i) {
            if (!f.batches[i].translucent) {
                EXPECT_FALSE(seenTranslucent) << "a solid batch after a see-through one";
                continue;
            }
            seenTranslucent = true;
            for (const DrawInstance& d : f.batches[i].instances) zs.push_back(d.model.at(2, 3));
        }
        return zs;
    };
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(order(), (std::vector<float>{12, 5, 4, 0}));
    // Sorted by distance, the boxes at 5, 4 and 0 follow one another and can merge. A sphere
    // between them would split the run, since merging must not change the order.
    EXPECT_EQ(render->lastFrame().batchCount, 3u) << "solid box, far sphere, then the three boxes in one run";
    cameraObj->transform().SetPosition({0, 2, 30});
    // From z = 30 the camera has to turn round to face the pieces. The one at 12 is now the
    // nearest, so the expected order is reversed.
    cameraObj->transform().SetEulerAngles({0, 180, 0});
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(order(), (std::vector<float>{0, 4, 5, 12}));
}

TEST_F(Headless, NamePlatesFadeOutBeforeTheirMaximumDistance) {
    SceneObject& rider = world.CreateObject("Rider");
    auto* plate = rider.AddComponent<TextMesh>();
    plate->text = "Zé";
    plate->maxDistance = 80;
    plate->fadeDistance = 20;
    struct Case { float z; float alpha; };   // the camera stands at z = -10, y = 2; alpha < 0: not drawn
    // The distance is z + 10, and the plate fades over the last 20 m before 80. At z = 60 that is
    // (80 - 70) / 20 = 0.5, at z = 65 it is 0.25, and z = 71 is 81 m away. At z = -20 the plate is
    // behind the camera.
    const Case cases[] = {{20, 1}, {50, 1}, {60, 0.5f}, {65, 0.25f}, {71, -1}, {-20, -1}};
    for (const Case& c : cases) {
        // The plate is level with the camera and straight ahead, so it must land in the middle of
        // a 1280 by 720 picture, at (640, 360).
        rider.transform().SetPosition({0, 2, c.z});
        world.RunFrame(1.0 / 60);
        const auto& texts = render->lastFrame().texts;
        if (c.alpha < 0) {
            EXPECT_TRUE(texts.empty()) << c.z;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << c.z;
        EXPECT_NEAR(texts[0].color.a, c.alpha, 1e-3f) << c.z;
        EXPECT_NEAR(texts[0].screen.x, 640, 0.5f);
        EXPECT_NEAR(texts[0].screen.y, 360, 0.5f);
        EXPECT_GT(texts[0].screen.z, -1);
        EXPECT_LT(texts[0].screen.z, 1);
    }
}

TEST_F(Headless, BrainBlendsBetweenVirtualCamerasAndCutsWhereAsked) {
    auto* brain = cameraObj->AddComponent<CameraBrain>();
    brain->defaultBlend = 0.5f;
    // These cameras follow and look at nothing, so the view comes from their own object's position
    // and yaw, which gives each blend known end points.
    auto vcam = [&](const char* name, float x, float yaw, float fov) {
        SceneObject& o = world.CreateObject(name);
        o.transform().SetPosition({x, 2, -10});
        o.transform().SetEulerAngles({0, yaw, 0});
        auto* v = o.AddComponent<VirtualCamera>();
        v->fieldOfView = fov;
        return v;
    };
    VirtualCamera* a = vcam("A", -4, -30, 40);
    world.RunFrame(0.1);
    EXPECT_NEAR(cameraObj->transform().position().x, -4, 1e-4f) << "the first live camera is a cut";
    VirtualCamera* b = vcam("B", 4, 30, 80);             // same priority, switched on last: goes live
    std::vector<float> xs;
    // Ten frames of 0.05 s are exactly the 0.5 s of the blend. Every step has to move on, so
    // neither a pause nor an overshoot passes.
    for (int i = 0; i < 10; ++i) {
        world.RunFrame(0.05);
        xs.push_back(cameraObj->transform().position().x);
    }
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]) << "frame " << i;
    // Frame 5 is halfway through the 0.5 s: the view lies between both, and eased, exactly in the middle.
    EXPECT_NEAR(xs[4], 0, 1e-3f);
    EXPECT_NEAR(cameraObj->transform().eulerAngles().y, 30, 1e-2f) << "done after 0.5 s";
    EXPECT_NEAR(camera->fieldOfView, 80, 1e-3f);
    EXPECT_FALSE(brain->isBlending());

    // A switch during a blend starts from the view on screen, without a jump.
    b->SetEnabled(false);                                  // back to A
    world.RunFrame(0.1);
    const float partWay = cameraObj->transform().position().x;
    b->SetEnabled(true);
    world.RunFrame(0.02);
    // The two cameras stand 8 m apart, so 0.3 m leaves room for the first small step of a new
    // blend but not for a jump to either end.
    EXPECT_LT(std::abs(cameraObj->transform().position().x - partWay), 0.3f);
    EXPECT_TRUE(brain->isBlending());

    // A camera with blendIn 0 is cut to; so is any camera when the brain comes back on.
    world.RunFrame(1);
    a->blendIn = 0;
    b->SetEnabled(false);
    world.RunFrame(0.02);
    EXPECT_NEAR(cameraObj->transform().position().x, -4, 1e-4f);
    a->blendIn = -1;
    // While the brain is off the live camera changes from A to B. When it comes back it must stand
    // at x = 4 in the first frame, not start a blend from the old view at -4.
    cameraObj->SetActive(false);
    b->SetEnabled(true);
    world.RunFrame(0.02);
    cameraObj->SetActive(true);
    world.RunFrame(0.02);
    EXPECT_NEAR(cameraObj->transform().position().x, 4, 1e-4f);
}

TEST_F(Headless, ParticlesPlayStopAndDie) {
    SceneObject& o = world.CreateObject("Sparks");
    auto* ps = o.AddComponent<ParticleSystem>();
    ps->rate = 100;
    ps->lifetime = 0.5f;
    // Time passes before Play to show that a new system does not start by itself.
    world.RunFor(0.2);
    EXPECT_FALSE(ps->isPlaying());
    ps->Play();
    world.RunFor(0.3);
    // At 100 a second, 0.3 s makes about 30 particles, and none has reached its 0.5 s lifetime.
    // The limit of 15 leaves room for how the frames fall.
    EXPECT_GT(ps->particleCount(), 15);
    EXPECT_GT(Instances(), 0u);
    ps->Stop();
    EXPECT_FALSE(ps->isEmitting());
    EXPECT_TRUE(ps->isPlaying()) << "living sparks finish their flight";
    // Longer than one lifetime, so even a particle born just before Stop is gone.
    world.RunFor(0.6);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->isPlaying());

    // Without looping, emission ends by itself after the 0.2 s duration, with no call to Stop.
    ps->looping = false;
    ps->duration = 0.2f;
    ps->Play();
    world.RunFor(0.3);
    EXPECT_FALSE(ps->isEmitting());
}

// Whether a new frame would look different from the picture on screen: a change shows at once, what no pixel
// would show keeps the picture, and slow drifts add up against the picture on screen, not the last frame.
TEST_F(Headless, ShownPictureTellsAVisibleChangeFromNone) {
    SceneObject* ground = &Add("box", {0, -0.5f, 0})->sceneObject();   // 400 m of street under a camera 2.5 m up
    ground->transform().SetLocalScale({400, 1, 400});
    MeshRenderer* bike = Add("box", {0, 0.5f, 0});
    TextMesh* plate = world.CreateObject("Plate").AddComponent<TextMesh>();
    plate->text = "Ana";
    plate->transform().SetPosition({0, 1.5f, 0});
    camera->transform().LookAt(Vector3{0, 0.5f, 0});
    // A quarter of a pixel is the movement that counts as visible. With a 60 degree view 720 px
    // high, a metre at 10 m spans about 62 px, so 2 cm is about 1.2 px and shows, while 0.01 mm is
    // far below the limit.
    const float px = 0.25f;
    struct Case {
        const char* what;
        std::function<void()> change;
        bool differs;
    };
    // The view is kept after LookAt has aimed the camera, so each case can start from exactly the
    // same one.
    const Vector3 eye = cameraObj->transform().position();
    const Quaternion look = cameraObj->transform().rotation();
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"the bike 0.01 mm aside (10 m away)", [&] { bike->transform().SetPosition({0.00001f, 0.5f, 0}); }, false},
        {"the bike 2 cm aside", [&] { bike->transform().SetPosition({0.02f, 0.5f, 0}); }, true},
        {"the bike turned 1 degree", [&] { bike->transform().SetEulerAngles({0, 1, 0}); }, true},
        {"the camera 0.05 mm up over the street", [&] { cameraObj->transform().SetPosition(eye + Vector3{0, 0.00005f, 0}); }, false},
        {"the camera 1 cm up", [&] { cameraObj->transform().SetPosition(eye + Vector3{0, 0.01f, 0}); }, true},
        {"the camera turned 0.2 degrees", [&] { cameraObj->transform().SetRotation(look * Quaternion::Euler({0, 0.2f, 0})); }, true},
        {"the field of view 1 degree wider", [&] { camera->fieldOfView += 1; }, true},
        {"the bike's colour one step redder", [&] { bike->materials[0].color.r -= 1.0f / 255; }, true},
        {"the bike's lamp lit", [&] { bike->materials[0].SetColor("_EmissionColor", Color{1, 0.6f, 0, 1}); bike->materials[0].EnableKeyword("_EMISSION"); }, true},
        {"the bike hidden", [&] { bike->SetEnabled(false); }, true},
        {"the plate's text", [&] { plate->text = "Bia"; }, true},
        {"the quality level", [&] { QualitySettings::SetQualityLevel(world, 2); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything a case may change is put back here, or one case's change would still be in
        // the picture remembered for the next. A new case that changes something else needs its
        // own reset.
        bike->SetEnabled(true);
        bike->transform().SetPosition({0, 0.5f, 0});
        bike->transform().SetRotation(Quaternion::Identity());
        bike->materials[0] = Material{};
        cameraObj->transform().SetPosition(eye);
        cameraObj->transform().SetRotation(look);
        camera->fieldOfView = 60;
        plate->text = "Ana";
        QualitySettings::SetQualityLevel(world, 0);
        // The frame is built directly and not through RunFrame, so the change under test is all
        // that differs between the two builds.
        render->BuildFrame();
        ShownPicture shown;
        EXPECT_TRUE(shown.Differs(render->lastFrame(), 1280, 720, 7, px)) << "nothing remembered yet";
        shown.Remember(render->lastFrame(), 1280, 720, 7);
        c.change();
        render->BuildFrame();
        EXPECT_EQ(shown.Differs(render->lastFrame(), 1280, 720, 7, px), c.differs);
        // The screen's size and the overlay count as well.
        EXPECT_TRUE(shown.Differs(render->lastFrame(), 1280, 720, 8, px));
        EXPECT_TRUE(shown.Differs(render->lastFrame(), 640, 360, 7, px));
    }

    // A drift too slow to show from one frame to the next shows once it adds up against the picture on screen.
    bike->transform().SetPosition({0, 0.5f, 0});
    render->BuildFrame();
    ShownPicture shown;
    // The picture is remembered once, before the loop. Remembering it again inside would compare
    // each frame with the one before, and the drift would never show.
    shown.Remember(render->lastFrame(), 1280, 720, 7);
    int frames = 0;
    for (; frames < 1000; ++frames) {
        // Each step is 0.2 mm, about 0.012 px, so some 20 steps add up to the quarter pixel. The
        // limits of 1 and 100 below leave wide room around that.
        bike->transform().SetPosition({0.0002f * float(frames + 1), 0.5f, 0});
        render->BuildFrame();
        if (shown.Differs(render->lastFrame(), 1280, 720, 7, px)) break;
    }
    EXPECT_GT(frames, 1);
    EXPECT_LT(frames, 100);
}

TEST(Quality, LevelsClampAndDiffer) {
    World world;
    // Levels run from 0, the highest quality, to 2, the lowest. Numbers outside are brought to the
    // nearer end and not refused.
    QualitySettings::SetQualityLevel(world, 7);
    EXPECT_EQ(QualitySettings::GetQualityLevel(world), 2);
    QualitySettings::SetQualityLevel(world, -1);
    EXPECT_EQ(QualitySettings::GetQualityLevel(world), 0);
    const QualityLevel high = QualitySettings::Level(0), mid = QualitySettings::Level(1), low = QualitySettings::Level(2);
    EXPECT_GT(high.shadowResolution, mid.shadowResolution);
    EXPECT_GT(mid.shadowResolution, low.shadowResolution);
    EXPECT_GT(high.renderScale, low.renderScale);
    EXPECT_GT(high.msaaSamples, mid.msaaSamples);
    EXPECT_EQ(low.msaaSamples, 0);
    EXPECT_GT(high.drawDistance, mid.drawDistance);
    EXPECT_GT(mid.drawDistance, low.drawDistance);

    // A table from the content: values out of range are brought into range, missing levels stay built in.
    QualityLevel odd = high;
    // Each of the three values is out of range in its own way: 5 comes down to 1, 99 samples to
    // 16, and -3 m up to 1.
    odd.renderScale = 5;
    odd.msaaSamples = 99;
    odd.drawDistance = -3;
    QualitySettings::SetLevels(world, {odd});
    // Level with a world reads that world's table, while Level with only a number reads the
    // built-in one. The table here has a single entry, so level 2 below must match the built-in
    // low level.
    const QualityLevel got = QualitySettings::Level(world, 0);
    EXPECT_EQ(got.renderScale, 1.0f);
    EXPECT_EQ(got.msaaSamples, 16);
    EXPECT_EQ(got.drawDistance, 1.0f);
    EXPECT_EQ(QualitySettings::Level(world, 2).drawDistance, low.drawDistance);
}

TEST(Meshes, NamesResolveAndTrianglesFaceOutwards) {
    EXPECT_EQ(Meshes::ByName("box"), Meshes::ByName("box"));
    EXPECT_NE(Meshes::ByName("torus:0.2"), nullptr);
    // A torus needs a complete number in range after the colon: nothing, 0.9, letters and a number
    // with a trailing letter are all refused with null.
    for (const char* bad : {"", "teapot", "torus:", "torus:0.9", "torus:abc", "torus:0.2x"}) EXPECT_EQ(Meshes::ByName(bad), nullptr) << bad;
    // Convex shapes around the origin: every triangle's winding normal points away from the centre.
    for (const char* name : {"box", "sphere", "cylinder", "capsule"}) {
        const auto mesh = Meshes::ByName(name);
        ASSERT_NE(mesh, nullptr);
        int inward = 0;
        for (size_t i = 0; i < mesh->indices.size(); i += 3) {
            const Vector3 a = mesh->vertices[mesh->indices[i]].position, b = mesh->vertices[mesh->indices[i + 1]].position,
                          c = mesh->vertices[mesh->indices[i + 2]].position;
            // The cross product of two edges is the normal that follows from the order of the
            // corners, independent of the normals stored in the vertices.
            const Vector3 n = Vector3::Cross(b - a, c - a);
            if (n.SqrMagnitude() < 1e-12f) continue;  // degenerate pole triangles
            // The average of the corners also serves as the direction out from the origin. That
            // only holds for convex shapes around the origin, so the ramp, whose base lies at y =
            // 0, is left out of this loop.
            if (Vector3::Dot(n, (a + b + c) / 3) < 0) ++inward;
        }
        EXPECT_EQ(inward, 0) << name;
    }
    const auto ramp = Meshes::ByName("ramp");
    EXPECT_FLOAT_EQ(ramp->boundsMin.y, 0);
    EXPECT_FLOAT_EQ(ramp->boundsMax.y, 1);
}

}  // namespace
