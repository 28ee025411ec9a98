/*
 * Turns a folder of JSON files into compiled templates and scenes, and builds World objects from
 * them. Load parses all templates, then compiles them, and only then reads the scenes.
 * EnsureCompiled tracks which templates are finished or in progress, so each is compiled once and
 * a cycle ends in an error. Building a scene or an instance follows one order: create the objects,
 * place them if needed, then wake them.
 */
#include "engine/content/Content.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/ContentCompiler.h"
#include "engine/core/World.h"

#ifndef RL_CONTENT_DIR
#define RL_CONTENT_DIR "content"
#endif

namespace engine {

using nlohmann::json;

namespace {

// An empty file counts as read and gives an empty string; only a failed open or a read error
// returns false.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

// Opening a folder for reading can succeed on POSIX systems, so Load asks this first and can
// report the real mistake.
bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that cannot be opened gives an empty list, so the templates and scenes subfolders are
// optional.
std::vector<std::string> JsonFilesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) out.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes the load order, and the first error reported, the
    // same on each run. The order is by character, so "10.json" comes before "2.json".
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

Content::Content() = default;
Content::~Content() = default;

std::string Content::DefaultDirectory() {
    const char* env = std::getenv("RL_CONTENT_DIR");
    // A variable that is set but empty counts as unset.
    if (env && *env) return env;
    return RL_CONTENT_DIR;
}

Template* Content::Resolve(std::string_view name) {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : it->second.get();
}

bool Content::EnsureCompiled(Template& t, std::string& error) {
    if (t.compiled_) return true;
    // If compiling A leads to B and B asks for A again, A is still marked as compiling, so the
    // cycle is reported instead of recursing without end.
    if (t.compiling_) {
        error = t.file_ + ": template \"" + t.name_ + "\" contains itself";
        return false;
    }
    auto src = sources_.find(t.name_);
    if (src == sources_.end()) {
        error = t.file_ + ": template \"" + t.name_ + "\" has no source";
        return false;
    }
    t.compiling_ = true;
    Result<void> compiled = CompileTemplate(*this, t, *src->second, t.file_);
    // Cleared before the result is checked, so a later attempt at a failed template is not
    // mistaken for a cycle.
    t.compiling_ = false;
    if (!compiled.ok()) {
        error = compiled.error;
        // Drops whatever nodes the failed compile had already added.
        t.nodes_.clear();
        return false;
    }
    t.compiled_ = true;
    return true;
}

Result<const Template*> Content::AddTemplateFromString(const std::string& name, std::string_view text, const std::string& file) {
    if (name.empty()) return Error(file + ": a template needs a name");
    // Refusing a duplicate also keeps pointers from FindTemplate valid, since the existing
    // template is not replaced.
    if (templates_.count(name)) return Error(file + ": template \"" + name + "\" is already loaded");
    auto parsed = ParseContentJson(text, file);
    if (!parsed.ok()) return Error(parsed.error);
    auto doc = std::make_shared<json>(std::move(parsed.value()));
    auto t = std::make_unique<Template>(name, file);
    Template* raw = t.get();
    // Both entries must exist before compiling: EnsureCompiled takes the JSON from sources_, and
    // Resolve finds templates only in templates_. On failure both are removed again, so the name
    // can be reused. The raw pointer stays valid because moving the unique_ptr does not move the
    // template.
    templates_.emplace(name, std::move(t));
    sources_[name] = doc;
    std::string error;
    if (!EnsureCompiled(*raw, error)) {
        templates_.erase(name);
        sources_.erase(name);
        return Error(error);
    }
    sources_.erase(name);
    return static_cast<const Template*>(raw);
}

Result<void> Content::AddSceneFromString(int index, std::string_view text, const std::string& file) {
    auto parsed = ParseContentJson(text, file);
    if (!parsed.ok()) return Error(parsed.error);
    const json& doc = parsed.value();
    auto t = std::make_unique<Template>("scene " + std::to_string(index), file);
    // The scene is compiled before it is stored, so an error leaves any earlier scene with this
    // index in place. Success replaces that scene, and pointers to it from scene() then dangle.
    if (Result<void> r = CompileScene(*this, *t, doc, file); !r.ok()) return Error(r.error);
    t->compiled_ = true;
    scenes_[index] = std::move(t);
    return Ok();
}

Result<std::shared_ptr<Content>> Content::Load(const std::string& dir) {
    auto content = std::make_shared<Content>();
    content->dir_ = dir;
    // JsonFilesIn treats an unopenable folder as empty, so without this probe a wrong path would
    // load as content with nothing in it.
    DIR* probe = opendir(dir.c_str());
    if (!probe) return Error("content folder " + dir + " cannot be opened");
    closedir(probe);
    // Every template's name is known before any is compiled, so they may refer to each other.
    std::string tdir = dir + "/templates";
    for (const std::string& f : JsonFilesIn(tdir)) {
        std::string path = tdir + "/" + f, text;
        if (IsFolder(path)) return Error(path + ": is a folder, not a template file");
        if (!ReadFile(path, text)) return Error(path + ": cannot be read");
        auto parsed = ParseContentJson(text, path);
        if (!parsed.ok()) return Error(parsed.error);
        auto doc = std::make_shared<json>(std::move(parsed.value()));
        // Cuts off ".json", five characters: "wheel.json" becomes the template "wheel".
        std::string name = f.substr(0, f.size() - 5);
        content->templates_.emplace(name, std::make_unique<Template>(name, path));
        content->sources_[name] = doc;
    }
    for (auto& [name, t] : content->templates_) {
        std::string error;
        if (!content->EnsureCompiled(*t, error)) return Error(error);
    }
    // The parsed JSON is needed only for compiling templates, and all of them are compiled by now.
    content->sources_.clear();
    std::string sdir = dir + "/scenes";
    for (const std::string& f : JsonFilesIn(sdir)) {
        std::string stem = f.substr(0, f.size() - 5);
        std::string path = sdir + "/" + f, text;
        // Digits only, and at most four, keep the index within 0 to 9999, so std::stoi below
        // cannot throw.
        if (stem.empty() || !std::all_of(stem.begin(), stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) || stem.size() > 4)
            return Error(path + ": a scene file is named by its index, like 2.json");
        if (IsFolder(path)) return Error(path + ": is a folder, not a scene file");
        if (!ReadFile(path, text)) return Error(path + ": cannot be read");
        Result<void> r = content->AddSceneFromString(std::stoi(stem), text, path);
        if (!r.ok()) return Error(r.error);
    }
    return content;
}

const Template* Content::FindTemplate(std::string_view name) const {
    auto it = templates_.find(name);
    return it == templates_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Content::templateNames() const {
    std::vector<std::string> out;
    for (auto& [n, t] : templates_) out.push_back(n);
    return out;
}

bool Content::HasScene(int index) const { return scenes_.count(index) != 0; }

const Template* Content::scene(int index) const {
    auto it = scenes_.find(index);
    return it == scenes_.end() ? nullptr : it->second.get();
}

Result<void> Content::LoadScene(World& world, int index) const {
    const Template* s = scene(index);
    if (!s) return Error("scene " + std::to_string(index) + " is not in the content (" + dir_ + "/scenes/" + std::to_string(index) + ".json)");
    // The result is matched to nodes() by index. Only objects whose node has no parent are woken:
    // parents −1, 0, 0, −1 wake objects 0 and 3. Waking waits until the whole scene is built, so
    // objects that wake early can already find the others.
    std::vector<SceneObject*> objs = s->Build(world, nullptr);
    for (size_t i = 0; i < objs.size(); ++i)
        if (s->nodes()[i].parent < 0) world.WakeTree(*objs[i]);
    return Ok();
}

Scenes::Loader Content::SceneLoader(std::shared_ptr<const Content> content) {
    // The captured shared pointer keeps the content alive as long as the loader exists.
    return [content](World& world, int index) { return content->LoadScene(world, index); };
}

void Content::Install(World& world, std::shared_ptr<const Content> content) {
    // The loader takes its copy first; after the move below, content is null.
    world.scenes().SetLoader(SceneLoader(content));
    world.SetContent(std::move(content));
}

// ---- World::Instantiate ----------------------------------------------------------------------------

SceneObject* World::Instantiate(const Template& t, Vector3 position, Quaternion rotation, Transform* parent) {
    // Build's result is read with front(), which is undefined on an empty vector, so a template
    // without nodes returns null here.
    if (t.nodes().empty()) return nullptr;
    SceneObject* root = t.Build(*this, parent).front();
    // The given pose replaces the template root's own, and is set before waking so that code run
    // on waking sees the final place.
    root->transform().SetPositionAndRotation(position, rotation);
    WakeTree(*root);
    return root;
}

SceneObject* World::Instantiate(const Template& t, Transform* parent, bool keepLocal) {
    if (t.nodes().empty()) return nullptr;
    SceneObject* root = t.Build(*this, parent).front();
    // Uses the root node's stored pose as a world pose. For a node at (0,1,0) under an unrotated,
    // unscaled parent at (5,0,0), the root ends at (0,1,0), while keepLocal leaves it at (5,1,0).
    // Without a parent the two are the same.
    if (parent && !keepLocal) {
        const Template::Node& n = t.nodes().front();
        root->transform().SetPositionAndRotation(n.position, n.rotation);
    }
    WakeTree(*root);
    return root;
}

SceneObject* World::Instantiate(const TemplateRef& t, Vector3 position, Quaternion rotation, Transform* parent) {
    // An empty reference is logged, with its name if it has one, and gives null, so callers must
    // check the result.
    if (!t) {
        log().Error("Instantiate: empty template reference" + (t.name.empty() ? std::string() : " \"" + t.name + "\""));
        return nullptr;
    }
    return Instantiate(*t.get(), position, rotation, parent);
}

SceneObject* World::Instantiate(const TemplateRef& t, Transform* parent, bool keepLocal) {
    if (!t) {
        log().Error("Instantiate: empty template reference" + (t.name.empty() ? std::string() : " \"" + t.name + "\""));
        return nullptr;
    }
    return Instantiate(*t.get(), parent, keepLocal);
}

SceneObject* World::Instantiate(std::string_view name, Vector3 position, Quaternion rotation, Transform* parent) {
    // A World with no content installed takes the same path as an unknown name: an error in the
    // log and null.
    const Template* t = content_ ? content_->FindTemplate(name) : nullptr;
    if (!t) {
        log().Error("Instantiate: no template named \"" + std::string(name) + "\"");
        return nullptr;
    }
    return Instantiate(*t, position, rotation, parent);
}

SceneObject* World::Instantiate(std::string_view name, Transform* parent, bool keepLocal) {
    const Template* t = content_ ? content_->FindTemplate(name) : nullptr;
    if (!t) {
        log().Error("Instantiate: no template named \"" + std::string(name) + "\"");
        return nullptr;
    }
    return Instantiate(*t, parent, keepLocal);
}

}  // namespace engine
