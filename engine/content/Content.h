#pragma once
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/Template.h"
#include "engine/core/Result.h"
#include "engine/core/Scenes.h"

namespace engine {

class World;

/// The game's content: templates (content/templates/*.json, named after the file) and scenes
/// (content/scenes/N.json). Loading checks everything; an error names the file and the JSON path, and
/// nothing is half-loaded.
///
/// Object JSON: {"name", "tag", "layer", "active", "position": [x,y,z], "rotation": Euler [x,y,z] or [x,y,z,w],
///   "scale", "components": [{"type": "Name", "enabled": true, "fields": {...}}], "children": [...]}
/// or an instance of another template: {"template": "@Name", "name"?, "position"?, ..., "overrides":
///   [{"path": "Frame", "type": "Rigidbody", "fields": {...}}], "components"?, "children"?}.
/// References: objects by path from the template root ("Frame/Handles", "" = the root), components as
/// {"path": ..., "type": ...} (or a path: the first component that fits), templates as "@Name". In scenes a
/// path starts with the root object's name. A scene file is {"objects": [...]}.
class Content {
public:
    Content();
    ~Content();
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    /// Loads every template and scene under dir.
    static Result<std::shared_ptr<Content>> Load(const std::string& dir);
    /// The content folder of this build: $RL_CONTENT_DIR when set, else the source tree's content/.
    static std::string DefaultDirectory();

    /// Adds (and checks) one template from JSON text; references to other templates must already be loaded.
    Result<const Template*> AddTemplateFromString(const std::string& name, std::string_view json,
                                                  const std::string& file = "<string>");
    /// Adds (and checks) the scene with this index from JSON text.
    Result<void> AddSceneFromString(int index, std::string_view json, const std::string& file = "<string>");

    const Template* FindTemplate(std::string_view name) const;
    std::vector<std::string> templateNames() const;
    bool HasScene(int index) const;
    const Template* scene(int index) const;
    const std::string& directory() const { return dir_; }

    /// Builds scene index into world (its objects are bound to the scene) and wakes them.
    Result<void> LoadScene(World& world, int index) const;
    /// A loader for World::scenes() that uses this content.
    static Scenes::Loader SceneLoader(std::shared_ptr<const Content> content);
    /// Installs content in world: World::Instantiate by name and scene loading by index.
    static void Install(World& world, std::shared_ptr<const Content> content);

private:
    friend class ContentCompiler;
    Template* Resolve(std::string_view name);
    bool EnsureCompiled(Template& t, std::string& error);

    std::string dir_;
    std::map<std::string, std::shared_ptr<nlohmann::json>, std::less<>> sources_;  // while loading
    std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
    std::map<int, std::unique_ptr<Template>> scenes_;
};

}  // namespace engine
