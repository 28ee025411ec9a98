// Fuzz target for the files the game reads at start: the stored preferences file and content JSON
// (templates and scenes). The first byte picks the decoder; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"

namespace {

// A struct with its own field list, used in Probe::parts so that lists of structs, with a list and
// a curve inside them, are read as well.
struct Part {
    float weight = 1;
    std::vector<int> ids;
    engine::Curve curve;
    static void Fields(engine::FieldList<Part>& f) { f("weight", &Part::weight)("ids", &Part::ids)("curve", &Part::curve); }
};

// Gives the fuzzed JSON a component with many kinds of field to fill: numbers, text, math types,
// lists, and refs to objects, components and templates.
class Probe : public engine::Component {
public:
    bool flag = false;
    int count = 0;
    double precise = 0;
    std::string text;
    engine::Vector3 v;
    engine::Quaternion q;
    engine::Color color;
    std::vector<Part> parts;
    engine::Ref<engine::SceneObject> object;
    engine::Ref<engine::Transform> where;
    engine::Ref<Probe> other;
    std::vector<engine::Ref<Probe>> others;
    engine::TemplateRef spawn;
    static void Fields(engine::FieldList<Probe>& f) {
        f("flag", &Probe::flag)("count", &Probe::count)("precise", &Probe::precise)("text", &Probe::text);
        f("v", &Probe::v)("q", &Probe::q)("color", &Probe::color)("parts", &Probe::parts)("object", &Probe::object);
        f("where", &Probe::where)("other", &Probe::other)("others", &Probe::others)("spawn", &Probe::spawn);
    }
};

}  // namespace

ENGINE_COMPONENT(Probe);

// Rejected input is a normal outcome, so errors are not reported; a run fails only by crashing or
// tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The input has no terminating zero, so its length travels with it; a one-byte input gives an
    // empty file.
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A first byte of 7 gives 7 % 3 = 1 and picks the template reader.
    switch (data[0] % 3) {
        case 0: {
            std::string problem;
            engine::Prefs::IsValidFile(text, &problem);
            break;
        }
        case 1: {
            engine::Content content;
            // A known good template, there for the fuzzed one to refer to by name.
            content.AddTemplateFromString("Base", R"({"components": [{"type": "Probe"}], "children": [{"name": "a"}]})");
            auto t = content.AddTemplateFromString("Fuzz", text, "fuzz.json");
            // Only an accepted template is instantiated; the single frame then lets engine code
            // run on the loaded values.
            if (t.ok()) {
                engine::WorldOptions o;
                o.logEcho = false;
                // A fixed seed keeps a failing input repeatable.
                o.seed = 1;
                engine::World w(o);
                w.Instantiate(*t.value());
                w.RunFrame(0.02);
            }
            break;
        }
        default: {
            engine::Content content;
            content.AddTemplateFromString("Base", R"({"components": [{"type": "Probe"}]})");
            // As with templates, only a scene that was accepted is loaded and run for a frame.
            if (content.AddSceneFromString(0, text, "0.json").ok()) {
                engine::WorldOptions o;
                o.logEcho = false;
                o.seed = 1;
                engine::World w(o);
                content.LoadScene(w, 0);
                w.RunFrame(0.02);
            }
            break;
        }
    }
    return 0;
}
