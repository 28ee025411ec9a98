#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Quaternion.h"
#include "engine/core/Vector3.h"

namespace engine {

class SceneObject;
struct ComponentType;

/// A compiled object tree from content (a template file, or the roots of a scene): built by Content, used by
/// World::Instantiate. Immutable once loaded; instantiating it never reads JSON.
class Template {
public:
    /// Where instantiation looks up the objects a reference points at.
    struct Context {
        SceneObject* const* objects;  ///< every object built, in node order
        size_t base;                  ///< index of the owning template's first node
    };
    using Apply = std::function<void(void* target, const Context&)>;

    struct ComponentDesc {
        const ComponentType* type = nullptr;
        bool enabled = true;
        size_t base = 0;             ///< node offset the component's references are relative to
        std::vector<Apply> fields;   ///< field writes, in file order
    };
    struct Node {
        std::string name;
        std::string tag = "Untagged";
        int layer = 0;
        bool active = true;
        int parent = -1;             ///< index into nodes, -1 for a root
        Vector3 position;
        Quaternion rotation;
        Vector3 scale{1, 1, 1};
        std::vector<ComponentDesc> components;
    };

    const std::string& name() const { return name_; }
    const std::string& file() const { return file_; }
    const std::vector<Node>& nodes() const { return nodes_; }
    size_t componentCount() const;
    bool compiled() const { return compiled_; }

    /// Builds the nodes into world under parent (nullptr = roots) without running hooks; returns every object
    /// in node order. The caller places the roots and then wakes them (World::WakeTree).
    std::vector<SceneObject*> Build(class World& world, class Transform* parent) const;

    Template(std::string name, std::string file) : name_(std::move(name)), file_(std::move(file)) {}

private:
    friend class Content;
    friend class ContentCompiler;
    std::string name_;
    std::string file_;
    std::vector<Node> nodes_;
    bool compiled_ = false;
    bool compiling_ = false;
};

}  // namespace engine
