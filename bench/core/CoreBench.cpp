// Core figures, each against a baseline measured in the same run:
//   core.dispatch_vs_virtual      World frame with 10,000 components vs a plain loop of virtual calls (x)
//   core.instantiate_template_us  building a 60-object, 100-component template (us; allocations reported too)
//   prefs.burst_1000_file_writes  file writes caused by 1,000 preference writes in one frame (count)
// Usage: bench_core [--list] [--filter PREFIX]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/content/Content.h"
#include "engine/core/World.h"
#include "engine/prefs/Prefs.h"

namespace {

// Atomic because other threads allocate too, the background preference write among them. Relaxed
// order is enough for a plain count.
std::atomic<long long> allocations{0};

}  // namespace

// Replaces the global operator for the whole program, so allocations inside the engine count as
// well. The default new[] forwards here and is counted too; over-aligned types use another
// overload and are not.
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for running out of memory, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the operator above came from malloc, so both forms of delete have to hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Does a single addition per frame, so the measured time is nearly all the cost of reaching the
// component.
class Spinner : public Component {
public:
    float angle = 0;
    float speed = 1;
    void OnFrame() override { angle += speed; }
    static void Fields(FieldList<Spinner>& f) { f("angle", &Spinner::angle)("speed", &Spinner::speed); }
};

// Has references, a vector, a curve and a list, so building the template also exercises the more
// costly kinds of field.
class Linked : public Component {
public:
    Ref<Transform> target;
    Ref<Spinner> spinner;
    Vector3 offset;
    Curve response;
    std::vector<float> gains;
    static void Fields(FieldList<Linked>& f) {
        f("target", &Linked::target)("spinner", &Linked::spinner)("offset", &Linked::offset);
        f("response", &Linked::response)("gains", &Linked::gains);
    }
};

}  // namespace

// BigTemplate names both types as strings, so these names and those in Fields must match its JSON.
ENGINE_COMPONENT(Spinner);
ENGINE_COMPONENT(Linked);

namespace {

// A fixed seed and no log echo keep runs alike and printing out of the timings.
WorldOptions Quiet() {
    WorldOptions o;
    o.logEcho = false;
    o.seed = 1;
    return o;
}

void DispatchVsVirtual() {
    World w(Quiet());
    w.time().SetFixedDeltaTime(1000.0f);  // frames only: no physics steps in the measurement
    // The same components the world runs, called through the base class, so both sides do
    // identical work per component and differ in how they get there.
    std::vector<Component*> plain;
    for (int i = 0; i < 10000; ++i) {
        std::string name = "o";
        name += std::to_string(i);
        auto& o = w.CreateObject(name);
        plain.push_back(o.AddComponent<Spinner>());
    }
    w.RunFrame(0.001);  // everything started
    const int frames = 300;
    // The smallest of 7 repetitions counts, since other load can only add time. The two minima may
    // come from different repetitions. In all 2,101 frames simulate about 2.1 s, far below the
    // fixed step of 1000 s.
    double best = 1e9, bestBase = 1e9;
    for (int rep = 0; rep < 7; ++rep) {
        auto t0 = Clock::now();
        for (int f = 0; f < frames; ++f) w.RunFrame(0.001);
        auto t1 = Clock::now();
        for (int f = 0; f < frames; ++f)
            for (Component* c : plain) c->OnFrame();
        auto t2 = Clock::now();
        best = std::min(best, Seconds(t0, t1));
        bestBase = std::min(bestBase, Seconds(t1, t2));
    }
    std::printf("# dispatch: world frame %.1f us, plain virtual loop %.1f us (10000 components)\n",
                best / frames * 1e6, bestBase / frames * 1e6);
    std::printf("BENCH core.dispatch_vs_virtual %.2f x\n", best / bestBase);
}

std::string BigTemplate() {
    // 60 objects: a root, 59 children in a few levels; 100 components, 40 of them with references.
    std::string children;
    int components = 1;
    // The count works out as 1 Spinner on the root, 59 on the children and 40 Linked on the first
    // 40 of them: 100 components on 60 objects.
    for (int i = 1; i < 60; ++i) {
        std::string comps = R"([{"type": "Spinner", "fields": {"speed": 2}})";
        if (components + 1 < 100 && i <= 40) {
            comps += R"(, {"type": "Linked", "fields": {"target": "", "spinner": {"path": "", "type": "Spinner"},
                     "offset": [1, 2, 3], "response": [[0, 0, 0, 1], [1, 1, 1, 0]], "gains": [1, 2, 3]}})";
            ++components;
        }
        ++components;
        comps += "]";
        // A comma before each child but the first keeps the array valid JSON.
        if (i > 1) children += ",";
        children += R"({"name": "c)";
        children += std::to_string(i);
        children += R"(", "position": [0, 1, 0], "components": )";
        children += comps;
        children += "}";
    }
    std::string root = R"({"name": "Big", "components": [{"type": "Spinner"}], "children": [)";
    root += children;
    root += "]}";
    return root;
}

void InstantiateTemplate() {
    Content content;
    auto t = content.AddTemplateFromString("Big", BigTemplate(), "bench");
    if (!t.ok()) {
        std::printf("# template failed: %s\n", t.error.c_str());
        return;
    }
    World w(Quiet());
    // Printed so that a change to the template shows up here as counts other than 60 and 100.
    std::printf("# template: %zu objects, %zu components\n", t.value()->nodes().size(), t.value()->componentCount());
    double best = 1e9;
    long long allocs = 0;
    for (int rep = 0; rep < 7; ++rep) {
        // Not reserved, so its own growth falls into the counted span: a handful of allocations
        // spread over 100 copies.
        std::vector<SceneObject*> made;
        const int n = 100;
        long long a0 = allocations.load();
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) made.push_back(w.Instantiate(*t.value(), {0, 0, 0}, Quaternion::Identity()));
        auto t1 = Clock::now();
        // Whole allocations per copy, the fraction dropped. Each repetition overwrites the last,
        // so the printed count is from the seventh, while the printed time is from the fastest.
        allocs = (allocations.load() - a0) / n;
        best = std::min(best, Seconds(t0, t1) / n);
        // Clean-up and the frame after it come after t1, so they add to neither figure.
        for (SceneObject* o : made) w.Destroy(*o);
        w.RunFrame(0.001);
    }
    std::printf("BENCH core.instantiate_template_us %.1f us\n", best * 1e6);
    std::printf("BENCH core.instantiate_template_allocs %lld count\n", allocs);
}

void PrefsBurst() {
    // The process id in the name keeps two benches running at once out of each other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rl-bench-prefs-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    {
        WorldOptions o = Quiet();
        o.dataDir = dir.string();
        World w(o);
        w.RunFrame(0.01);
        // Read after a first frame, so file writes counted during start-up are left out of the
        // difference.
        uint64_t before = w.prefs().fileWrites();
        auto t0 = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            std::string key = "key";
            // The writes cycle through 50 keys, each set 20 times to a new value: "key0" gets 0,
            // 50 and so on up to 950.
            key += std::to_string(i % 50);
            w.prefs().SetInt(key, i);
        }
        w.RunFrame(0.01);
        auto t1 = Clock::now();
        // The file is written in the background, so the counter is final only after this wait.
        w.prefs().WaitForWrites();
        auto t2 = Clock::now();
        std::printf("# prefs: 1000 writes and their frame took %.2f ms; the background write %.2f ms more\n",
                    Seconds(t0, t1) * 1e3, Seconds(t1, t2) * 1e3);
        std::printf("BENCH prefs.burst_1000_file_writes %llu count\n",
                    static_cast<unsigned long long>(w.prefs().fileWrites() - before));
    }
    // The World is gone by the end of the block above, so it no longer uses the folder when this
    // removes it.
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::pair<std::string, std::function<void()>>> benches = {
        {"core.dispatch_vs_virtual", DispatchVsVirtual},
        {"core.instantiate_template_us", InstantiateTemplate},
        {"prefs.burst_1000_file_writes", PrefsBurst},
    };
    // Stays empty without --filter, and an empty prefix matches every name. "core." runs the first
    // two benches.
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--list") {
            for (auto& b : benches) std::printf("%s\n", b.first.c_str());
            return 0;
        }
        if (a == "--filter" && i + 1 < argc) filter = argv[++i];
    }
    for (auto& [name, fn] : benches)
        if (name.rfind(filter, 0) == 0) fn();
    return 0;
}
