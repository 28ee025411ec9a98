#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Routines.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Scenes.h"
#include "engine/core/Task.h"
#include "engine/core/TemplateRef.h"
#include "engine/core/Time.h"
#include "engine/core/WorkerPool.h"
#include "engine/core/WorldLocal.h"
#include "engine/core/WorldSystem.h"

namespace engine {

class Prefs;     // engine/prefs
class Content;   // engine/content
class Template;  // engine/content

/// How a World starts.
struct WorldOptions {
    std::string name;                     ///< shown in log lines ("host", "client 1"); may be empty
    std::optional<uint64_t> seed;         ///< random seed; a fresh one when absent
    std::string dataDir;                  ///< folder of the stored preferences; "" keeps them in memory
    bool headless = true;                 ///< no window
    bool logEcho = true;                  ///< echo log lines to stderr
    float fixedDeltaTime = 0.02f;         ///< seconds per physics step
};

/// One running game instance: its objects, clocks, random generator, log, routines, scenes and the
/// subsystems plugged into it. Everything runs on the thread that calls RunFrame.
class World {
public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// The World whose frame or hook is running now on this thread. Outside every frame it is the thread's resident
    /// World: the one built while none was current, until it is destroyed (then nullptr). Static helpers that use
    /// it (Physics::, WorldLocal's get(), LogInfo...) act on that World outside frames, so code outside a frame
    /// with more than one World names its World instead (PhysicsSystem::Of(w), x.get(w), w.log()).
    static World* Current();

    // Objects.
    /// A new empty active object, as a root or under parent (local pose zero).
    SceneObject& CreateObject(std::string name, Transform* parent = nullptr);
    /// Destroys at the end of this frame (OnDisable, OnDestroy, then Refs test false). Safe to call twice.
    void Destroy(SceneObject& obj);
    void Destroy(Component& c);
    /// Keeps a root object (and its children) alive across scene loads.
    void KeepAcrossScenes(SceneObject& obj);

    /// First component of type T on an active object (any object with includeInactive), depth-first from the roots.
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (SceneObject* r : roots_)
            if (auto* t = r->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (SceneObject* r : roots_)
            for (T* t : r->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
        return out;
    }
    /// First active object with the tag; nullptr if none.
    SceneObject* FindWithTag(std::string_view tag) const;
    std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag) const;
    /// Active object by name or by path from a root ("Canvas/Panel"); nullptr if none.
    SceneObject* Find(std::string_view path) const;
    const std::vector<SceneObject*>& roots() const { return roots_; }
    size_t objectCount() const { return objects_.size(); }

    // Templates (implemented by engine/content; link engine_content to use them).
    /// Builds a copy of the template at a world pose, as a root or under parent (keeping that world pose).
    SceneObject* Instantiate(const Template& t, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
    /// Builds a copy under parent; keepLocal keeps the template's local pose, otherwise its pose is world pose.
    SceneObject* Instantiate(const Template& t, Transform* parent = nullptr, bool keepLocal = true);
    SceneObject* Instantiate(const TemplateRef& t, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
    SceneObject* Instantiate(const TemplateRef& t, Transform* parent = nullptr, bool keepLocal = true);
    /// By template name from the World's content; logs an error and returns nullptr when unknown.
    SceneObject* Instantiate(std::string_view templateName, Vector3 position, Quaternion rotation, Transform* parent = nullptr);
    SceneObject* Instantiate(std::string_view templateName, Transform* parent = nullptr, bool keepLocal = true);
    void SetContent(std::shared_ptr<const Content> content) { content_ = std::move(content); }
    const Content* content() const { return content_.get(); }

    // Frames.
    /// One whole frame: network receive → fixed physics steps → input → OnStart/OnFrame → routines →
    /// animation → OnAfterAnimation → network send → render → end of frame.
    void RunFrame(double realDeltaSeconds);
    /// Frames of frameDt until simulatedSeconds have passed (test helper).
    void RunFor(double simulatedSeconds, double frameDt = 1.0 / 60.0);
    void RunFrames(int frames, double frameDt = 1.0 / 60.0);

    Time& time() { return time_; }
    Random& random() { return random_; }
    Log& log() { return log_; }
    /// The stored preferences (engine/prefs installs them in every World).
    Prefs& prefs();
    bool hasPrefs() const { return prefs_ != nullptr; }
    Application& app() { return app_; }
    Scenes& scenes() { return scenes_; }
    Routines& routines() { return routines_; }
    WorkerPool& workers() { return workers_; }
    const WorldOptions& options() const { return options_; }

    // Subsystems.
    void AddSystem(std::unique_ptr<WorldSystem> system);
    template <class S>
    S* GetSystem() const {
        for (auto& s : systems_)
            if (auto* p = dynamic_cast<S*>(s.get())) return p;
        return nullptr;
    }
    /// Factories that add a system to every new World (registered by modules from static initialisers).
    using SystemFactory = std::function<void(World&)>;
    static void AddDefaultSystem(SystemFactory factory);
    /// Called by the stored preferences when they attach.
    void BindPrefs(Prefs* prefs) { prefs_ = prefs; }

    /// Thread-safe: fn runs on this World's main thread in the next routine phase.
    void Post(std::function<void()> fn);
    /// Runs what was posted so far (main thread).
    void RunPosted();

    // Focus.
    void SetFocus(bool focused);
    bool focused() const { return focused_; }

    // Pause: the app sent to the background (a phone's home button, a minimised or hidden window). While paused a
    // frame keeps only the network, window events, posted work and routines going: no physics step, no OnFrame,
    // no animation, no drawing, no sound, and scaled time stands still. Pausing takes the focus away (OnFocus and
    // the app-state notifier see it); resuming gives back the focus the game had, and the first frame after it
    // counts at most one physics step, however long the pause was.
    void SetPaused(bool paused);
    bool paused() const { return paused_; }

    /// True while the World is being destroyed: the OnDestroy hooks then run with no frame after them, so work that
    /// would finish on a later frame (a Task's answer, a posted call) has to be done at once or let go.
    bool tearingDown() const { return tearingDown_; }

    // Internal: used by SceneObject/Component.
    void OnComponentAttached(Component& c);
    void SetObjectActive(SceneObject& obj, bool active);
    void SetComponentEnabled(Component& c, bool on);
    void ReparentObject(SceneObject& obj, Transform* oldParent, Transform* newParent);
    /// While > 0, new components wait for WakeTree (templates are built and filled before any hook runs).
    void BeginBuild() { ++buildDepth_; }
    void EndBuild() { --buildDepth_; }
    /// Wakes every component below root (OnCreate, OnEnable) as one batch, top-down.
    void WakeTree(SceneObject& root);
    std::shared_ptr<void>& LocalSlot(size_t slot);

private:
    friend class Scenes;
    void Wake(Component& c);
    void EnableNow(Component& c);
    void DisableNow(Component& c);
    void UpdateActiveInHierarchy(SceneObject& obj, bool parentActive);
    void RunPendingStarts();
    void CompactActive();
    void ProcessDestroys();
    void DestroyObjectNow(SceneObject& obj);
    void DestroyComponentNow(Component& c);
    void DestroyAllNow(bool sceneBoundOnly);
    void EndOfFrame();
    void RunPausedFrame(double realDelta);

    WorldOptions options_;
    Time time_;
    Random random_;
    Log log_;
    Routines routines_;
    Scenes scenes_;
    Application app_;
    Prefs* prefs_ = nullptr;
    std::shared_ptr<const Content> content_;

    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<SceneObject*> roots_;
    // Active and enabled components in enable order, with their hook bits (and kStarted) beside them so a pass
    // skips components without touching them. A removed entry is {nullptr, 0}.
    struct ActiveEntry {
        Component* component;
        unsigned char bits;
    };
    static constexpr unsigned char kStarted = 0x80;
    std::vector<ActiveEntry> active_;
    bool activeHoles_ = false;
    std::vector<Component*> pendingStart_;
    std::vector<Ref<SceneObject>> destroyObjects_;
    std::vector<Ref<Component>> destroyComponents_;
    std::vector<std::unique_ptr<WorldSystem>> systems_;
    std::vector<std::shared_ptr<void>> locals_;
    int buildDepth_ = 0;
    bool focused_ = true;
    bool paused_ = false;
    bool focusBeforePause_ = true;
    bool resumed_ = false;        // the next frame is the first after a pause
    double pausedAt_ = 0;         // unscaled time the pause began
    bool tearingDown_ = false;
    double accumulator_ = 0;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    WorkerPool workers_;
};

/// Deferred destruction of an object or component, through its World.
void Destroy(SceneObject& obj);
void Destroy(Component& c);

}  // namespace engine
