#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

namespace engine {

/// Where the renderer looks for content files of a kind ("textures", "models"), in order: $RL_CONTENT_DIR/KIND when
/// that is set, then the build's generated content (build/content/KIND), then the source tree's content/KIND.
std::vector<std::filesystem::path> ContentSearchDirs(std::string_view kind);

/// The first of ContentSearchDirs(kind) that holds `relative`; empty when none does.
std::filesystem::path FindContentFile(std::string_view kind, const std::filesystem::path& relative);

}  // namespace engine
