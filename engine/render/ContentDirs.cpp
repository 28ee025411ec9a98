/*
 * Builds the ordered list of content directories for a kind and returns the first regular file
 * found in them, so an earlier directory overrides a later one.
 */
#include "engine/render/ContentDirs.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace engine {

std::vector<std::filesystem::path> ContentSearchDirs(std::string_view kind) {
    std::vector<std::filesystem::path> dirs;
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("RL_CONTENT_DIR"); dir && *dir) dirs.push_back(std::filesystem::path(dir) / kind);
#ifdef RL_CONTENT_BUILD_DIR
    dirs.push_back(std::filesystem::path(RL_CONTENT_BUILD_DIR) / kind);
#endif
#ifdef RL_SOURCE_CONTENT_DIR
    dirs.push_back(std::filesystem::path(RL_SOURCE_CONTENT_DIR) / kind);
#else
    dirs.push_back(std::filesystem::path("content") / kind);
#endif
    return dirs;
}

std::filesystem::path FindContentFile(std::string_view kind, const std::filesystem::path& relative) {
    for (const auto& dir : ContentSearchDirs(kind)) {
        std::error_code ec;
        const auto path = dir / relative;
        // With the error_code overload a missing directory means "not here" instead of an
        // exception.
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

}  // namespace engine
