#pragma once
#include <string>

namespace engine {

class Template;

/// A reference to a loaded template, written "@Name" in content.
struct TemplateRef {
    std::string name;                 ///< template name without the '@'
    const Template* target = nullptr; ///< filled by the content loader

    TemplateRef() = default;
    explicit TemplateRef(const Template* t, std::string n = {}) : name(std::move(n)), target(t) {}
    const Template* get() const { return target; }
    explicit operator bool() const { return target != nullptr; }
};

}  // namespace engine
