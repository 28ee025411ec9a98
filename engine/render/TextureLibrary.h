#pragma once
#include "engine/core/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// RGBA8 pixels, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    uint64_t id = 0;  ///< process-unique; the GPU copy is cached by it
};

// Textures by name. Built-in procedural textures ("checker", "grid", "asphalt", "stripes", "noise", "white")
// need no files; any other name is a PNG path relative to a textures folder: $RL_CONTENT_DIR/textures, the build's
// generated content/textures, then the source tree's content/textures (see ContentSearchDirs).
class TextureLibrary {
public:
    /// The image for a texture name, loaded or generated once and then shared; an error names the file.
    static Result<std::shared_ptr<const Picture>> Get(std::string_view name);
    /// Keeps an image made in code under a name, which Get then returns (the first image given a name stays).
    static void Put(std::string name, std::shared_ptr<Picture> image);
    /// Whether Get would answer from memory (the name was loaded or put before).
    static bool Has(std::string_view name);
    /// Makes a procedural texture; null for a name that is not built in.
    static std::shared_ptr<Picture> Procedural(std::string_view name);
};

}  // namespace engine
