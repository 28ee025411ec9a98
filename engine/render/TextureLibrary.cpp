/*
 * Supplies pictures by name from one process-wide cache, filled by generated patterns, image files
 * and pictures handed in by callers. A lookup tries the cache first, then the built-in patterns,
 * then the content folders, and stores what it finds. One mutex guards the cache, while ids come
 * from an atomic counter because patterns can be made without that lock.
 */
#include "engine/render/TextureLibrary.h"

#include "engine/render/ContentDirs.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace engine {

namespace {
// Starts at 1 because ShownPicture uses id 0 for a batch without a texture.
std::atomic<uint64_t> nextImageId{1};

// Depends on the coordinates alone, so a pattern comes out the same each time; the unsigned
// arithmetic wraps on overflow.
uint32_t Hash2(int x, int y) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

}  // namespace

std::shared_ptr<Picture> TextureLibrary::Procedural(std::string_view name) {
    auto img = std::make_shared<Picture>();
    const int n = name == "white" ? 4 : 256;
    img->width = img->height = n;
    img->rgba.resize(size_t(n) * n * 4);
    auto put = [&](int x, int y, float v) {
        const uint8_t c = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f);
        uint8_t* p = &img->rgba[(size_t(y) * n + x) * 4];
        p[0] = p[1] = p[2] = c;
        p[3] = 255;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float v;
            // Checker squares are 32 pixels wide: x 40, y 0 gives 1 + 0, odd, so white; x 40, y 40
            // gives 2, even, so 0.78, stored as 198.
            if (name == "white") v = 1;
            else if (name == "checker") v = ((x / 32 + y / 32) % 2) ? 1.0f : 0.78f;
            else if (name == "grid") v = (x % 64 < 3 || y % 64 < 3) ? 0.62f : 1.0f;
            else if (name == "stripes") v = (y % 64 < 32) ? 1.0f : 0.45f;
            else if (name == "noise") v = 0.6f + 0.4f * (Hash2(x, y) & 255) / 255.0f;
            else if (name == "asphalt") {
                // Fine grain on a blotchy base: reads as road surface at any distance.
                const float grain = (Hash2(x, y) & 255) / 255.0f;
                // Dividing by 16 gives each 16 × 16 block one shared value, so v runs from 0.72 to
                // 1.
                const float blot = (Hash2(x / 16, y / 16) & 255) / 255.0f;
                v = 0.72f + 0.14f * grain + 0.14f * blot;
            } else return nullptr;
            put(x, y, v);
        }
    img->id = nextImageId++;
    return img;
}

namespace {
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<const Picture>, std::less<>> cache;
}  // namespace

void TextureLibrary::Put(std::string name, std::shared_ptr<Picture> image) {
    if (!image) return;
    image->id = nextImageId++;
    std::lock_guard lock(cacheMutex);
    // emplace leaves an existing entry alone, so the first picture stored under a name stays.
    cache.emplace(std::move(name), std::move(image));
}

bool TextureLibrary::Has(std::string_view name) {
    std::lock_guard lock(cacheMutex);
    return cache.find(name) != cache.end();
}

Result<std::shared_ptr<const Picture>> TextureLibrary::Get(std::string_view name) {
    // Held through decoding, so threads asking for the same new name load it once, and other
    // lookups wait meanwhile.
    std::lock_guard lock(cacheMutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    std::shared_ptr<const Picture> image = Procedural(name);
    if (!image) {
        const std::filesystem::path rel(name);
        // Normalising first folds inner steps: a/../../b becomes ../b and is refused, while a/../b
        // becomes b and passes.
        if (rel.is_absolute() || rel.lexically_normal().string().starts_with(".."))
            return Error("texture \"" + std::string(name) + "\" is outside content/textures");
        const auto path = FindContentFile("textures", rel);
        if (path.empty()) {
            std::string searched;
            for (const auto& dir : ContentSearchDirs("textures")) searched += (searched.empty() ? "" : ", ") + dir.string();
            return Error("cannot find texture \"" + std::string(name) + "\" in " + searched);
        }
        int w = 0, h = 0, channels = 0;
        // The final 4 forces RGBA output whatever the file holds, which the size of the copy below
        // relies on.
        stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
        if (!pixels)
            return Error("cannot load texture " + path.string() + ": " + stbi_failure_reason());
        auto img = std::make_shared<Picture>();
        img->width = w;
        img->height = h;
        img->rgba.assign(pixels, pixels + size_t(w) * h * 4);
        img->id = nextImageId++;
        stbi_image_free(pixels);
        image = img;
    }
    // Reached only on success, so a failed name is searched for again on the next call.
    cache.emplace(std::string(name), image);
    return image;
}

}  // namespace engine
