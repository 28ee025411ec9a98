// What the town costs: loading the world scene against the menu scene in the same run, the size of the town,
// and generating it at build time against generating the sound clips.
//   BENCH world.scene_load_ms_town <ms> ms            building scene 2 into a fresh World, bodies in the physics scene
//   BENCH world.scene_load_ms_menus <ms> ms           the same for the menu scene (the baseline)
//   BENCH world.scene_load_ratio_town_menus <r> x
//   BENCH world.town_objects <n> objects              scene objects under the town
//   BENCH world.town_colliders <n> colliders          static colliders in the town (all boxes)
//   BENCH content.towngen_ms <ms> ms                  rl_towngen: the town template and every texture
//   BENCH content.soundgen_ms <ms> ms                 rl_soundgen: every sound clip (the baseline)
//   BENCH content.towngen_ratio_soundgen <r> x
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsSystem.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double LoadMs(const std::shared_ptr<const Content>& content, int scene, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        WorldOptions o;
        o.logEcho = false;
        World w(o);
        Content::Install(w, content);
        const auto start = Clock::now();
        if (!content->LoadScene(w, scene).ok()) return -1;
        PhysicsSystem::Of(w).Simulate(0.02f);
        t.push_back(Ms(Clock::now() - start));
    }
    return Median(t);
}

double RunMs(const std::string& command, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) return -1;
        t.push_back(Ms(Clock::now() - start));
    }
    return Median(t);
}

bool Wanted(const std::string& filter, const char* name) { return filter.empty() || std::string(name).starts_with(filter); }

}  // namespace

int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            for (const char* n : {"world.scene_load_ms_town", "world.scene_load_ms_menus", "world.scene_load_ratio_town_menus",
                                  "world.town_objects", "world.town_colliders", "content.towngen_ms", "content.soundgen_ms",
                                  "content.towngen_ratio_soundgen"})
                std::printf("%s\n", n);
            return 0;
        }
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) filter = argv[++i];
    }
    if (Wanted(filter, "world.")) {
        auto loaded = Content::Load(Content::DefaultDirectory());
        if (!loaded.ok()) {
            std::fprintf(stderr, "content does not load: %s\n", loaded.error.c_str());
            return 1;
        }
        std::shared_ptr<const Content> content = loaded.value();
        const double town = LoadMs(content, 2, 9), menus = LoadMs(content, 1, 9);
        if (town < 0 || menus < 0) return 1;
        std::printf("BENCH world.scene_load_ms_town %.2f ms\n", town);
        std::printf("BENCH world.scene_load_ms_menus %.2f ms\n", menus);
        std::printf("BENCH world.scene_load_ratio_town_menus %.2f x\n", menus > 0 ? town / menus : 0);
        WorldOptions o;
        o.logEcho = false;
        World w(o);
        Content::Install(w, content);
        if (!content->LoadScene(w, 2).ok()) return 1;
        SceneObject* root = w.Find("Town");
        if (!root) return 1;
        size_t objects = 0;
        std::vector<Transform*> open{&root->transform()};
        while (!open.empty()) {
            Transform* t = open.back();
            open.pop_back();
            ++objects;
            for (Transform* c : t->children()) open.push_back(c);
        }
        std::printf("BENCH world.town_objects %zu objects\n", objects);
        std::printf("BENCH world.town_colliders %zu colliders\n", root->GetComponentsInChildren<Collider>(true).size());
    }
    if (Wanted(filter, "content.")) {
        const auto dir = std::filesystem::temp_directory_path() / ("rl_bench_world_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string town = std::string(RL_TOWNGEN) + " town " + RL_TOWN_LAYOUT + " " + (dir / "Town.json").string() +
                                 " && " + RL_TOWNGEN + " textures " + (dir / "textures").string();
        const std::string sound = std::string(RL_SOUNDGEN) + " " + RL_SOUND_PARAMS + " " + (dir / "audio").string();
        const double t = RunMs(town, 5), s = RunMs(sound, 5);
        std::filesystem::remove_all(dir);
        if (t < 0 || s < 0) return 1;
        std::printf("BENCH content.towngen_ms %.1f ms\n", t);
        std::printf("BENCH content.soundgen_ms %.1f ms\n", s);
        std::printf("BENCH content.towngen_ratio_soundgen %.2f x\n", s > 0 ? t / s : 0);
    }
    return 0;
}
