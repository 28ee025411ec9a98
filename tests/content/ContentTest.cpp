/*
 * Checks how JSON templates and scenes become live objects, from parsing through instantiation to
 * the errors reported for bad input. A few small components declare their fields by name in static
 * Fields functions and are registered under their type names, which is what the JSON refers to.
 * Templates are added to a Content from strings or loaded from a folder, then instantiated in a
 * quiet World, where the tests compare field values and follow references through the object tree.
 * A template that names another needs it to be known to the same Content, so the string tests add
 * the inner one first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/content/Content.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The numbers are part of the data format here: the JSON below stores 2 and expects Shaft, so
// renumbering would change what it loads.
enum class Drive { Chain = 0, Belt = 1, Shaft = 2 };

// A plain struct, not a component. Its own Fields function lets it be read as an element of a
// list, and error paths continue into it, as in gears/1/ratio.
struct Gear {
    float ratio = 1;
    Curve torque;
    // The string is the key in the JSON and in error paths; the member pointer says where the
    // value goes and which type it must have.
    static void Fields(FieldList<Gear>& f) { f("ratio", &Gear::ratio)("torque", &Gear::torque); }
};

class Wheel : public Component {
public:
    float radius = 0.3f;
    Ref<Transform> axle;
    static void Fields(FieldList<Wheel>& f) { f("radius", &Wheel::radius)("axle", &Wheel::axle); }
};

class FrontWheel : public Wheel {
public:
    float steer = 0;
    // Base<Wheel>() takes in the fields of Wheel. Without it, "radius" and "axle" on a FrontWheel
    // would be unknown keys, and the templates below use both.
    static void Fields(FieldList<FrontWheel>& f) { f.Base<Wheel>()("steer", &FrontWheel::steer); }
};

// Holds many kinds of field that the loader must handle: a list of structs, object and component
// references, a list of references, a template reference, colour, rotation, vector, enum, boolean,
// text and integer.
class Bike : public Component {
public:
    std::vector<Gear> gears;
    Ref<SceneObject> handles;
    Ref<Wheel> front;
    std::vector<Ref<Wheel>> wheels;
    TemplateRef plate;
    Color color;
    Quaternion tilt;
    Vector3 offset;
    Drive drive = Drive::Chain;
    bool electric = false;
    std::string label;
    int seats = 1;
    // Not listed in Fields, so JSON cannot set it; only OnCreate writes it.
    bool sawFieldsOnCreate = false;
    // Runs during instantiation and notes whether the reference and the list were already filled,
    // which a test could not tell afterwards.
    void OnCreate() override { sawFieldsOnCreate = front && !gears.empty(); }
    static void Fields(FieldList<Bike>& f) {
        f("gears", &Bike::gears)("handles", &Bike::handles)("front", &Bike::front)("wheels", &Bike::wheels);
        f("plate", &Bike::plate)("color", &Bike::color)("tilt", &Bike::tilt)("offset", &Bike::offset);
        f("drive", &Bike::drive)("electric", &Bike::electric)("label", &Bike::label)("seats", &Bike::seats);
    }
};

// A single text field, enough to recognise which template an object came from.
class Plate : public Component {
public:
    std::string text;
    static void Fields(FieldList<Plate>& f) { f("text", &Plate::text); }
};

}  // namespace

// Registration makes the type name usable as "type" in JSON and in ComponentRegistry lookups.
ENGINE_COMPONENT(Wheel);
ENGINE_COMPONENT(FrontWheel);
ENGINE_COMPONENT(Bike);
ENGINE_COMPONENT(Plate);

namespace {

// Has to be added before kBike, whose "plate" field names it; a reference to an unknown template
// makes the adding fail.
const char* kPlate = R"({"name": "Plate", "components": [{"type": "Plate", "fields": {"text": "Guest"}}]})";

// Uses the alternative spellings side by side: a curve as lists or as an object with keys, a
// reference as a plain path or as an object with path and type. Paths start at the template's
// root, so even the axle of the front wheel is written "Frame/Front" and not relative to its own
// object.
const char* kBike = R"({
  "name": "Bike", "tag": "Player", "layer": "Ignore Raycast",
  "components": [{"type": "Bike", "fields": {
      "gears": [{"ratio": 3.1, "torque": [[0, 0, 0, 2], [1, 1, 0, 0]]}, {"ratio": 2.2, "torque": {"keys": [{"time": 0, "value": 5}]}}],
      "handles": "Frame/Handles",
      "front": {"path": "Frame/Front", "type": "FrontWheel"},
      "wheels": ["Frame/Front", {"path": "Rear"}],
      "plate": "@Plate",
      "color": "#ff8000", "tilt": [0, 90, 0], "offset": [1, 2, 3],
      "drive": 2, "electric": true, "label": "moto", "seats": 2}}],
  "children": [
    {"name": "Frame", "position": [0, 1, 0], "children": [
      {"name": "Handles", "active": false},
      {"name": "Front", "position": [0, 0, 1],
       "components": [{"type": "FrontWheel", "fields": {"radius": 0.35, "steer": 10, "axle": "Frame/Front"}}]}]},
    {"name": "Rear", "position": [0, 0.3, -1], "components": [{"type": "Wheel", "enabled": false}]}
  ]})";

// Turns off echoing only; messages are still recorded in the world's log, where a test can look
// for them.
WorldOptions Quiet() {
    WorldOptions o;
    o.logEcho = false;
    return o;
}

}  // namespace

TEST(Templates, TwoInstancesAreIndependentCopiesWhoseReferencesStayInside) {
    Content content;
    ASSERT_TRUE(content.AddTemplateFromString("Plate", kPlate).ok());
    auto t = content.AddTemplateFromString("Bike", kBike, "Bike.json");
    ASSERT_TRUE(t.ok()) << t.error;

    World w(Quiet());
    // The two copies differ in position and rotation, so a pose or reference mixed up between them
    // would show.
    SceneObject* a = w.Instantiate(*t.value(), {10, 0, 0}, Quaternion::Identity());
    SceneObject* b = w.Instantiate(*t.value(), {-10, 0, 0}, Quaternion::Euler(0, 90, 0));
    ASSERT_TRUE(a && b);
    Bike* ba = a->GetComponent<Bike>();
    Bike* bb = b->GetComponent<Bike>();
    ASSERT_TRUE(ba && bb);
    EXPECT_TRUE(ba->sawFieldsOnCreate) << "fields and references are set before the first hook";
    EXPECT_EQ(a->tag, "Player");
    // The layer is given by name in the JSON, and "Ignore Raycast" becomes index 2.
    EXPECT_EQ(a->layer, 2);

    // Expected objects are looked up from each copy's own root, so a reference that leads into the
    // other copy or into the template fails.
    for (auto [root, bike] : {std::pair{a, ba}, std::pair{b, bb}}) {
        // Handles is inactive, so this also shows that Find and references reach inactive objects.
        EXPECT_EQ(bike->handles.get(), &root->transform().Find("Frame/Handles")->sceneObject());
        EXPECT_FALSE(bike->handles->activeSelf());
        FrontWheel* fw = root->transform().Find("Frame/Front")->sceneObject().GetComponent<FrontWheel>();
        EXPECT_EQ(bike->front.get(), fw);
        EXPECT_EQ(fw->axle.get(), &fw->transform());
        EXPECT_FLOAT_EQ(fw->radius, 0.35f);  // base-class field through Base<Wheel>()
        EXPECT_FLOAT_EQ(fw->steer, 10);
        ASSERT_EQ(bike->wheels.size(), 2u);
        EXPECT_EQ(bike->wheels[0].get(), fw);
        // This entry gives a path without a type; the field's own type, Wheel, decides which
        // component is meant.
        EXPECT_EQ(&bike->wheels[1]->sceneObject(), &root->transform().Find("Rear")->sceneObject());
        EXPECT_FALSE(bike->wheels[1]->enabled());
    }
    EXPECT_NE(ba->front.get(), bb->front.get());

    ASSERT_EQ(ba->gears.size(), 2u);
    EXPECT_FLOAT_EQ(ba->gears[0].ratio, 3.1f);
    // Cubic Hermite between the keys (0, 0) and (1, 1) with an outgoing slope of 2 and an incoming
    // slope of 0. Halfway, the slope term is 0.125 * 2 = 0.25 and the end value adds 0.5, which
    // makes 0.75.
    EXPECT_NEAR(ba->gears[0].torque.Evaluate(0.5f), (0.125f - 0.5f + 0.5f) * 2 + 0.5f, 1e-5f);
    // The curve has one key, at time 0, and its value still holds at time 3.
    EXPECT_FLOAT_EQ(ba->gears[1].torque.Evaluate(3), 5);
    EXPECT_EQ(ba->plate.get(), content.FindTemplate("Plate"));
    // Green in "#ff8000" is hex 80, which is 128 of 255, about 0.502.
    EXPECT_NEAR(ba->color.g, 128 / 255.0f, 1e-6f);
    // The three numbers of "tilt" are Euler angles in degrees: a quarter turn about Y takes
    // forward from +Z to +X.
    EXPECT_NEAR((ba->tilt * Vector3::forward()).x, 1, 1e-5f);
    EXPECT_EQ(ba->offset, (Vector3{1, 2, 3}));
    EXPECT_EQ(ba->drive, Drive::Shaft);
    EXPECT_TRUE(ba->electric);
    EXPECT_EQ(ba->label, "moto");
    EXPECT_EQ(ba->seats, 2);

    // Changing one copy leaves the other alone.
    ba->gears[0].ratio = 9;
    ba->front->radius = 1;
    EXPECT_FLOAT_EQ(bb->gears[0].ratio, 3.1f);
    EXPECT_FLOAT_EQ(bb->front->radius, 0.35f);
    // Front sits 1 along the local Z of the root, which the 90 degree turn maps to world X, so -10
    // becomes -9.
    EXPECT_NEAR(b->transform().Find("Frame/Front")->position().x, -10 + 1, 1e-4f) << "rotated copy: local +Z is world +X";
    EXPECT_NEAR(a->transform().Find("Frame")->position().y, 1, 1e-5f);

    // A TemplateRef field instantiates the template it names.
    SceneObject* plate = w.Instantiate(ba->plate, &a->transform());
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->GetComponent<Plate>()->text, "Guest");
    EXPECT_EQ(plate->transform().parent(), &a->transform());
}

TEST(Templates, InstancesOfTemplatesInsideTemplatesWithOverrides) {
    Content content;
    ASSERT_TRUE(content.AddTemplateFromString("Plate", kPlate).ok());
    ASSERT_TRUE(content.AddTemplateFromString("Bike", kBike).ok());
    // Two starting points for paths meet here. The override's own "path" starts at the nested
    // bike, while references inside its fields start at the root of the outer template, hence
    // "MyBike/Rear". The given name replaces "Bike", and later paths have to use it.
    auto rider = content.AddTemplateFromString("Rider", R"({
        "children": [
          {"template": "@Bike", "name": "MyBike", "position": [0, 0, 5],
           "overrides": [{"path": "Frame/Front", "type": "FrontWheel", "fields": {"steer": 25, "axle": "MyBike/Rear"}}]},
          {"name": "Head", "components": [{"type": "Bike", "fields": {"front": {"path": "MyBike/Frame/Front", "type": "FrontWheel"}}}]}
        ]})");
    ASSERT_TRUE(rider.ok()) << rider.error;
    World w(Quiet());
    SceneObject* r = w.Instantiate(*rider.value());
    Transform* bike = r->transform().Find("MyBike");
    ASSERT_NE(bike, nullptr);
    EXPECT_NEAR(bike->localPosition().z, 5, 1e-6f);
    auto* fw = bike->Find("Frame/Front")->sceneObject().GetComponent<FrontWheel>();
    // Only the overridden field changes, from 10 to 25; the radius of 0.35 still comes from the
    // nested template.
    EXPECT_FLOAT_EQ(fw->steer, 25);
    EXPECT_FLOAT_EQ(fw->radius, 0.35f);
    EXPECT_EQ(fw->axle.get(), bike->Find("Rear"));
    // The nested template's own references still point inside it.
    EXPECT_EQ(bike->sceneObject().GetComponent<Bike>()->front.get(), fw);
    // An object of the outer template can refer to a component deep inside the nested one.
    EXPECT_EQ(r->transform().Find("Head")->sceneObject().GetComponent<Bike>()->front.get(), fw);
}

TEST(Templates, EveryKindOfErrorNamesTheFileAndTheJsonPath) {
    // `message` is a part of the expected error, not the whole, so cases may leave out the file
    // name.
    struct Case { const char* json; const char* message; };
    // Paths follow JSON Pointer: list elements count from 0, and "~" and "/" inside a key are
    // written ~0 and ~1, so the key a/b~ appears as a~1b~0. Syntax errors have no path and give
    // line and column instead, both counted from 1: in the object ending with a stray comma, the
    // closing brace is the 14th character.
    const Case cases[] = {
        {R"({"name": "x", "colour": 1})", "t.json: /colour: unknown key"},
        {R"({"components": [{"type": "Wheel", "fields": {"radiuss": 1}}]})", "t.json: /components/0/fields/radiuss: unknown field \"radiuss\""},
        {R"({"components": [{"type": "Wheel", "fields": {"radius": "big"}}]})", "t.json: /components/0/fields/radius: expected number, got string"},
        {R"({"components": [{"type": "Bike", "fields": {"gears": [{"ratio": 1}, {"ratio": [1]}]}}]})", "/components/0/fields/gears/1/ratio: expected number, got list"},
        {R"({"components": [{"type": "Bike", "fields": {"seats": 1.5}}]})", "/components/0/fields/seats: expected integer"},
        {R"({"components": [{"type": "Bike", "fields": {"electric": 1}}]})", "/components/0/fields/electric: expected boolean"},
        {R"({"components": [{"type": "Engine"}]})", "/components/0/type: unknown component type \"Engine\""},
        {R"({"components": [{"type": "Bike", "fields": {"handles": "Frame/Nope"}}]})", "/components/0/fields/handles: dangling reference: no object at \"Frame/Nope\""},
        {R"({"components": [{"type": "Bike", "fields": {"front": {"path": "", "type": "Wheel"}}}]})", "/components/0/fields/front: dangling reference: no Wheel on \"\""},
        {R"({"components": [{"type": "Bike", "fields": {"front": {"path": "", "type": "Bike"}}}]})", "/components/0/fields/front: a Bike does not fit this reference"},
        {R"({"components": [{"type": "Bike", "fields": {"plate": "@Nobody"}}]})", "/components/0/fields/plate: dangling reference: no template named \"Nobody\""},
        {R"({"children": [{"template": "@Nobody"}]})", "/children/0/template: no template named \"Nobody\""},
        {R"({"components": [{"type": "Bike", "fields": {"gears": [{"torque": [[1, 0], [0, 1]]}]}}]})", "/components/0/fields/gears/0/torque/1: keys must be in time order"},
        {R"({"children": [{"name": "a", "position": [1, 2]}]})", "/children/0/position: expected [x, y, z]"},
        {R"({"children": [{"name": "a", "position": [1, "2", 3]}]})", "/children/0/position/1: expected number, got string"},
        {R"({"children": [{"name": "a", "rotation": {"euler": [0, 90, null]}}]})", "/children/0/rotation/euler/2: expected number, got null"},
        {R"({"components": [{"type": "Bike", "fields": {"color": [1, 0, true]}}]})", "/components/0/fields/color/2: expected number, got boolean"},
        {R"({"components": [{"type": "Bike", "fields": {"gears": [{"torque": [[0, 1], [1, "x"]]}]}}]})", "/components/0/fields/gears/0/torque/1/1: expected number, got string"},
        {R"({"components": [{"type": "Bike", "fields": {"color": "#12"}}]})", "/components/0/fields/color: expected a colour"},
        {R"({"components": [{"type": "Bike", "fields": {"seats": 9999999999}}]})", "/components/0/fields/seats: integer out of range"},
        {R"({"children": [{"name": "a", "position": [1, 1e39, 0]}]})", "/children/0/position/1: number out of range"},
        {R"({"name": "x",})", "t.json: not valid JSON at line 1, column 14"},
        {"{\n  \"name\": \"x\",\n  \"tag\": }", "t.json: not valid JSON at line 3, column 10"},
        {"{\"name\": \"x\"\n\n", "t.json: not valid JSON at line 3, column 1"},
        {R"({"name": "a", "name": "b"})", "t.json: /name: the same key appears twice"},
        {R"({"layer": 7E9273})", "t.json: not valid JSON: number overflow"},
        {R"({"components": [{"type": "Wheel"}, {"type": "Bike", "fields": {"seats": 1, "seats": 2}}]})",
         "t.json: /components/1/fields/seats: the same key appears twice"},
        {R"({"children": [{"name": "a"}, {"name": "b", "position": [0, 0, 0], "position": [1, 1, 1]}]})",
         "t.json: /children/1/position: the same key appears twice"},
        {R"({"components": [{"type": "Bike", "fields": {"a/b~": 1, "a/b~": 2}}]})", "/components/0/fields/a~1b~0: the same key"},
        {R"([1, 2])", "t.json: /: a template is one object"},
    };
    for (const Case& c : cases) {
        // A fresh Content for each case, so nothing left by an earlier one can satisfy a reference
        // or hide an error.
        Content content;
        auto r = content.AddTemplateFromString("T", c.json, "t.json");
        EXPECT_FALSE(r.ok()) << c.json;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << "got: " << r.error << "\nwanted: " << c.message;
        EXPECT_EQ(content.FindTemplate("T"), nullptr) << "a failed template is not half-loaded";
    }
}

TEST(ContentFolder, LoadsTemplatesInAnyOrderAndScenesAndFailsWholeOnOneBadFile) {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("rl-content-" + std::to_string(getpid()));
    // Clears leftovers of an earlier run with the same id; a missing folder is no error for
    // remove_all.
    fs::remove_all(dir);
    fs::create_directories(dir / "templates");
    fs::create_directories(dir / "scenes");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Load reads it.
    auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p) << s; };
    // "A" refers to "Z", which sorts (and loads) after it.
    write(dir / "templates/A.json", R"({"children": [{"template": "@Z", "name": "inner"}]})");
    write(dir / "templates/Z.json", R"({"components": [{"type": "Plate", "fields": {"text": "z"}}]})");
    // The file name is the scene's index. "Canvas/Panel" starts at a top-level object of the
    // scene, so one scene object can refer into another.
    write(dir / "scenes/1.json", R"({"objects": [
        {"name": "Canvas", "children": [{"name": "Panel"}]},
        {"name": "Spawner", "tag": "Spawner", "components": [{"type": "Bike", "fields": {"handles": "Canvas/Panel"}}]},
        {"template": "@A", "name": "FromTemplate"}]})");
    auto loaded = Content::Load(dir.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    auto content = loaded.value();
    // Template names are the file names without the extension, listed in sorted order.
    EXPECT_EQ(content->templateNames(), (std::vector<std::string>{"A", "Z"}));

    World w(Quiet());
    // Connects the loaded content to the world; loading scene 1 and instantiating "Z" by name
    // below both depend on it.
    Content::Install(w, content);
    ASSERT_TRUE(w.scenes().LoadSceneNow(w, 1).ok());
    SceneObject* spawner = w.FindWithTag("Spawner");
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->GetComponent<Bike>()->handles.get(), w.Find("Canvas/Panel"));
    EXPECT_EQ(w.Find("FromTemplate/inner")->GetComponent<Plate>()->text, "z");

    SceneObject* z = w.Instantiate("Z", {0, 0, 0}, Quaternion::Identity());
    ASSERT_NE(z, nullptr);
    // An unknown name gives null and an error in the log, so callers have to check the result.
    EXPECT_EQ(w.Instantiate("Missing"), nullptr);
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "no template named \"Missing\""));
    EXPECT_FALSE(w.scenes().LoadSceneNow(w, 2).ok()) << "a scene without a file is an error";

    // The other files are still valid, so the failure shows that one bad template rejects the
    // whole folder.
    write(dir / "templates/Broken.json", R"({"components": [{"type": "Wheel", "fields": {"radius": true}}]})");
    auto bad = Content::Load(dir.string());
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error.find("Broken.json: /components/0/fields/radius: expected number, got boolean"), std::string::npos) << bad.error;
    // Each broken file is removed before the next is written, so the next Load can fail only for
    // the new reason.
    fs::remove(dir / "templates/Broken.json");
    // A template that contains itself could never be fully expanded, so it has to be refused at
    // load time.
    write(dir / "templates/Loop.json", R"({"children": [{"template": "@Loop"}]})");
    auto loop = Content::Load(dir.string());
    ASSERT_FALSE(loop.ok());
    EXPECT_NE(loop.error.find("contains itself"), std::string::npos) << loop.error;
    fs::remove(dir / "templates/Loop.json");
    // A folder named like a template file is reported as what it is.
    fs::create_directories(dir / "templates/Folder.json");
    auto folder = Content::Load(dir.string());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error.find("Folder.json: is a folder, not a template file"), std::string::npos) << folder.error;
    fs::remove_all(dir);
}

TEST(ContentFolder, InstantiateUnderAParentKeepsLocalOrWorldPoseAsAsked) {
    Content content;
    auto t = content.AddTemplateFromString("Marker", R"({"position": [0, 0, 2]})");
    ASSERT_TRUE(t.ok());
    World w(Quiet());
    auto& parent = w.CreateObject("parent");
    parent.transform().SetPosition({100, 0, 0});
    // With true, the template's position counts from the parent: (0, 0, 2) under a parent at x =
    // 100 ends at (100, 0, 2) in the world. With false, the same numbers are the world position,
    // and the parent does not shift them.
    SceneObject* local = w.Instantiate(*t.value(), &parent.transform(), true);
    SceneObject* world = w.Instantiate(*t.value(), &parent.transform(), false);
    EXPECT_NEAR(local->transform().position().x, 100, 1e-4f);
    EXPECT_NEAR(local->transform().position().z, 2, 1e-4f);
    EXPECT_NEAR(world->transform().position().x, 0, 1e-4f);
    EXPECT_NEAR(world->transform().position().z, 2, 1e-4f);
}

TEST(ComponentRegistry, KnowsEachTypesPublicBasesForReferenceFields) {
    const ComponentType* front = ComponentRegistry::Get().Find("FrontWheel");
    const ComponentType* wheel = ComponentRegistry::Get().Find("Wheel");
    const ComponentType* bike = ComponentRegistry::Get().Find("Bike");
    ASSERT_TRUE(front && wheel && bike);
    EXPECT_TRUE(front->IsA(typeid(FrontWheel)));
    EXPECT_TRUE(front->IsA(typeid(Wheel)));
    EXPECT_TRUE(front->IsA(typeid(Component)));
    // The relation goes one way: a FrontWheel fits where a Wheel is wanted, but not the reverse.
    // This is the check behind the "does not fit this reference" error.
    EXPECT_FALSE(wheel->IsA(typeid(FrontWheel)));
    EXPECT_FALSE(bike->IsA(typeid(Wheel)));
    // A reference field of a base type names that type for the check.
    const std::type_info* target = FieldTypeOf<Ref<Wheel>>().componentType;
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(*target == typeid(Wheel));
}
