#pragma once
// Turning content JSON into Templates. Internal to the content library: Content is its only caller.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/Result.h"

namespace engine {

class Content;
class Template;

/// Parses one content file strictly: a syntax error names its line and column, and a key given twice in one
/// object is refused with its JSON pointer (the parser alone would silently keep the last one).
Result<nlohmann::json> ParseContentJson(std::string_view text, const std::string& file);

/// Compiles a template's JSON into `t`, resolving the templates it names through `content`. The error names the
/// file and the JSON path of the first fault.
Result<void> CompileTemplate(Content& content, Template& t, const nlohmann::json& root, const std::string& file);

/// The same for a scene file: a list of objects and template instances.
Result<void> CompileScene(Content& content, Template& t, const nlohmann::json& root, const std::string& file);

}  // namespace engine
