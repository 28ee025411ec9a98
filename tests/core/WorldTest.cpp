/*
 * Runs small scenes through the engine's World and checks the exact order of component hooks,
 * object lifetime, lookups, transforms and which World is current. Recorder components and the
 * PhaseRecorder system append to one shared list of strings, so component hooks and system phases
 * interleave in the order they ran. A test sets up a World, runs frames with a chosen time step,
 * then drains the list and compares it with a literal sequence. Because the list outlives a test,
 * those that fill it clear it at the start or the end.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/core/WorldLocal.h"

using namespace engine;

namespace {

// Shared by the recorders of whatever Worlds exist at the time, so entries from two Worlds would
// mix here. Leftovers from one test would break the first comparison of the next.
std::vector<std::string> events;

// Records every hook it receives as "name:Hook".
class Recorder : public Component {
public:
    // Optional callbacks that let a test act from inside a hook. Each runs after its hook has been
    // noted, so anything the callback triggers, such as another object's Disable, lands in the
    // list after the hook that caused it.
    std::function<void(Recorder&)> onFrame, onStart, onPhysicsStep;
    void OnCreate() override { Note("Create"); }
    void OnEnable() override { Note("Enable"); }
    void OnDisable() override { Note("Disable"); }
    void OnStart() override { Note("Start"); if (onStart) onStart(*this); }
    void OnPhysicsStep() override { Note("Step"); if (onPhysicsStep) onPhysicsStep(*this); }
    void OnFrame() override { Note("Frame"); if (onFrame) onFrame(*this); }
    void OnAfterAnimation() override { Note("After"); }
    void OnDestroy() override { Note("Destroy"); }
    void OnFocus(bool f) override { Note(f ? "Focus" : "Blur"); }
    // The object's name is read when the hook runs, which is why objects in a test need distinct
    // names for the expected lists to be unambiguous.
    void Note(const char* hook) { events.push_back(sceneObject().name + ":" + hook); }
};

// Notes the frame phases a subsystem sees, between the components' hooks.
class PhaseRecorder : public WorldSystem {
public:
    // System phases are noted without an object name, so "simulate" or "render" cannot be confused
    // with a component entry such as "a:Step".
    void OnNetworkReceive() override { events.push_back("net-receive"); }
    void OnPhysicsStep(float) override { events.push_back("simulate"); }
    void AfterPhysicsStep() override { events.push_back("contacts"); }
    void OnInput() override { events.push_back("input"); }
    void OnAnimate(float) override { events.push_back("animate"); }
    void OnNetworkSend(float) override { events.push_back("net-send"); }
    void OnRender() override { events.push_back("render"); }
    void OnEndOfFrame() override { events.push_back("end"); }
};

// Overrides no hook and so leaves no trace in the event list. It serves as a second component type
// for lookups and for checking what survives a destroy.
class Other : public Component {};

// Fixed options for the Worlds here: no log echo, and a constant seed so that runs do not differ
// by seed.
WorldOptions Quiet() {
    WorldOptions o;
    o.logEcho = false;
    o.seed = 7;
    return o;
}

// Returns the entries since the last call and empties the list, so consecutive expectations each
// see just their own stretch. A bare call discards setup noise.
std::vector<std::string> Take() {
    auto e = events;
    events.clear();
    return e;
}

using V = std::vector<std::string>;

}  // namespace

// Create and Enable arrive during AddComponent, before a frame has run. Start waits for the first
// frame, where it comes after network receive and before the first physics step.
TEST(FrameOrder, HooksRunInTheFrameOrderWithStartBeforeTheFirstStep) {
    events.clear();
    World w(Quiet());
    w.AddSystem(std::make_unique<PhaseRecorder>());
    auto& a = w.CreateObject("a");
    a.AddComponent<Recorder>();
    EXPECT_EQ(Take(), (V{"a:Create", "a:Enable"}));

    w.RunFrame(0.045);  // two fixed steps of 0.02 s, 0.005 s carried over
    EXPECT_EQ(Take(), (V{"net-receive", "a:Start", "a:Step", "simulate", "contacts", "a:Step", "simulate", "contacts",
                         "input", "a:Frame", "animate", "a:After", "net-send", "render", "end"}));
    w.RunFrame(0.015);  // 0.005 + 0.015 = one more step
    EXPECT_EQ(Take(), (V{"net-receive", "a:Step", "simulate", "contacts", "input", "a:Frame", "animate", "a:After",
                         "net-send", "render", "end"}));

    w.Destroy(a);
    w.Destroy(a);  // twice is harmless
    // At 0.001 s too little time has built up for a physics step, so no Step or simulate entry
    // appears. The destroyed object still gets Frame and After; its Disable and Destroy come after
    // render and just before the systems' end of frame, and once only despite the two calls.
    w.RunFrame(0.001);
    EXPECT_EQ(Take(), (V{"net-receive", "input", "a:Frame", "animate", "a:After", "net-send", "render", "a:Disable",
                         "a:Destroy", "end"}));
}

TEST(FrameOrder, PhysicsStepsFollowAccumulatedScaledTime) {
    // The expected count is the whole number of 0.02 s steps in the scaled time. 60 frames of 1/60
    // s make 1 s, hence 50 steps; a 2 s frame is cut to about 0.333 s, which holds 16 full steps.
    struct Case { float timeScale; double frameDt; int frames; int steps; };
    const Case cases[] = {
        {1.0f, 0.01, 10, 5},     // a step every other frame
        {1.0f, 1.0 / 60, 60, 50},
        {0.5f, 0.04, 10, 10},    // half speed: one step per frame
        {0.0f, 0.04, 10, 0},     // stopped
        {1.0f, 2.0, 1, 16},      // a long frame is capped at a third of a second
    };
    for (const Case& c : cases) {
        // A fresh World for each case starts the clock and the carried-over time at zero, so one
        // case cannot lend a partial step to the next.
        World w(Quiet());
        int steps = 0;
        auto* r = w.CreateObject("r").AddComponent<Recorder>();
        r->onPhysicsStep = [&](Recorder& self) {
            ++steps;
            // Inside a step the clocks read the step: its length and its moment.
            EXPECT_FLOAT_EQ(self.world().time().deltaTime, 0.02f);
            // The counter was raised just above, so the first step must read 0.02 and not 0: a
            // step's time is the moment at its end.
            EXPECT_NEAR(self.world().time().time, steps * 0.02f, 1e-4f);
        };
        w.time().timeScale = c.timeScale;
        w.RunFrames(c.frames, c.frameDt);
        EXPECT_EQ(steps, c.steps) << "scale " << c.timeScale << " dt " << c.frameDt;
    }
    // The recorder also noted its hooks during these runs. They are not compared here, so they are
    // dropped before another test looks.
    events.clear();
}

TEST(FrameOrder, ObjectsCreatedInsideAHookStartBeforeTheirFirstFrameNotDuringTheCurrentOne) {
    events.clear();
    World w(Quiet());
    auto* spawner = w.CreateObject("spawner").AddComponent<Recorder>();
    int spawned = 0;
    // The counter limits the spawning to the first frame; otherwise each later frame would add
    // another child and the second expected list would not hold.
    spawner->onFrame = [&](Recorder& self) {
        if (spawned++ == 0) self.world().CreateObject("child").AddComponent<Recorder>();
    };
    // The child gets Create and Enable at once, in the middle of the spawner's Frame, but neither
    // Frame nor After in that same frame. The set of components to call is therefore not extended
    // by objects born during the frame.
    w.RunFrame(0.01);  // no physics step this frame
    EXPECT_EQ(Take(), (V{"spawner:Create", "spawner:Enable", "spawner:Start", "spawner:Frame", "child:Create",
                         "child:Enable", "spawner:After"}));
    w.RunFrame(0.01);  // one step: the new one starts before it
    EXPECT_EQ(Take(), (V{"child:Start", "spawner:Step", "child:Step", "spawner:Frame", "child:Frame", "spawner:After",
                         "child:After"}));
}

TEST(FrameOrder, ObjectDeactivatedInsideAHookMissesTheRestOfTheFrameAndResumesLater) {
    events.clear();
    World w(Quiet());
    auto* first = w.CreateObject("first").AddComponent<Recorder>();
    auto& second = w.CreateObject("second");
    second.AddComponent<Recorder>();
    w.RunFrame(0.001);
    Take();
    // This depends on "first" being created before "second": its Frame hook runs earlier, so the
    // deactivation takes effect before the other object's turn.
    first->onFrame = [&](Recorder&) { second.SetActive(false); };
    // Disable is delivered inside the SetActive call, not at the end of the frame. From then on
    // "second" is skipped, so both its Frame and its After are missing.
    w.RunFrame(0.001);
    EXPECT_EQ(Take(), (V{"first:Frame", "second:Disable", "first:After"}));
    EXPECT_FALSE(second.GetComponent<Recorder>()->isActiveAndEnabled());
    first->onFrame = nullptr;
    // Enable is noted right here, before the frame begins, which is why it leads the list below.
    second.SetActive(true);
    w.RunFrame(0.001);
    // Start ran already: re-activation only enables.
    EXPECT_EQ(Take(), (V{"second:Enable", "first:Frame", "second:Frame", "first:After", "second:After"}));
}

TEST(Lifecycle, StartRunsOnceAndWaitsUntilTheComponentIsFirstEnabled) {
    events.clear();
    World w(Quiet());
    auto& o = w.CreateObject("o");
    // Deactivated before the component is added, so that even Create is held back.
    o.SetActive(false);
    auto* r = o.AddComponent<Recorder>();
    EXPECT_TRUE(Take().empty());  // an inactive object's components sleep until it wakes
    // Disabling the component while its object sleeps separates the two conditions: waking the
    // object then delivers Create alone, and Enable and Start wait for the component's own switch.
    r->SetEnabled(false);
    o.SetActive(true);
    EXPECT_EQ(Take(), (V{"o:Create"}));
    w.RunFrame(0.001);
    EXPECT_TRUE(Take().empty());
    r->SetEnabled(true);
    w.RunFrame(0.001);
    EXPECT_EQ(Take(), (V{"o:Enable", "o:Start", "o:Frame", "o:After"}));
    // Toggling without a frame in between still delivers both hooks immediately, in call order.
    // Start is absent from the next list because it has already run once.
    r->SetEnabled(false);
    r->SetEnabled(true);
    w.RunFrame(0.001);
    EXPECT_EQ(Take(), (V{"o:Disable", "o:Enable", "o:Frame", "o:After"}));
}

TEST(Lifecycle, ChildrenFollowTheirParentsActivity) {
    events.clear();
    World w(Quiet());
    auto& parent = w.CreateObject("p");
    auto& child = w.CreateObject("c", &parent.transform());
    // Drops the child's Create and Enable so that the next list shows the parent's effect alone.
    child.AddComponent<Recorder>();
    Take();
    parent.SetActive(false);
    // The child's own flag stays true while the inherited state turns false. Keeping the two apart
    // is what lets the child wake again without anybody setting its flag.
    EXPECT_TRUE(child.activeSelf());
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_EQ(Take(), (V{"c:Disable"}));
    // Moving the child out from under the inactive parent wakes it.
    child.transform().SetParent(nullptr);
    EXPECT_TRUE(child.activeInHierarchy());
    EXPECT_EQ(Take(), (V{"c:Enable"}));
}

TEST(Destroy, ADestroyedObjectsRefsTestFalseEverywhereAndChildrenGoWithIt) {
    events.clear();
    World w(Quiet());
    static WorldLocal<Ref<Recorder>> last;
    auto& root = w.CreateObject("root");
    auto& child = w.CreateObject("child", &root.transform());
    auto* rc = child.AddComponent<Recorder>();
    // A Ref kept in per-World storage is tested along with the local ones: it must turn false too,
    // although nobody resets it.
    last.get(w) = Ref<Recorder>(rc);
    Ref<SceneObject> rootRef(root), childRef(child);
    Ref<Transform> childTransform(child.transform());
    Ref<Recorder> compRef(rc);
    // Only the root is named. The child, its transform and its component must follow through the
    // hierarchy.
    w.Destroy(root);
    EXPECT_TRUE(rootRef) << "destruction waits for the end of the frame";
    w.RunFrame(0.01);
    for (bool alive : {static_cast<bool>(rootRef), static_cast<bool>(childRef), static_cast<bool>(childTransform),
                       static_cast<bool>(compRef), static_cast<bool>(last.get(w))})
        EXPECT_FALSE(alive);
    EXPECT_EQ(compRef.get(), nullptr);
    EXPECT_TRUE(compRef == nullptr);
    // Passing true includes inactive objects, so a null result means the component is gone and not
    // merely disabled.
    EXPECT_EQ(w.FindObjectOfType<Recorder>(true), nullptr);
    EXPECT_TRUE(w.roots().empty());
    EXPECT_EQ(w.objectCount(), 0u);
}

TEST(Destroy, DestroyingOneComponentKeepsTheObject) {
    events.clear();
    World w(Quiet());
    auto& o = w.CreateObject("o");
    auto* r = o.AddComponent<Recorder>();
    o.AddComponent<Other>();
    w.RunFrame(0.001);
    Take();
    Ref<Recorder> ref(r);
    // Destroying a component is deferred like destroying an object: it still receives Frame and
    // After in the next frame, then Disable and Destroy, while the object and its other component
    // remain.
    w.Destroy(*r);
    w.RunFrame(0.001);
    EXPECT_EQ(Take(), (V{"o:Frame", "o:After", "o:Disable", "o:Destroy"}));
    EXPECT_FALSE(ref);
    EXPECT_NE(o.GetComponent<Other>(), nullptr);
    EXPECT_EQ(o.GetComponent<Recorder>(), nullptr);
}

TEST(WorldLocals, OneValuePerWorldWithTwoWorldsInOneProcess) {
    static WorldLocal<int> counter;
    static WorldLocal<std::vector<std::string>> names;
    // The host is built first, so it is the World that a bare access reaches outside frames.
    World host(Quiet()), client(Quiet());
    counter.get(host) = 1;
    counter.get(client) = 2;
    names.get(host).push_back("host");
    EXPECT_EQ(counter.get(host), 1);
    EXPECT_EQ(counter.get(client), 2);
    EXPECT_TRUE(names.get(client).empty());
    // Inside a hook the running World is the current one.
    int seen = 0;
    auto* r = client.CreateObject("r").AddComponent<Recorder>();
    // The dereference names no World. Reading 2 proves that the client's running frame takes
    // precedence, since the host's value would be 1.
    r->onFrame = [&](Recorder&) { seen = *counter; };
    host.RunFrame(0.01);
    client.RunFrame(0.01);
    EXPECT_EQ(seen, 2);
    events.clear();
}

TEST(Finding, ByTypeTagChildIndexPathAndSearchOrder) {
    World w(Quiet());
    auto& root = w.CreateObject("Moto");
    auto& rig = w.CreateObject("Rig 1", &root.transform());
    auto& hand = w.CreateObject("RightHandIK", &rig.transform());
    auto& hidden = w.CreateObject("Hidden", &root.transform());
    // The inactive branch carries the same component type and tag as the active one, so each
    // lookup below shows whether it skips or includes inactive objects.
    hidden.SetActive(false);
    auto* hiddenOther = hidden.AddComponent<Other>();
    auto* handOther = hand.AddComponent<Other>();
    hand.tag = "Spawner";
    hidden.tag = "Spawner";

    // A transform's path starts at its children and leaves out its own name, while the World's
    // Find below starts with the name of a root.
    EXPECT_EQ(root.transform().Find("Rig 1/RightHandIK"), &hand.transform());
    EXPECT_EQ(root.transform().Find("Rig 1/Nope"), nullptr);
    EXPECT_EQ(root.transform().Find("Hidden"), &hidden.transform()) << "paths include inactive objects";
    EXPECT_EQ(root.transform().GetChild(1), &hidden.transform());
    // The root has two children, so index 2 is just past the end and gives null.
    EXPECT_EQ(root.transform().GetChild(2), nullptr);
    EXPECT_EQ(w.Find("Moto/Rig 1/RightHandIK"), &hand);
    // Two objects carry the tag, but tag searches pass over the inactive one, leaving a single
    // match.
    EXPECT_EQ(w.FindWithTag("Spawner"), &hand);
    EXPECT_EQ(w.FindObjectsWithTag("Spawner").size(), 1u);
    // Several matches come in hierarchy order, whatever was created or destroyed in between.
    auto& s2 = w.CreateObject("s2");
    auto& gone = w.CreateObject("gone");
    auto& s1 = w.CreateObject("s1", &rig.transform());
    s1.tag = s2.tag = "Spawner";
    w.Destroy(gone);
    w.RunFrame(0.001);
    // s1 was created after s2 yet comes before it, because it hangs under the first root while s2
    // is a later root. Creation order would give hand, s2, s1.
    EXPECT_EQ(w.FindObjectsWithTag("Spawner"), (std::vector<SceneObject*>{&hand, &s1, &s2}));
    EXPECT_EQ(root.GetComponentInChildren<Other>(), handOther);
    EXPECT_EQ(root.GetComponentsInChildren<Other>(true), (std::vector<Other*>{handOther, hiddenOther}));
    // The search upwards begins with the object itself, so it finds the hand's own component.
    EXPECT_EQ(hand.GetComponentInParent<Other>(), handOther);
    EXPECT_EQ(w.FindObjectOfType<Other>(), handOther);
    EXPECT_EQ(w.FindObjectsOfType<Other>(true).size(), 2u);
    // Starting from an inactive object, even its own component is skipped unless inactive ones are
    // asked for.
    EXPECT_EQ(hidden.GetComponentInChildren<Other>(), nullptr);
    EXPECT_EQ(hidden.GetComponentInChildren<Other>(true), hiddenOther);
    EXPECT_EQ(hand.transform().root().sceneObject().name, "Moto");
}

TEST(Transforms, WorldPoseFollowsParentsAndReparentingKeepsWhatTheCallerAsks) {
    World w(Quiet());
    auto& parent = w.CreateObject("p");
    auto& child = w.CreateObject("c", &parent.transform());
    parent.transform().SetPosition({10, 0, 0});
    parent.transform().SetRotation(Quaternion::Euler(0, 90, 0));
    child.transform().SetLocalPosition({0, 0, 1});
    // A yaw of 90 degrees turns the local offset (0, 0, 1) into world (1, 0, 0); added to the
    // parent's (10, 0, 0) this gives x = 11.
    Vector3 p = child.transform().position();
    EXPECT_NEAR(p.x, 11, 1e-5f);
    EXPECT_NEAR(p.z, 0, 1e-5f);
    EXPECT_NEAR(child.transform().forward().x, 1, 1e-5f);

    // Code that caches a world pose can compare this number, so it has to grow when an ancestor
    // moves even though the child's local values stay the same.
    uint64_t v = child.transform().poseVersion();
    parent.transform().SetPosition({0, 0, 0});
    EXPECT_GT(child.transform().poseVersion(), v) << "a parent's move changes the child's world pose";
    EXPECT_NEAR(child.transform().position().x, 1, 1e-5f);

    // Sets a world position under a rotated parent, so the local position has to be worked out
    // through the inverse of the parent's pose.
    child.transform().SetPosition({5, 5, 5});
    EXPECT_NEAR((child.transform().position() - Vector3{5, 5, 5}).Magnitude(), 0, 1e-4f);
    Vector3 inv = child.transform().InverseTransformPoint(child.transform().TransformPoint({1, 2, 3}));
    EXPECT_NEAR((inv - Vector3{1, 2, 3}).Magnitude(), 0, 1e-4f);

    auto& other = w.CreateObject("o");
    other.transform().SetPosition({100, 0, 0});
    // With true the world pose is kept and the local one recomputed; with false, further down, the
    // local pose is kept and the world pose may jump.
    child.transform().SetParent(&other.transform(), true);
    EXPECT_NEAR((child.transform().position() - Vector3{5, 5, 5}).Magnitude(), 0, 1e-4f);
    Vector3 local = child.transform().localPosition();
    child.transform().SetParent(&parent.transform(), false);
    EXPECT_NEAR((child.transform().localPosition() - local).Magnitude(), 0, 1e-5f);
    // A transform cannot become its own ancestor.
    parent.transform().SetParent(&child.transform());
    // The child sits under this parent, so accepting the call would close a loop. It is ignored
    // and the parent stays a root.
    EXPECT_EQ(parent.transform().parent(), nullptr);
}

TEST(Focus, FocusChangesReachActiveComponentsAndSystems) {
    events.clear();
    World w(Quiet());
    w.CreateObject("a").AddComponent<Recorder>();
    auto& b = w.CreateObject("b");
    b.AddComponent<Recorder>();
    b.SetActive(false);
    Take();
    // The hooks fire within SetFocus, with no frame needed. The inactive object gets neither.
    w.SetFocus(false);
    EXPECT_FALSE(w.focused());
    w.SetFocus(true);
    EXPECT_EQ(Take(), (V{"a:Blur", "a:Focus"}));
}

namespace {
// Hook detection must work when the override is private, merely inherited, or absent. The frame
// counter shows that the hook really is called, and the mask shows what was detected.
class PrivateHook : public Component {
public:
    int frames = 0;

private:
    void OnFrame() override { ++frames; }
};
class InheritsHook : public PrivateHook {};
class NoHooks : public Component {};
}  // namespace

TEST(FrameOrder, OverridesAreFoundWhetherPublicPrivateOrInherited) {
    World w(Quiet());
    auto& o = w.CreateObject("o");
    auto* a = o.AddComponent<PrivateHook>();
    auto* b = o.AddComponent<InheritsHook>();
    auto* c = o.AddComponent<NoHooks>();
    w.RunFrames(3, 0.001);
    EXPECT_EQ(a->frames, 3);
    EXPECT_EQ(b->frames, 3);
    EXPECT_EQ(c->hookMask() & Component::kFrameHook, 0);
    EXPECT_NE(o.AddComponent<Recorder>()->hookMask() & Component::kAfterAnimationHook, 0);
    // Adding the Recorder above noted hooks in the shared list.
    events.clear();
}

TEST(Transforms, RotateTranslateAndLookAtInSelfAndWorldSpace) {
    World w(Quiet());
    auto& parent = w.CreateObject("p");
    parent.transform().SetRotation(Quaternion::Euler(0, 90, 0));  // parent faces +X
    auto& o = w.CreateObject("o", &parent.transform());
    Transform& t = o.transform();

    t.Translate({0, 0, 1});  // own forward = world +X
    // Self space follows the object's world rotation, and the next call's World space ignores it,
    // adding (0, 0, 1) to reach (1, 0, 1).
    EXPECT_NEAR((t.position() - Vector3{1, 0, 0}).Magnitude(), 0, 1e-5f);
    t.Translate({0, 0, 1}, Space::World);
    EXPECT_NEAR((t.position() - Vector3{1, 0, 1}).Magnitude(), 0, 1e-5f);

    t.Rotate({0, 90, 0});  // self: now facing world -Z
    EXPECT_NEAR((t.forward() - Vector3{0, 0, -1}).Magnitude(), 0, 1e-5f);
    t.Rotate({90, 0, 0}, Space::World);  // about world X: -Z turns to +Y
    EXPECT_NEAR((t.forward() - Vector3{0, 1, 0}).Magnitude(), 0, 1e-4f);

    // The target lies 10 units along +Z from (1, 0, 1), so the world rotation becomes identity.
    // Undoing the parent's 90 degree yaw gives a local yaw of -90, read back as 270.
    t.LookAt(Vector3{1, 0, 11});
    EXPECT_NEAR((t.forward() - Vector3{0, 0, 1}).Magnitude(), 0, 1e-5f);
    EXPECT_NEAR(t.up().y, 1, 1e-5f);
    EXPECT_NEAR((t.localEulerAngles() - Vector3{0, 270, 0}).Magnitude(), 0, 1e-3f) << "local = parent⁻¹ · world";

    t.SetLocalScale({2, 2, 2});
    auto& child = w.CreateObject("c", &t);
    child.transform().SetLocalPosition({0, 0, 1});
    // Scale 2 turns the child's local offset of 1 into 2 world units: 1 + 2 = 3 on z.
    EXPECT_NEAR((child.transform().position() - Vector3{1, 0, 3}).Magnitude(), 0, 1e-4f) << "scale applies to children";
    EXPECT_NEAR(child.transform().lossyScale().x, 2, 1e-6f);
}

// World::Current() is the World whose frame or hook runs on this thread; outside frames it is the thread's
// resident World (the one built while none was current) until that is destroyed. A frame of another World inside
// a hook is current only for that frame. Code outside frames names its World (WorldLocal::get(w), w.log()).
TEST(WorldCurrent, IsTheRunningWorldInsideFramesAndTheResidentOneOutside) {
    static WorldLocal<int> value;
    // Fails at once if an earlier World is still resident on this thread, since the rest would
    // then measure the wrong one.
    ASSERT_EQ(World::Current(), nullptr);
    {
        World first(Quiet());
        World second(Quiet());
        EXPECT_EQ(World::Current(), &first) << "the World built while none was current";
        // Different values per World let a bare read reveal which World was current.
        value.get(first) = 1;
        value.get(second) = 2;
        EXPECT_EQ(*value, 1);

        World* inFirst = nullptr;
        World* inSecond = nullptr;
        World* afterNested = nullptr;
        int readInSecond = 0;
        // Posted work runs inside the World's next frame, which allows one World's frame to be
        // nested in another's.
        first.Post([&] {
            inFirst = World::Current();
            second.Post([&] {
                inSecond = World::Current();
                readInSecond = *value;
            });
            second.RunFrame(0.01);
            // Checks that the nested frame puts back the World that was current before it instead
            // of leaving none.
            afterNested = World::Current();
        });
        first.RunFrame(0.01);
        EXPECT_EQ(inFirst, &first);
        EXPECT_EQ(inSecond, &second);
        EXPECT_EQ(readInSecond, 2);
        EXPECT_EQ(afterNested, &first);
        EXPECT_EQ(World::Current(), &first);

        // Outside frames a line for the second World names it; the bare call goes to the resident one.
        const size_t firstLines = first.log().Count(LogLevel::Info), secondLines = second.log().Count(LogLevel::Info);
        second.log().Info("for the second World");
        LogInfo("for whichever World is current");
        // Compares against earlier counts, because the Worlds may have logged lines of their own.
        EXPECT_EQ(second.log().Count(LogLevel::Info), secondLines + 1);
        EXPECT_EQ(first.log().Count(LogLevel::Info), firstLines + 1);
    }
    EXPECT_EQ(World::Current(), nullptr) << "the resident World is gone with its destruction";
    // With no World current, a bare access throws instead of returning some default value.
    EXPECT_THROW(value.get(), std::logic_error);
}
