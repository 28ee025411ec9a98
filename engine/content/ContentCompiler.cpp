/*
 * Turns content text into JSON, and that JSON into a Template: a flat list of nodes with component
 * descriptions, whose field values are kept as write functions that run when a component is built.
 * Compilation has two passes. The first walks the JSON tree, copies nested templates in and notes
 * the field and override JSON it meets; the second compiles those notes, because a reference may
 * name an object that comes later in the tree. A step that fails returns false, and the first
 * message recorded, with file and JSON path, becomes the Error the caller gets.
 */
#include "engine/content/ContentCompiler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>

#include "engine/content/Content.h"
#include "engine/core/Component.h"
#include "engine/core/ComponentRegistry.h"

namespace engine {

using nlohmann::json;
using Apply = Template::Apply;
using Context = Template::Context;

namespace {

// Names a value's type for the "got ..." half of error messages. The three number types share one
// word, so 3.5 in an integer field reads "expected integer, got number", and arrays are called
// lists as in the rest of the messages.
std::string JsonType(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "number";
        case json::value_t::string: return "string";
        case json::value_t::array: return "list";
        case json::value_t::object: return "object";
        default: return "value";
    }
}

// Makes an object key usable as one step of an error path. Working one character at a time keeps
// an inserted ~ from being escaped again: "a/b~c" becomes "a~1b~0c".
std::string Escape(std::string_view key) {
    // JSON Pointer escaping: ~ → ~0, / → ~1.
    std::string out;
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// Numbers beyond the float range become ±infinity rather than undefined behaviour; ContentCompiler rejects them.
float ToFloat(double d) {
    // The limit sits just below the largest float and equals the one in CheckNumbers, so a number
    // that passed that check is not turned into infinity here.
    if (d > 3.4e38) return INFINITY;
    if (d < -3.4e38) return -INFINITY;
    return static_cast<float>(d);
}





// Known layer names; a layer may also be written as its number.
int LayerFromName(std::string_view n) {
    static const std::pair<const char*, int> names[] = {
        {"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5}};
    for (auto& [name, i] : names)
        if (n == name) return i;
    // -1 can serve as "no such name" because valid layers run from 0 to 31. The match is exact,
    // including upper and lower case.
    return -1;
}

}  // namespace

// Parses the text while a callback follows the parser's position, because a finished json object
// holds each key once and could no longer show that a key was written twice. Syntax errors and
// other json exceptions come back as an Error naming the file.
Result<json> ParseContentJson(std::string_view text, const std::string& file) {
    // One array or object the parser is currently inside. The stack of these, outermost first,
    // spells the JSON path of the current position.
    struct Open {
        bool array;
        size_t index = 0;           // arrays: the element being read
        std::string key;            // objects: the member being read
        std::set<std::string> keys; // objects: members seen so far
    };
    std::vector<Open> open;
    // Path of the first repeated key. It stays empty while there is none, and later repeats do not
    // replace it.
    std::string duplicate;
    // Called after each complete value. Only arrays count their children; in an object the
    // position is given by the last key read.
    auto childDone = [&] {
        if (!open.empty() && open.back().array) ++open.back().index;
    };
    json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open.push_back(Open{false, 0, {}, {}}); break;
            case json::parse_event_t::array_start: open.push_back(Open{true, 0, {}, {}}); break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                // The closed container is popped first, so that childDone counts it as one
                // finished element of its parent and not of itself.
                if (!open.empty()) open.pop_back();
                childDone();
                break;
            case json::parse_event_t::value: childDone(); break;
            case json::parse_event_t::key: {
                // A key event comes only inside an object, after its object_start, so the stack
                // has an entry here and the top one is the object that owns the key.
                Open& object = open.back();
                object.key = parsed.is_string() ? parsed.get<std::string>() : std::string();
                if (!object.keys.insert(object.key).second && duplicate.empty()) {
                    // Joins the position in every open container. For {"a": [{"b": 1, "b": 2}]}
                    // the stack holds key "a", index 0 and key "b", which gives "/a/0/b".
                    for (const Open& o : open) duplicate += "/" + (o.array ? std::to_string(o.index) : Escape(o.key));
                }
                break;
            }
        }
        // True tells the parser to keep the value. Even after a duplicate, parsing goes on, so a
        // syntax error further down is reported instead of the duplicate.
        return true;
    };
    try {
        json doc = json::parse(text, check, true);
        if (!duplicate.empty()) return Error(file + ": " + duplicate + ": the same key appears twice in one object");
        return doc;
    } catch (const json::parse_error& e) {
        // Line and column of the byte where the parser gave up (1-based).
        const size_t at = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        size_t line = 1, lineStart = 0;
        for (size_t i = 0; i < at; ++i)
            if (text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        std::string why = e.what();
        // The library's message opens with its own id and position. What stands before the colon
        // after "column" is cut, since the position is already given in front.
        if (size_t c = why.find("column "); c != std::string::npos)
            if (size_t colon = why.find(": ", c); colon != std::string::npos) why = why.substr(colon + 2);
        return Error(file + ": not valid JSON at line " + std::to_string(line) + ", column " +
                     std::to_string(at - lineStart + 1) + ": " + why);
    } catch (const json::exception& e) {
        // A number beyond what a double holds, and the like: refused, never thrown through.
        std::string why = e.what();
        // Drops the library's bracketed exception id and keeps the readable text after it.
        if (size_t close = why.find("] "); close != std::string::npos) why = why.substr(close + 2);
        return Error(file + ": not valid JSON: " + why);
    }
}

/// Turns JSON into Templates; collects the first error with file and JSON path.
class ContentCompiler {
public:
    // Meant for one file and one compile: the error and the two pending lists are filled as work
    // goes on and are not reset between calls.
    ContentCompiler(Content& content, std::string file) : content_(content), file_(std::move(file)) {}

    // Empty until something fails. It is also handed to EnsureCompiled, so the message of a nested
    // template that fails can pass through with its own text.
    std::string error;

    // Keeps only the first message, which is closest to the cause, and returns false so that a
    // caller can write "return Fail(...)". An empty path means the document root and is shown as
    // "/".
    bool Fail(const std::string& path, const std::string& message) {
        if (error.empty()) error = file_ + ": " + (path.empty() ? "/" : path) + ": " + message;
        return false;
    }

    // Pending field JSON for one component of this file, compiled once the whole tree exists.
    struct PendingFields {
        // Node and component are kept as indices because both vectors still grow after this entry
        // is made, and growing may move their elements.
        size_t node;
        size_t component;
        // Points into the caller's JSON document, which must stay alive and unchanged until
        // CompilePending has run.
        const json* fields;
        std::string path;
    };
    // The "overrides" value of one template instance, compiled after all pending fields so that
    // its writes are appended behind those the component already has.
    struct PendingOverride {
        size_t node;               // instance root
        const json* entry;
        std::string path;
    };

    /// Every number must fit a float (content has no use for larger ones, and they would turn into infinities).
    bool CheckNumbers(const json& v, const std::string& path) {
        // Written as a negated "<=" so that a NaN would fail as well. Whole numbers are skipped
        // because even the largest 64-bit one, about 1.8e19, is far within float range.
        if (v.is_number_float() && !(std::fabs(v.get<double>()) <= 3.4e38)) return Fail(path, "number out of range");
        if (v.is_array())
            for (size_t i = 0; i < v.size(); ++i)
                if (!CheckNumbers(v[i], path + "/" + std::to_string(i))) return false;
        if (v.is_object())
            for (auto& item : v.items())
                if (!CheckNumbers(item.value(), path + "/" + Escape(item.key()))) return false;
        return true;
    }

    // Compiles a document whose root is the single root node, which takes the template's own name
    // unless it sets another. The template's node list must be empty on entry, because paths and
    // references count from node 0. After a failure the nodes added so far remain in it.
    bool CompileTemplate(Template& t, const json& root) {
        nodes_ = &t.nodes_;
        scene_ = false;
        // Runs over the whole document before anything is compiled, so the later number readers
        // need no range check for floats of their own.
        if (!CheckNumbers(root, "")) return false;
        if (!root.is_object()) return Fail("", "a template is one object, got " + JsonType(root));
        if (!AddNode(root, -1, "", t.name_)) return false;
        return CompilePending();
    }

    // Compiles a document with any number of root objects, given either as a plain list or as
    // {"objects": [...]}. The node list must be empty on entry here too.
    bool CompileScene(Template& t, const json& root) {
        nodes_ = &t.nodes_;
        scene_ = true;
        if (!CheckNumbers(root, "")) return false;
        const json* list = &root;
        // Prefix for error paths, so they match the form the file uses: the first object is "/0"
        // in a plain list and "/objects/0" in the object form.
        std::string base;
        if (root.is_object()) {
            for (auto& [k, v] : root.items())
                if (k != "objects") return Fail("/" + Escape(k), "unknown key (a scene has \"objects\")");
            // Must come before the lookup below, since operator[] on a const json object requires
            // the key to exist.
            if (!root.contains("objects")) return Fail("", "a scene needs \"objects\"");
            list = &root["objects"];
            base = "/objects";
        }
        if (!list->is_array()) return Fail(base, "expected a list of objects, got " + JsonType(*list));
        for (size_t i = 0; i < list->size(); ++i)
            if (!AddNode((*list)[i], -1, base + "/" + std::to_string(i), "")) return false;
        return CompilePending();
    }

private:
    Content& content_;
    std::string file_;
    // The node list of the template being compiled, set by the two public entry points before any
    // node is added. It is not owned here.
    std::vector<Template::Node>* nodes_ = nullptr;
    // Decides how paths start: in a scene the first part names a root object, in a template it
    // names a child of the root. It also makes names required for a scene's root objects.
    bool scene_ = false;
    // Filled by AddNode during the tree walk and worked off by CompilePending, as is the list
    // below.
    std::vector<PendingFields> pending_;
    std::vector<PendingOverride> overrides_;

    // ---- the tree ----

    // The numbers of a JSON array (at most 4) into out; an entry that is not a number fails naming its place.
    bool ReadNumbers(const json& arr, const std::string& path, float* out) {
        // The caller must have checked the length first, as out has to hold one float for each
        // entry. On failure the entries before the bad one are already written.
        for (size_t i = 0; i < arr.size(); ++i) {
            if (!arr[i].is_number()) return Fail(path + "/" + std::to_string(i), "expected number, got " + JsonType(arr[i]));
            out[i] = ToFloat(arr[i].get<double>());
        }
        return true;
    }

    // Fills out only after all three numbers have been read, so a failure leaves it unchanged.
    bool ReadVec3(const json& v, const std::string& path, Vector3& out) {
        if (!v.is_array() || v.size() != 3) return Fail(path, "expected [x, y, z], got " + JsonType(v));
        float f[3];
        if (!ReadNumbers(v, path, f)) return false;
        out = {f[0], f[1], f[2]};
        return true;
    }

    // Accepts [x, y, z] or {"euler": [x, y, z]} in degrees, and [x, y, z, w] as a quaternion. Node
    // rotations and Quaternion fields both go through here, so they accept the same forms.
    bool ReadRotation(const json& v, const std::string& path, Quaternion& out) {
        const json* arr = &v;
        std::string p = path;
        if (v.is_object() && v.size() == 1 && v.contains("euler")) {
            arr = &v["euler"];
            // Keeps the error path on the list itself, for example ".../rotation/euler/1" for a
            // bad second angle.
            p += "/euler";
        }
        if (!arr->is_array() || (arr->size() != 3 && arr->size() != 4))
            return Fail(p, "expected Euler [x, y, z] in degrees or [x, y, z, w], got " + JsonType(*arr));
        float f[4] = {0, 0, 0, 1};
        if (!ReadNumbers(*arr, p, f)) return false;
        if (arr->size() == 3 || arr != &v) {
            out = Quaternion::Euler(f[0], f[1], f[2]);
        } else {
            Quaternion q{f[0], f[1], f[2], f[3]};
            // The dot product is the squared length, so this turns away quaternions shorter than
            // about 0.0001, which cannot be normalised in a meaningful way. Others need not be
            // unit length: [0, 0, 0, 2] becomes [0, 0, 0, 1].
            if (std::fabs(Quaternion::Dot(q, q)) < 1e-8f) return Fail(p, "a rotation [x, y, z, w] must not be all zero");
            out = q.Normalized();
        }
        return true;
    }

    // Writes only the properties present in obj. That lets one method serve both a new node, which
    // keeps its defaults for the rest, and a template instance, which keeps the values copied from
    // the template.
    bool ReadPose(const json& obj, const std::string& path, Template::Node& n) {
        if (obj.contains("position") && !ReadVec3(obj["position"], path + "/position", n.position)) return false;
        if (obj.contains("rotation") && !ReadRotation(obj["rotation"], path + "/rotation", n.rotation)) return false;
        if (obj.contains("scale") && !ReadVec3(obj["scale"], path + "/scale", n.scale)) return false;
        if (obj.contains("name")) {
            if (!obj["name"].is_string()) return Fail(path + "/name", "expected string, got " + JsonType(obj["name"]));
            n.name = obj["name"].get<std::string>();
        }
        if (obj.contains("tag")) {
            if (!obj["tag"].is_string()) return Fail(path + "/tag", "expected string, got " + JsonType(obj["tag"]));
            n.tag = obj["tag"].get<std::string>();
        }
        if (obj.contains("layer")) {
            const json& l = obj["layer"];
            // Only a whole number counts as a layer number; 3.0 is refused. The name form gives
            // the same result as its number, so "Water" and 4 are equal.
            if (l.is_number_integer() && l.get<int>() >= 0 && l.get<int>() < 32) n.layer = l.get<int>();
            else if (l.is_string() && LayerFromName(l.get<std::string>()) >= 0) n.layer = LayerFromName(l.get<std::string>());
            else return Fail(path + "/layer", "expected a layer number 0..31 or a layer name");
        }
        if (obj.contains("active")) {
            if (!obj["active"].is_boolean()) return Fail(path + "/active", "expected boolean, got " + JsonType(obj["active"]));
            n.active = obj["active"].get<bool>();
        }
        return true;
    }

    // Appends the node for obj, then its components and, by recursion, its children, so a parent
    // has a smaller index than its children. A parent of -1 marks a root. If obj names a template,
    // a copy of that template's whole tree takes the place of the new node, and components and
    // children listed here are added to the copy's root.
    bool AddNode(const json& obj, int parent, const std::string& path, const std::string& defaultName) {
        if (!obj.is_object()) return Fail(path, "expected an object, got " + JsonType(obj));
        static const char* keys[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                     "components", "children", "template", "overrides"};
        // Unknown keys are errors, so a misspelt "postion" is reported instead of being silently
        // ignored.
        for (auto& item : obj.items()) {
            const std::string& k = item.key();
            if (std::find_if(std::begin(keys), std::end(keys), [&](const char* x) { return k == x; }) == std::end(keys))
                return Fail(path + "/" + Escape(k), "unknown key");
        }
        // The node is addressed by this index from here on. A reference into the vector would not
        // survive the push_back calls made for copied nodes and children.
        size_t index = nodes_->size();
        if (obj.contains("template")) {
            const json& tv = obj["template"];
            // At least two characters, because "@" alone would leave an empty name.
            if (!tv.is_string() || tv.get<std::string>().size() < 2 || tv.get<std::string>()[0] != '@')
                return Fail(path + "/template", "expected a template reference \"@Name\"");
            std::string tname = tv.get<std::string>().substr(1);
            Template* other = content_.Resolve(tname);
            if (!other) return Fail(path + "/template", "no template named \"" + tname + "\"");
            // The other template must be fully compiled before its nodes are copied, since the
            // copy takes over its components together with their finished field writes.
            if (!content_.EnsureCompiled(*other, error)) {
                // A message already set by the nested compile is kept, as it points at the real
                // place; this one only fills the gap when there is none.
                if (error.empty()) error = file_ + ": " + path + "/template: template \"" + tname + "\" failed to load";
                return false;
            }
            // Copy the other template's nodes in, shifting their indices.
            for (const Template::Node& src : other->nodes_) {
                Template::Node n = src;
                // The copied root hangs under this node's parent, and inner links move by the
                // number of nodes already present: with index 5, a parent of 2 becomes 7.
                n.parent = src.parent < 0 ? parent : src.parent + static_cast<int>(index);
                // The copied writes hold node numbers counted from their own template's start, so
                // base has to move along with the nodes. A base of 0 copied in at index 5 becomes
                // 5.
                for (auto& c : n.components) c.base += index;
                nodes_->push_back(std::move(n));
            }
            Template::Node& root = (*nodes_)[index];
            // Runs after the copy, so properties given on the instance replace those of the
            // template's root.
            if (!ReadPose(obj, path, root)) return false;
            // Only noted here. The children and components of this instance are not in place yet,
            // and override values may refer to objects further on.
            if (obj.contains("overrides")) overrides_.push_back({index, &obj["overrides"], path + "/overrides"});
        } else {
            if (obj.contains("overrides")) return Fail(path + "/overrides", "overrides belong to template instances");
            Template::Node n;
            n.name = defaultName;
            n.parent = parent;
            nodes_->push_back(std::move(n));
            // The default name is set before this call, so a "name" in the JSON replaces it.
            if (!ReadPose(obj, path, (*nodes_)[index])) return false;
            // A reference in a scene starts with a root object's name, so a nameless root could
            // not be reached. Children may stay nameless, but then no path can name them.
            if ((*nodes_)[index].name.empty() && parent < 0 && scene_) return Fail(path, "a scene object needs a name");
        }
        if (obj.contains("components")) {
            const json& list = obj["components"];
            if (!list.is_array()) return Fail(path + "/components", "expected a list, got " + JsonType(list));
            for (size_t i = 0; i < list.size(); ++i) {
                std::string cp = path + "/components/" + std::to_string(i);
                const json& c = list[i];
                if (!c.is_object()) return Fail(cp, "expected an object, got " + JsonType(c));
                for (auto& [k, v] : c.items())
                    if (k != "type" && k != "enabled" && k != "fields") return Fail(cp + "/" + Escape(k), "unknown key (a component has \"type\", \"enabled\", \"fields\")");
                // The type is looked up in the registry right below, so a missing or non-string
                // "type" has to be stopped first.
                if (!c.contains("type") || !c["type"].is_string()) return Fail(cp + "/type", "a component needs a \"type\" name");
                std::string tn = c["type"].get<std::string>();
                const ComponentType* type = ComponentRegistry::Get().Find(tn);
                if (!type) return Fail(cp + "/type", "unknown component type \"" + tn + "\"");
                Template::ComponentDesc d;
                d.type = type;
                // Fields written in this file count nodes from this file's first node, even when
                // the component is added to the root of a template instance; the copied components
                // beside it keep their own base.
                d.base = RootOf(index);
                if (c.contains("enabled")) {
                    if (!c["enabled"].is_boolean()) return Fail(cp + "/enabled", "expected boolean, got " + JsonType(c["enabled"]));
                    d.enabled = c["enabled"].get<bool>();
                }
                (*nodes_)[index].components.push_back(std::move(d));
                if (c.contains("fields")) {
                    if (!c["fields"].is_object()) return Fail(cp + "/fields", "expected an object, got " + JsonType(c["fields"]));
                    // The component was just appended, so it is the last one. Later additions go
                    // behind it and leave this index valid.
                    pending_.push_back({index, (*nodes_)[index].components.size() - 1, &c["fields"], cp + "/fields"});
                }
            }
        }
        if (obj.contains("children")) {
            const json& list = obj["children"];
            if (!list.is_array()) return Fail(path + "/children", "expected a list, got " + JsonType(list));
            // Passes on this node's own index as the parent. For an instance that is the copied
            // root, so the new children stand beside those from the template.
            for (size_t i = 0; i < list.size(); ++i)
                if (!AddNode(list[i], static_cast<int>(index), path + "/children/" + std::to_string(i), "")) return false;
        }
        return true;
    }

    // References in this file are relative to its first node (template root, or the scene's first root).
    size_t RootOf(size_t) const { return 0; }

    // ---- paths ----

    /// Node index for a path relative to the scope root; -1 if none.
    int FindPath(std::string_view path) const {
        const auto& nodes = *nodes_;
        // -1 is the parent value of root nodes, so in a scene the first part is matched against
        // the roots. A template starts at its root instead: "Arm/Hand" there means the root's
        // child Arm and its child Hand.
        int cur = -1;
        if (!scene_) {
            cur = 0;
        }
        size_t start = 0;
        bool first = true;
        // "<=" gives an empty path one pass, and the last part sets start to size + 1 to end the
        // loop.
        while (start <= path.size()) {
            size_t slash = path.find('/', start);
            std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            start = slash == std::string_view::npos ? path.size() + 1 : slash + 1;
            if (part.empty() || part == ".") {
                // An empty path names no object in a scene, and neither does one with a leading
                // slash. In a template the empty part is skipped, so "" yields the root, node 0.
                if (scene_ && first && part.empty()) return -1;
                first = false;
                continue;
            }
            first = false;
            int next = -1;
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i].parent == cur && nodes[i].name == part) { next = static_cast<int>(i); break; }
            if (next < 0) return -1;
            cur = next;
        }
        return cur;
    }

    // ---- values ----

    // Each field kind has its own compiler: it checks the JSON value against the field's type and returns the
    // write that sets the field when a component is built.
    using ValueCompiler = bool (ContentCompiler::*)(const FieldType&, const json&, const std::string&, Apply&);
    // One row of the table that pairs a field kind with the method that compiles it. A new kind
    // needs a row in Compilers.
    struct KindCompiler {
        FieldKind kind;
        ValueCompiler compile;
    };
    // A kind may share a method with others; the method then looks at the FieldType it is given to
    // tell them apart. The order of rows does not matter, as they are looked up by kind.
    static constexpr auto Compilers() {
        return std::to_array<KindCompiler>({
            {FieldKind::Bool, &ContentCompiler::CompileBool},
            {FieldKind::Int, &ContentCompiler::CompileInteger},
            {FieldKind::Int64, &ContentCompiler::CompileInteger},
            {FieldKind::UInt32, &ContentCompiler::CompileInteger},
            {FieldKind::Enum, &ContentCompiler::CompileInteger},
            {FieldKind::Float, &ContentCompiler::CompileFloat},
            {FieldKind::Double, &ContentCompiler::CompileDouble},
            {FieldKind::String, &ContentCompiler::CompileString},
            {FieldKind::Vector2, &ContentCompiler::CompileVector},
            {FieldKind::Vector3, &ContentCompiler::CompileVector},
            {FieldKind::Vector4, &ContentCompiler::CompileVector},
            {FieldKind::Quaternion, &ContentCompiler::CompileQuaternion},
            {FieldKind::Color, &ContentCompiler::CompileColor},
            {FieldKind::Curve, &ContentCompiler::CompileCurve},
            {FieldKind::TemplateRef, &ContentCompiler::CompileTemplateRef},
            {FieldKind::ObjectRef, &ContentCompiler::CompileObjectRef},
            {FieldKind::TransformRef, &ContentCompiler::CompileObjectRef},
            {FieldKind::ComponentRef, &ContentCompiler::CompileComponentRef},
            {FieldKind::List, &ContentCompiler::CompileList},
            {FieldKind::Record, &ContentCompiler::CompileNestedRecord},
        });
    }
    /// Every kind has a compiler (checked by kind when this file compiles).
    static constexpr bool EveryKindHasACompiler() {
        // Marks the kinds that occur in the table, so a gap is noticed whatever the order. A kind
        // outside kFieldKindCount would index past the array, which is an error in a constant
        // expression.
        std::array<bool, kFieldKindCount> seen{};
        for (const KindCompiler& k : Compilers()) seen[static_cast<size_t>(k.kind)] = true;
        for (bool b : seen)
            if (!b) return false;
        return true;
    }
    // Rearranges the rows into an array indexed by kind, so that CompileValue finds its method
    // with one lookup.
    static constexpr std::array<ValueCompiler, kFieldKindCount> CompilerOfKind() {
        std::array<ValueCompiler, kFieldKindCount> table{};
        for (const KindCompiler& k : Compilers()) table[static_cast<size_t>(k.kind)] = k.compile;
        return table;
    }

    // Sends a value to the compiler for its kind. Lists and records call back into this method for
    // their parts, which is how nested values of any depth are handled. On success out holds the
    // write; on failure it must not be used.
    bool CompileValue(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        static constexpr std::array<ValueCompiler, kFieldKindCount> compilerOf = CompilerOfKind();
        // Placed inside a method body because the class's constexpr functions can only be
        // evaluated once the class is complete, which it is here but not at class scope.
        static_assert(EveryKindHasACompiler(), "a field kind has no compiler");
        const size_t kind = static_cast<size_t>(type.kind);
        // Guards the table lookup against a kind value beyond the known ones.
        if (kind >= compilerOf.size()) return Fail(path, "unsupported field type");
        return (this->*compilerOf[kind])(type, v, path, out);
    }

    // The usual type-mismatch message. Like Fail it returns false, so callers can return its
    // result directly.
    bool Wrong(const std::string& path, const json& v, const std::string& expected) {
        return Fail(path, "expected " + expected + ", got " + JsonType(v));
    }

    // Shows the pattern of the simple kinds: check the JSON now, copy the value into the lambda,
    // and write it through p later. The lambda does not touch the JSON, which may be gone by then,
    // and p must point to a field of exactly this type.
    bool CompileBool(const FieldType&, const json& v, const std::string& path, Apply& out) {
        if (!v.is_boolean()) return Wrong(path, v, "boolean");
        bool b = v.get<bool>();
        out = [b](void* p, const Context&) { *static_cast<bool*>(p) = b; };
        return true;
    }

    // Int, Int64, UInt32 and Enum: a whole number (also written as 3.0) in the field's range.
    bool CompileInteger(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        long long i;
        // A number written with a decimal point is accepted if it has no fraction: 3.0 gives 3,
        // while 3.5 is refused. The 9e15 bound stays below 2^53, up to which a double holds every
        // whole number exactly.
        if (v.is_number_integer()) i = v.get<long long>();
        else if (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>() && std::fabs(v.get<double>()) < 9e15) i = static_cast<long long>(v.get<double>());
        else return Wrong(path, v, "integer");
        if (type.kind == FieldKind::Int && (i < INT32_MIN || i > INT32_MAX)) return Fail(path, "integer out of range");
        if (type.kind == FieldKind::UInt32 && (i < 0 || i > UINT32_MAX)) return Fail(path, "integer out of range");
        if (type.kind == FieldKind::Int) out = [i](void* p, const Context&) { *static_cast<int*>(p) = static_cast<int>(i); };
        else if (type.kind == FieldKind::Int64) out = [i](void* p, const Context&) { *static_cast<int64_t*>(p) = i; };
        else if (type.kind == FieldKind::UInt32) out = [i](void* p, const Context&) { *static_cast<uint32_t*>(p) = static_cast<uint32_t>(i); };
        else {
            // An enum field is written through an integer of its own storage size, because a wider
            // write would run over the memory next to the field.
            int size = type.enumSize;
            out = [i, size](void* p, const Context&) {
                switch (size) {
                    case 1: *static_cast<int8_t*>(p) = static_cast<int8_t>(i); break;
                    case 2: *static_cast<int16_t*>(p) = static_cast<int16_t>(i); break;
                    case 8: *static_cast<int64_t*>(p) = i; break;
                    default: *static_cast<int32_t*>(p) = static_cast<int32_t>(i); break;
                }
            };
        }
        return true;
    }

    bool CompileFloat(const FieldType&, const json& v, const std::string& path, Apply& out) {
        if (!v.is_number()) return Wrong(path, v, "number");
        float f = ToFloat(v.get<double>());
        out = [f](void* p, const Context&) { *static_cast<float*>(p) = f; };
        return true;
    }

    // The value keeps its double precision, but it has passed CheckNumbers like every other
    // number, so its size is limited to the float range.
    bool CompileDouble(const FieldType&, const json& v, const std::string& path, Apply& out) {
        if (!v.is_number()) return Wrong(path, v, "number");
        double d = v.get<double>();
        out = [d](void* p, const Context&) { *static_cast<double*>(p) = d; };
        return true;
    }

    bool CompileString(const FieldType&, const json& v, const std::string& path, Apply& out) {
        if (!v.is_string()) return Wrong(path, v, "string");
        std::string s = v.get<std::string>();
        out = [s](void* p, const Context&) { *static_cast<std::string*>(p) = s; };
        return true;
    }

    // Vector2, Vector3 and Vector4: a list of exactly that many numbers.
    bool CompileVector(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        // The length is fixed by the kind and checked before ReadNumbers fills f, which has room
        // for four.
        size_t n = type.kind == FieldKind::Vector2 ? 2 : type.kind == FieldKind::Vector3 ? 3 : 4;
        if (!v.is_array() || v.size() != n) return Wrong(path, v, type.description);
        float f[4] = {0, 0, 0, 0};
        if (!ReadNumbers(v, path, f)) return false;
        if (n == 2) out = [x = Vector2{f[0], f[1]}](void* p, const Context&) { *static_cast<Vector2*>(p) = x; };
        else if (n == 3) out = [x = Vector3{f[0], f[1], f[2]}](void* p, const Context&) { *static_cast<Vector3*>(p) = x; };
        else out = [x = Vector4{f[0], f[1], f[2], f[3]}](void* p, const Context&) { *static_cast<Vector4*>(p) = x; };
        return true;
    }

    bool CompileQuaternion(const FieldType&, const json& v, const std::string& path, Apply& out) {
        Quaternion q;
        if (!ReadRotation(v, path, q)) return false;
        out = [q](void* p, const Context&) { *static_cast<Quaternion*>(p) = q; };
        return true;
    }

    // "#rrggbb", "#rrggbbaa" or [r, g, b(, a)].
    bool CompileColor(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        Color c;
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            // The digits are checked up front because std::stoi throws when it finds no digit and
            // stops quietly at a bad second one.
            bool okHex = s.size() >= 7 && s[0] == '#' && (s.size() == 7 || s.size() == 9) &&
                         std::all_of(s.begin() + 1, s.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
            if (!okHex) return Fail(path, "expected a colour \"#rrggbb\" or \"#rrggbbaa\"");
            // Two hex digits scaled to 0..1. "#ff8000" gives 255, 128 and 0, so red 1.0, green
            // about 0.502 and blue 0; without a fourth pair alpha is 1.
            auto byte = [&](size_t at) { return static_cast<float>(std::stoi(s.substr(at, 2), nullptr, 16)) / 255.0f; };
            c = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
        } else {
            if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return Wrong(path, v, type.description);
            // The last entry is alpha and starts at 1, so [r, g, b] is opaque. List values are
            // taken as written, without the division by 255 used for hex.
            float f[4] = {0, 0, 0, 1};
            if (!ReadNumbers(v, path, f)) return false;
            c = {f[0], f[1], f[2], f[3]};
        }
        out = [c](void* p, const Context&) { *static_cast<Color*>(p) = c; };
        return true;
    }

    // A list of keys ([time, value], [time, value, inTangent, outTangent] or an object), or {"keys": [...]}.
    bool CompileCurve(const FieldType&, const json& v, const std::string& path, Apply& out) {
        const json* keys = &v;
        std::string kp = path;
        if (v.is_object()) {
            if (v.size() != 1 || !v.contains("keys")) return Fail(path, "a curve object has only \"keys\"");
            keys = &v["keys"];
            kp += "/keys";
        }
        if (!keys->is_array()) return Wrong(path, v, "curve (list of [time, value, inTangent, outTangent])");
        Curve curve;
        for (size_t i = 0; i < keys->size(); ++i) {
            const json& k = (*keys)[i];
            std::string ip = kp + "/" + std::to_string(i);
            Keyframe key;
            if (k.is_array()) {
                // Two numbers leave both tangents at 0. Three are refused, since it would be
                // unclear which tangent was meant.
                if (k.size() != 2 && k.size() != 4) return Fail(ip, "a key is [time, value] or [time, value, inTangent, outTangent]");
                float f[4] = {0, 0, 0, 0};
                if (!ReadNumbers(k, ip, f)) return false;
                key = {f[0], f[1], f[2], f[3]};
            } else if (k.is_object()) {
                for (auto& [name, val] : k.items()) {
                    // Picks the member that the name stands for, or null for an unknown name.
                    // Members that are not named keep the defaults of Keyframe.
                    float* dst = name == "time" ? &key.time : name == "value" ? &key.value
                               : name == "inTangent" ? &key.inTangent : name == "outTangent" ? &key.outTangent : nullptr;
                    if (!dst) return Fail(ip + "/" + Escape(name), "unknown key (time, value, inTangent, outTangent)");
                    if (!val.is_number()) return Fail(ip + "/" + Escape(name), "expected number, got " + JsonType(val));
                    *dst = ToFloat(val.get<double>());
                }
            } else {
                return Fail(ip, "expected a key, got " + JsonType(k));
            }
            // Checked against the key before it. Equal times pass, so 0, 1, 1, 2 is accepted and
            // 0, 2, 1 fails at the third key.
            if (!curve.keys.empty() && key.time < curve.keys.back().time) return Fail(ip, "keys must be in time order");
            curve.keys.push_back(key);
        }
        out = [curve](void* p, const Context&) { *static_cast<Curve*>(p) = curve; };
        return true;
    }

    // "@Name" of a loaded template, or null.
    bool CompileTemplateRef(const FieldType&, const json& v, const std::string& path, Apply& out) {
        if (v.is_null()) {
            out = [](void* p, const Context&) { *static_cast<TemplateRef*>(p) = TemplateRef(); };
            return true;
        }
        if (!v.is_string() || v.get<std::string>().size() < 2 || v.get<std::string>()[0] != '@')
            return Wrong(path, v, "template reference \"@Name\"");
        std::string name = v.get<std::string>().substr(1);
        const Template* t = content_.Resolve(name);
        if (!t) return Fail(path, "dangling reference: no template named \"" + name + "\"");
        // The write keeps the pointer, so the Template must stay at the same address for as long
        // as the write can run.
        out = [t, name](void* p, const Context&) { *static_cast<TemplateRef*>(p) = TemplateRef(t, name); };
        return true;
    }

    // ObjectRef and TransformRef: a path from this file's root, or null.
    bool CompileObjectRef(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        if (v.is_null()) {
            out = [](void*, const Context&) {};
            return true;
        }
        if (!v.is_string()) return Wrong(path, v, "object path");
        int node = FindPath(v.get<std::string>());
        if (node < 0) return Fail(path, "dangling reference: no object at \"" + v.get<std::string>() + "\"");
        size_t n = static_cast<size_t>(node);
        if (type.kind == FieldKind::ObjectRef)
            out = [n](void* p, const Context& c) { *static_cast<Ref<SceneObject>*>(p) = Ref<SceneObject>(c.objects[c.base + n]); };
        else
            out = [n](void* p, const Context& c) { *static_cast<Ref<Transform>*>(p) = Ref<Transform>(&c.objects[c.base + n]->transform()); };
        return true;
    }

    // A path, or {"path", "type"}: the first component on that object that is (or derives from) the field's type.
    bool CompileComponentRef(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        if (v.is_null()) {
            out = [](void*, const Context&) {};
            return true;
        }
        // A missing "path" leaves this empty, which means the root in a template and an unresolved
        // reference in a scene.
        std::string objPath, typeName;
        if (v.is_string()) {
            objPath = v.get<std::string>();
        } else if (v.is_object()) {
            for (auto& [k, x] : v.items()) {
                if (k != "path" && k != "type") return Fail(path + "/" + Escape(k), "unknown key (a component reference has \"path\" and \"type\")");
                if (!x.is_string()) return Fail(path + "/" + k, "expected string, got " + JsonType(x));
            }
            if (v.contains("path")) objPath = v["path"].get<std::string>();
            if (v.contains("type")) typeName = v["type"].get<std::string>();
        } else {
            return Wrong(path, v, "component reference {\"path\", \"type\"}");
        }
        int node = FindPath(objPath);
        if (node < 0) return Fail(path, "dangling reference: no object at \"" + objPath + "\"");
        const auto& comps = (*nodes_)[static_cast<size_t>(node)].components;
        int found = -1;
        for (size_t i = 0; i < comps.size(); ++i) {
            const ComponentType* ct = comps[i].type;
            if (!typeName.empty() && ct->name != typeName) continue;
            if (type.componentType && !ct->IsA(*type.componentType)) {
                // The user asked for this type by name, so a mismatch is an error instead of a
                // reason to look further.
                if (!typeName.empty()) return Fail(path, "a " + typeName + " does not fit this reference");
                continue;
            }
            found = static_cast<int>(i);
            break;
        }
        if (found < 0)
            return Fail(path, "dangling reference: no " + (typeName.empty() ? std::string("fitting component") : typeName) +
                                  " on \"" + objPath + "\"");
        size_t n = static_cast<size_t>(node), ci = static_cast<size_t>(found);
        auto assign = type.assignComponent;
        out = [n, ci, assign](void* p, const Context& c) {
            // Relies on the built object holding its components in the order of the node's list.
            // The assign function comes from the field's type, as only that knows which pointer
            // type to store.
            assign(p, c.objects[c.base + n]->components()[ci].get());
        };
        return true;
    }

    // Compiles each element on its own, with its index in the error path, into a write that is run
    // later on that element's slot.
    bool CompileList(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        if (!v.is_array()) return Wrong(path, v, "list");
        std::vector<Apply> elems(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            if (!CompileValue(*type.element, v[i], path + "/" + std::to_string(i), elems[i])) return false;
        // The write keeps this pointer, so the field type description must outlive the compiled
        // template.
        const FieldType* t = &type;
        out = [elems = std::move(elems), t](void* p, const Context& c) {
            // Emptied first so that every element starts fresh. Writes for a record touch only the
            // fields named in the JSON, and values from an earlier list would otherwise show
            // through.
            t->listResize(p, 0);
            t->listResize(p, elems.size());
            for (size_t i = 0; i < elems.size(); ++i) elems[i](t->listAt(p, i), c);
        };
        return true;
    }

    // Bundles the writes of the record's fields into one. They all get the address of the record,
    // and each finds its own field from there.
    bool CompileNestedRecord(const FieldType& type, const json& v, const std::string& path, Apply& out) {
        if (!v.is_object()) return Wrong(path, v, "object");
        std::vector<Apply> parts;
        if (!CompileRecord(*type.record(), v, path, parts)) return false;
        out = [parts = std::move(parts)](void* p, const Context& c) {
            for (auto& a : parts) a(p, c);
        };
        return true;
    }

    // Appends one write for each key in obj, used for component fields, overrides and nested
    // records alike. Fields that are not mentioned get no write and keep what they had. A failure
    // can leave earlier writes in out.
    bool CompileRecord(const RecordInfo& info, const json& obj, const std::string& path, std::vector<Apply>& out) {
        for (auto& [key, value] : obj.items()) {
            std::string fp = path + "/" + Escape(key);
            const FieldInfo* f = info.Find(key);
            if (!f) return Fail(fp, "unknown field \"" + key + "\"");
            Apply a;
            if (!CompileValue(*f->type, value, fp, a)) return false;
            // Turns the address of the record into the address of the field. It is copied out so
            // that the write does not depend on the FieldInfo.
            auto locate = f->locate;
            out.push_back([locate, a = std::move(a)](void* obj, const Context& c) { a(locate(obj), c); });
        }
        return true;
    }

    // The second pass, run when all nodes and components are in place. From here on the node and
    // component lists do not grow, so references into them are stable. Fields come before
    // overrides, which then append behind them.
    bool CompilePending() {
        for (auto& p : pending_) {
            Template::ComponentDesc& d = (*nodes_)[p.node].components[p.component];
            if (!CompileRecord(*d.type->fields(), *p.fields, p.path, d.fields)) return false;
            d.base = 0;
        }
        for (auto& o : overrides_) {
            const json& list = *o.entry;
            if (!list.is_array()) return Fail(o.path, "expected a list, got " + JsonType(list));
            for (size_t i = 0; i < list.size(); ++i) {
                const json& e = list[i];
                std::string ep = o.path + "/" + std::to_string(i);
                if (!e.is_object() || !e.contains("type") || !e["type"].is_string() || !e.contains("fields") || !e["fields"].is_object())
                    return Fail(ep, "an override is {\"path\", \"type\", \"fields\"}");
                for (auto& [k, v] : e.items())
                    if (k != "path" && k != "type" && k != "fields") return Fail(ep + "/" + Escape(k), "unknown key");
                std::string rel = e.contains("path") && e["path"].is_string() ? e["path"].get<std::string>() : "";
                // Paths of an override are relative to the instance root.
                int node = static_cast<int>(o.node);
                size_t start = 0;
                while (start < rel.size()) {
                    size_t slash = rel.find('/', start);
                    std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                    start = slash == std::string::npos ? rel.size() : slash + 1;
                    // Skips the empty parts left by a leading, doubled or trailing slash.
                    if (part.empty()) continue;
                    int next = -1;
                    for (size_t j = 0; j < nodes_->size(); ++j)
                        if ((*nodes_)[j].parent == node && (*nodes_)[j].name == part) { next = static_cast<int>(j); break; }
                    if (next < 0) return Fail(ep + "/path", "no object at \"" + rel + "\" in the instance");
                    node = next;
                }
                std::string tn = e["type"].get<std::string>();
                auto& comps = (*nodes_)[static_cast<size_t>(node)].components;
                // The first component with exactly this type name is taken, so a second one of the
                // same type on that object cannot be reached by an override.
                auto it = std::find_if(comps.begin(), comps.end(), [&](auto& c) { return c.type->name == tn; });
                if (it == comps.end()) return Fail(ep + "/type", "no " + tn + " on \"" + rel + "\" in the instance");
                // Override fields refer to objects from this file's root, like every other field here.
                std::vector<Apply> parts;
                if (!CompileRecord(*it->type->fields(), e["fields"], ep + "/fields", parts)) return false;
                // Read now and captured, because base grows when this template is itself copied
                // into another, while the distance to this file's root stays the same.
                size_t shift = it->base;
                for (auto& a : parts) {
                    // The component's own base is the nested template's start; ours is 0.
                    it->fields.push_back([a, shift](void* obj, const Context& c) { a(obj, Context{c.objects, c.base - shift}); });
                }
            }
        }
        return true;
    }
};

// Uses a new compiler for each call, so no error or pending entry carries over from another file.
// The JSON is needed only until this returns, since the finished writes hold copies of their
// values.
Result<void> CompileTemplate(Content& content, Template& t, const json& root, const std::string& file) {
    ContentCompiler c(content, file);
    if (!c.CompileTemplate(t, root)) return Error(c.error);
    return Ok();
}

// Works like CompileTemplate above, but with scene rules for roots, names and paths. If it fails,
// t may hold part of the scene.
Result<void> CompileScene(Content& content, Template& t, const json& root, const std::string& file) {
    ContentCompiler c(content, file);
    if (!c.CompileScene(t, root)) return Error(c.error);
    return Ok();
}

}  // namespace engine
