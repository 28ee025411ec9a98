/*
 * Owns the scene's objects and systems and drives them frame by frame: clocks, network input,
 * physics steps, frame hooks, posted work and routines, animation, sending and drawing, then
 * destruction and scene changes. Components with hooks to run sit in active_, where enabling
 * appends and disabling leaves an empty entry, so passes that run hooks can keep going by index
 * until CompactActive closes the gaps. Destroy only queues; the freeing happens at the end of the
 * frame. Entry points that may run hooks make their World current through CurrentScope first.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>

namespace engine {

namespace {
thread_local World* tCurrent = nullptr;

// The list is built on first call, so a factory can be registered from a static initialiser in
// another source file, whatever the initialisation order.
std::vector<World::SystemFactory>& DefaultSystems() {
    static std::vector<World::SystemFactory> list;
    return list;
}

// Slot numbers are shared by the whole process: one number selects the matching entry in the
// locals_ of whichever World is asked.
std::atomic<size_t> nextLocalSlot{0};

// Makes a World current for the duration of a call that may run hooks, then restores the previous one.
struct CurrentScope {
    // Scopes nest, each restoring what it found. The World destructor clears this field when it
    // would restore the World being destroyed.
    World* previous;
    explicit CurrentScope(World* w) : previous(tCurrent) { tCurrent = w; }
    ~CurrentScope() { tCurrent = previous; }
};

void CollectSubtree(SceneObject& o, std::vector<SceneObject*>& out) {
    out.push_back(&o);
    for (Transform* c : o.transform().children()) CollectSubtree(c->sceneObject(), out);
}

uint64_t FreshSeed() {
    std::random_device rd;
    // Two draws fill the high and low 32 bits; the clock is mixed in so that the seed still varies
    // where random_device repeats its sequence.
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}
}  // namespace

World* CurrentWorld() { return tCurrent; }
World* World::Current() { return tCurrent; }
void PostToWorld(World& world, std::function<void()> fn) { world.Post(std::move(fn)); }
void RunOnWorkers(World& world, std::function<void()> job) { world.workers().Run(std::move(job)); }

namespace detail {
size_t NewWorldLocalSlot() { return nextLocalSlot.fetch_add(1); }
std::shared_ptr<void>& WorldLocalSlot(World& world, size_t slot) { return world.LocalSlot(slot); }
}  // namespace detail

void World::AddDefaultSystem(SystemFactory factory) { DefaultSystems().push_back(std::move(factory)); }

World::World(WorldOptions options)
    : options_(std::move(options)), random_(options_.seed ? *options_.seed : FreshSeed()), routines_(*this), app_(*this) {
    // The first World of a thread stays its current one outside frames (see World::Current).
    if (!tCurrent) tCurrent = this;
    CurrentScope scope(this);
    time_.SetFixedDeltaTime(options_.fixedDeltaTime);
    log_.SetEcho(options_.logEcho);
    log_.SetName(options_.name);
    app_.headless = options_.headless;
    app_.dataPath = options_.dataDir;
    // Factories run last, with this World current and its log, clock and app settings already in
    // place.
    for (auto& f : DefaultSystems()) f(*this);
}

World::~World() {
    CurrentScope scope(this);
    tearingDown_ = true;
    for (auto& s : systems_) s->OnDestroyObjects();
    // Objects go while the systems still exist, because their OnDisable and OnDestroy hooks may
    // call into them.
    DestroyAllNow(false);
    // Systems go in reverse order of arrival (the stored preferences flush as they go).
    while (!systems_.empty()) systems_.pop_back();
    prefs_ = nullptr;
    locals_.clear();
    // Otherwise the scope's destructor would make this dead World current again on the thread.
    if (scope.previous == this) scope.previous = nullptr;
}

SceneObject& World::CreateObject(std::string name, Transform* parent) {
    auto owned = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& obj = *owned;
    // index_ must match the slot in objects_ at all times; DestroyObjectNow uses it to find the
    // owning pointer without a search.
    obj.index_ = objects_.size();
    // While a template is being built the object stays unwoken, so components attached to it run
    // no hooks until WakeTree.
    obj.woken_ = buildDepth_ == 0;
    objects_.push_back(std::move(owned));
    if (parent) {
        obj.transform_.parent_ = parent;
        parent->children_.push_back(&obj.transform_);
        obj.activeInHierarchy_ = parent->sceneObject().activeInHierarchy();
    } else {
        roots_.push_back(&obj);
    }
    return obj;
}

// Only marks and queues, so pointers held by running hooks stay valid until ProcessDestroys. The
// flag keeps a second call from queuing the object twice.
void World::Destroy(SceneObject& obj) {
    if (obj.destroyPending_) return;
    obj.destroyPending_ = true;
    destroyObjects_.emplace_back(&obj);
}

void World::Destroy(Component& c) {
    if (c.destroyPending_) return;
    c.destroyPending_ = true;
    destroyComponents_.emplace_back(&c);
}

void Destroy(SceneObject& obj) { obj.world().Destroy(obj); }
void Destroy(Component& c) { c.world().Destroy(c); }

// The flag is set on the root because DestroyAllNow looks at roots only; a child cannot outlive
// the tree it hangs in.
void World::KeepAcrossScenes(SceneObject& obj) { obj.transform().root().sceneObject().boundToScene_ = false; }

namespace {
// Depth-first from the roots in hierarchy order, active objects only; stops when visit returns true.
template <class F>
bool VisitActive(const std::vector<SceneObject*>& roots, F&& visit) {
    std::vector<const Transform*> stack;
    // Pushed in reverse so that the first root is popped first. With roots A (children A1, A2) and
    // B, the visit order is A, A1, A2, B.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&(*it)->transform());
    while (!stack.empty()) {
        const Transform* t = stack.back();
        stack.pop_back();
        SceneObject& o = t->sceneObject();
        // Skipping an inactive object also skips its whole subtree, since none of its descendants
        // can be active in the hierarchy.
        if (!o.activeInHierarchy()) continue;
        if (visit(o)) return true;
        const auto& kids = t->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return false;
}
}  // namespace

SceneObject* World::FindWithTag(std::string_view tag) const {
    SceneObject* found = nullptr;
    VisitActive(roots_, [&](SceneObject& o) {
        if (o.destroyPending() || o.tag != tag) return false;
        found = &o;
        return true;
    });
    return found;
}

std::vector<SceneObject*> World::FindObjectsWithTag(std::string_view tag) const {
    std::vector<SceneObject*> out;
    VisitActive(roots_, [&](SceneObject& o) {
        if (!o.destroyPending() && o.tag == tag) out.push_back(&o);
        return false;
    });
    return out;
}

// A single name matches an active object at any depth, while a longer path must begin at a root.
// "/Rig/Hand" loses its slash, then each root named "Rig" is asked for "Hand" until one yields an
// active object.
SceneObject* World::Find(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    if (slash == std::string_view::npos) {
        SceneObject* found = nullptr;
        VisitActive(roots_, [&](SceneObject& o) {
            if (o.name != first) return false;
            found = &o;
            return true;
        });
        return found;
    }
    for (SceneObject* r : roots_) {
        if (r->name != first) continue;
        if (Transform* t = r->transform().Find(path.substr(slash + 1)))
            if (t->sceneObject().activeInHierarchy()) return &t->sceneObject();
    }
    return nullptr;
}

Prefs& World::prefs() {
    if (!prefs_) throw std::logic_error("this World has no stored preferences (link engine_prefs)");
    return *prefs_;
}

void World::AddSystem(std::unique_ptr<WorldSystem> system) {
    WorldSystem* s = system.get();
    // Keeps systems_ sorted by order(). upper_bound places a newcomer after those of equal order:
    // adding another 10 to 0, 10, 20 puts it between the existing 10 and 20.
    auto pos = std::upper_bound(systems_.begin(), systems_.end(), s->order(),
                                [](int order, const std::unique_ptr<WorldSystem>& e) { return order < e->order(); });
    systems_.insert(pos, std::move(system));
    CurrentScope scope(this);
    s->OnAttach(*this);
}

void World::Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(fn));
}

void World::RunPosted() {
    // The batch is swapped out under the lock and run without it, so a posted function may call
    // Post without deadlock. What it posts waits for the next RunPosted.
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        batch.swap(posted_);
    }
    for (auto& f : batch) f();
}

void World::SetFocus(bool focused) {
    CurrentScope scope(this);
    focused_ = focused;
    for (auto& s : systems_) s->OnFocus(focused);
    // The length is fixed up front, so components enabled by these hooks are not visited. Entries
    // are read by index because a hook may append to active_ and move its storage.
    for (size_t i = 0, n = active_.size(); i < n; ++i)
        if (Component* c = active_[i].component) c->OnFocus(focused);
}

void World::SetPaused(bool paused) {
    if (paused == paused_) return;
    CurrentScope scope(this);
    paused_ = paused;
    if (paused) {
        // Taken from the unscaled clock, which paused frames still advance, so the resume message
        // can report the length of the pause.
        pausedAt_ = time_.unscaledTimeD;
        focusBeforePause_ = focused_;
        log_.Info("Paused at frame " + std::to_string(time_.frameCount));
        for (auto& s : systems_) s->OnPause(true);
        if (focused_) SetFocus(false);
    } else {
        resumed_ = true;
        log_.Info("Resumed at frame " + std::to_string(time_.frameCount) + " after " +
                  std::to_string(int(time_.unscaledTimeD - pausedAt_)) + " s");
        for (auto& s : systems_) s->OnPause(false);
        // Focus is given back only if it was held when the pause began and has not returned by
        // itself meanwhile.
        if (focusBeforePause_ && !focused_) SetFocus(true);
    }
}

std::shared_ptr<void>& World::LocalSlot(size_t slot) {
    if (slot >= locals_.size()) locals_.resize(slot + 1);
    return locals_[slot];
}

// ---- component lifecycle -------------------------------------------------------------------------------

void World::OnComponentAttached(Component& c) {
    // A component skipped here is woken later, by WakeTree when its template copy is ready or by
    // UpdateActiveInHierarchy when its object becomes active.
    if (!c.object_->woken_ || !c.object_->activeInHierarchy_) return;
    CurrentScope scope(this);
    Wake(c);
}

void World::Wake(Component& c) {
    if (c.created_) return;
    // Set before the hook, so that a nested wake-up cannot run OnCreate twice. The conditions
    // below are read after it because OnCreate may disable the component, deactivate its object or
    // queue its destruction.
    c.created_ = true;
    c.OnCreate();
    if (c.enabled_ && c.object_->activeInHierarchy_ && !c.destroyPending_) EnableNow(c);
}

void World::EnableNow(Component& c) {
    if (c.activeIndex_ >= 0) return;
    c.activeIndex_ = static_cast<int>(active_.size());
    // A component that started in an earlier enabled period gets kStarted back at once, so it
    // receives hooks again without a second OnStart.
    active_.push_back({&c, static_cast<unsigned char>(c.hookMask_ | (c.started_ ? kStarted : 0))});
    c.OnEnable();
    // OnEnable may have disabled the component again, which leaves activeIndex_ at -1; then
    // nothing is queued and the next enabling tries again.
    if (!c.started_ && !c.startQueued_ && c.activeIndex_ >= 0) {
        c.startQueued_ = true;
        pendingStart_.push_back(&c);
    }
}

void World::DisableNow(Component& c) {
    if (c.activeIndex_ < 0) return;
    // The entry is emptied rather than erased, so the activeIndex_ of other components and any
    // running pass stay valid. Zero bits make ForEachStarted skip it.
    active_[static_cast<size_t>(c.activeIndex_)] = {nullptr, 0};
    activeHoles_ = true;
    c.activeIndex_ = -1;
    c.OnDisable();
}

void World::SetComponentEnabled(Component& c, bool on) {
    if (c.enabled_ == on) return;
    c.enabled_ = on;
    // Before the wake-up only the flag is stored; Wake reads it after OnCreate.
    if (!c.object_->woken_ || !c.created_) return;
    CurrentScope scope(this);
    if (on && c.object_->activeInHierarchy_)
        EnableNow(c);
    else if (!on)
        DisableNow(c);
}

void World::SetObjectActive(SceneObject& obj, bool active) {
    if (obj.activeSelf_ == active) return;
    obj.activeSelf_ = active;
    CurrentScope scope(this);
    Transform* p = obj.transform_.parent_;
    UpdateActiveInHierarchy(obj, p ? p->sceneObject().activeInHierarchy_ : true);
}

void World::UpdateActiveInHierarchy(SceneObject& obj, bool parentActive) {
    bool now = parentActive && obj.activeSelf_;
    // An unchanged result ends the walk here. If a parent is switched on but this object has
    // activeSelf_ false, it stays inactive and its descendants need no update.
    if (now == obj.activeInHierarchy_) return;
    obj.activeInHierarchy_ = now;
    if (obj.woken_) {
        for (size_t i = 0; i < obj.components_.size(); ++i) {
            Component& c = *obj.components_[i];
            if (now) {
                if (!obj.activeInHierarchy_) break;  // a hook switched it off again
                if (!c.created_)
                    Wake(c);
                else if (c.enabled_ && !c.destroyPending_)
                    EnableNow(c);
            } else {
                if (obj.activeInHierarchy_) break;
                DisableNow(c);
                routines_.StopAll(&c);  // a routine dies with its object's activity
            }
        }
    }
    // A copy, since hooks may re-parent children during the loop. The parent_ check skips those
    // that moved away, and the current flag is passed down in case a hook changed it.
    std::vector<Transform*> children = obj.transform_.children_;
    for (Transform* child : children)
        if (child->parent_ == &obj.transform_) UpdateActiveInHierarchy(child->sceneObject(), obj.activeInHierarchy_);
}

void World::ReparentObject(SceneObject& obj, Transform* oldParent, Transform* newParent) {
    CurrentScope scope(this);
    // roots_ holds exactly the parentless objects, so both moves must be mirrored here before
    // activity is recomputed and hooks run.
    if (!oldParent) std::erase(roots_, &obj);
    if (!newParent) roots_.push_back(&obj);
    UpdateActiveInHierarchy(obj, newParent ? newParent->sceneObject().activeInHierarchy_ : true);
}

void World::WakeTree(SceneObject& root) {
    CurrentScope scope(this);
    std::vector<SceneObject*> list;
    CollectSubtree(root, list);
    // The whole tree is marked before any hook runs, so a component that a hook adds to an active
    // object further down wakes at once.
    for (SceneObject* o : list) o->woken_ = true;
    for (SceneObject* o : list) {
        // A hook may free the object, so the Ref is tested before its component list is read
        // again.
        Ref<SceneObject> alive(o);
        for (size_t i = 0; alive && i < o->components_.size(); ++i) {
            if (!o->activeInHierarchy_) break;
            Wake(*o->components_[i]);
        }
    }
}

void World::RunPendingStarts() {
    // The size is read again each time, so a component enabled by another's OnStart starts in the
    // same pass. One disabled before its turn is dropped here and queued again when next enabled.
    for (size_t i = 0; i < pendingStart_.size(); ++i) {
        Component* c = pendingStart_[i];
        if (!c) continue;
        pendingStart_[i] = nullptr;
        c->startQueued_ = false;
        if (!c->started_ && c->activeIndex_ >= 0) {
            c->started_ = true;
            active_[static_cast<size_t>(c->activeIndex_)].bits |= kStarted;
            c->OnStart();
        }
    }
    pendingStart_.clear();
}

// Closes the gaps in order and renumbers the survivors: A, empty, C becomes A, C with C's
// activeIndex_ changed from 2 to 1. It must not run during a pass over active_, which relies on
// the old length and positions.
void World::CompactActive() {
    if (!activeHoles_) return;
    activeHoles_ = false;
    size_t w = 0;
    for (size_t r = 0; r < active_.size(); ++r) {
        if (Component* c = active_[r].component) {
            c->activeIndex_ = static_cast<int>(w);
            active_[w++] = active_[r];
        }
    }
    active_.resize(w);
}

// ---- destruction -----------------------------------------------------------------------------------

void World::ProcessDestroys() {
    // Each round takes the queues away first, so destructions queued by hooks form the next round.
    // The limit stops hooks that queue more without end; what remains stays queued for the next
    // call.
    for (int round = 0; round < 64 && (!destroyObjects_.empty() || !destroyComponents_.empty()); ++round) {
        auto comps = std::move(destroyComponents_);
        destroyComponents_.clear();
        for (auto& r : comps)
            if (Component* c = r.get()) DestroyComponentNow(*c);
        auto objs = std::move(destroyObjects_);
        destroyObjects_.clear();
        for (auto& r : objs)
            if (SceneObject* o = r.get()) DestroyObjectNow(*o);
    }
}

void World::DestroyComponentNow(Component& c) {
    CurrentScope scope(this);
    c.destroyPending_ = true;
    DisableNow(c);
    // OnDestroy pairs with OnCreate: a component that never woke gets neither.
    if (c.created_) {
        c.created_ = false;
        c.OnDestroy();
    }
    // Done after the hooks, so that routines and invokes they started are stopped too.
    routines_.StopAll(&c);
    routines_.CancelInvokes(&c);
    // The queue holds plain pointers. The entry is nulled, not erased, because RunPendingStarts
    // may be stepping through it by index.
    if (c.startQueued_) std::replace(pendingStart_.begin(), pendingStart_.end(), &c, static_cast<Component*>(nullptr));
    auto& list = c.object_->components_;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);  // frees it; its Refs test false
}

// Works in two phases: all hooks run while the subtree is still linked and allocated, then it is
// detached and freed. A hook can thus still reach its parent, children and sibling components.
void World::DestroyObjectNow(SceneObject& root) {
    CurrentScope scope(this);
    Ref<SceneObject> rootRef(&root);
    std::vector<SceneObject*> done;
    // Hooks may add children while we go: repeat until the subtree holds nothing new.
    for (;;) {
        // A hook may have destroyed the root through a nested call, in which case nothing is left
        // to do.
        if (!rootRef) return;
        std::vector<SceneObject*> list;
        CollectSubtree(root, list);
        bool fresh = false;
        for (SceneObject* o : list) {
            if (std::find(done.begin(), done.end(), o) != done.end()) continue;
            fresh = true;
            done.push_back(o);
            o->destroyPending_ = true;
            Ref<SceneObject> alive(o);
            for (size_t i = 0; alive && i < o->components_.size(); ++i) {
                Component& c = *o->components_[i];
                c.destroyPending_ = true;
                DisableNow(c);
                if (c.created_) {
                    c.created_ = false;
                    c.OnDestroy();
                }
            }
        }
        if (!fresh) break;
    }
    std::vector<SceneObject*> list;
    CollectSubtree(root, list);
    // Detach the subtree, then free every object in it.
    if (Transform* p = root.transform_.parent_) {
        std::erase(p->children_, &root.transform_);
        root.transform_.parent_ = nullptr;
    } else {
        std::erase(roots_, &root);
    }
    for (SceneObject* o : list) {
        for (auto& cp : o->components_) {
            Component* c = cp.get();
            routines_.StopAll(c);
            routines_.CancelInvokes(c);
            if (c->startQueued_)
                std::replace(pendingStart_.begin(), pendingStart_.end(), c, static_cast<Component*>(nullptr));
            // A later hook may have enabled this component again; leaving it in active_ would keep
            // a pointer to freed memory.
            if (c->activeIndex_ >= 0) DisableNow(*c);
        }
    }
    for (SceneObject* o : list) {
        size_t idx = o->index_;
        // Swap removal: with five objects, removing slot 1 moves the object from slot 4 there and
        // sets its index_ to 1. The slot is read afresh for each object because earlier removals
        // may have moved it.
        std::unique_ptr<SceneObject> owned = std::move(objects_[idx]);
        if (idx + 1 != objects_.size()) {  // the last one has no successor to move into its slot
            objects_[idx] = std::move(objects_.back());
            objects_[idx]->index_ = idx;
        }
        objects_.pop_back();
        // Freed only now, when objects_ and its indices are consistent again.
        owned.reset();
    }
}

void World::DestroyAllNow(bool sceneBoundOnly) {
    CurrentScope scope(this);
    // Collected first because DestroyObjectNow edits roots_. The Refs cover a root that another
    // root's hooks destroyed.
    std::vector<Ref<SceneObject>> doomed;
    for (SceneObject* r : roots_)
        if (!sceneBoundOnly || r->boundToScene_) doomed.emplace_back(r);
    for (auto& r : doomed)
        if (SceneObject* o = r.get()) DestroyObjectNow(*o);
    ProcessDestroys();
    if (!sceneBoundOnly) {
        // Whatever hooks created while the World tore down.
        for (int round = 0; round < 8 && !roots_.empty(); ++round) {
            std::vector<Ref<SceneObject>> rest(roots_.begin(), roots_.end());
            for (auto& r : rest)
                if (SceneObject* o = r.get()) DestroyObjectNow(*o);
        }
    }
    CompactActive();
}

// ---- frame -----------------------------------------------------------------------------------------

template <class Entries, class F>
static inline void ForEachStarted(const Entries& active, unsigned char hook, unsigned char started, F&& f) {
    // Components enabled during this pass wait for the next one (they are appended past n).
    const unsigned char want = hook | started;
    for (size_t i = 0, n = active.size(); i < n; ++i) {
        // Copied, since the hook may append to active_ and reallocate it. Requiring both bits
        // keeps out components whose OnStart has not been reached.
        auto e = active[i];
        if ((e.bits & want) == want) f(e.component);
    }
}

void World::RunFrame(double realDelta) {
    CurrentScope scope(this);
    Time& t = time_;
    // Written this way round so that NaN, which fails every comparison, also becomes 0.
    if (!(realDelta >= 0)) realDelta = 0;
    if (paused_) {
        RunPausedFrame(realDelta);
        return;
    }
    ++t.frameCount;
    // The frame after a pause (on a phone the process may have been frozen for minutes) counts one physics step at
    // most, in scaled and in frame time; the real clocks still move by the whole pause.
    double frameDelta = realDelta;
    if (resumed_) {
        resumed_ = false;
        frameDelta = std::min(realDelta, static_cast<double>(t.fixedDeltaTime));
    }
    // The cap bounds the physics catch-up. At time scale 1 and default settings, a 2 s frame
    // counts as 0.333 s, which is 16 steps of 0.02 s with about 0.013 s carried over.
    double scaled = std::min(frameDelta * t.timeScale, static_cast<double>(t.maximumDeltaTime));
    if (scaled < 0) scaled = 0;
    t.unscaledDeltaTime = static_cast<float>(frameDelta);
    t.deltaTime = static_cast<float>(scaled);
    t.timeD += scaled;
    t.unscaledTimeD += realDelta;
    t.time = static_cast<float>(t.timeD);
    t.unscaledTime = static_cast<float>(t.unscaledTimeD);
    t.realtimeSinceStartup = t.unscaledTime;
    accumulator_ += scaled;

    for (auto& s : systems_) s->OnNetworkReceive();

    for (auto& s : systems_) s->BeforePhysics();
    const double fdt = t.fixedDeltaTime;
    if (t.timeScale > 0) {
        t.inFixedStep = true;
        t.deltaTime = t.fixedDeltaTime;
        // At 60 frames per second the first frame adds 0.0167, too little for a 0.02 step; the
        // second brings 0.0333, runs one and keeps 0.0133. The small tolerance stops rounding from
        // delaying a step that is due.
        while (accumulator_ + 1e-9 >= fdt) {
            accumulator_ -= fdt;
            t.fixedTimeD += fdt;
            t.fixedTime = static_cast<float>(t.fixedTimeD);
            t.time = t.fixedTime;  // inside a step, "now" is the step's time
            RunPendingStarts();
            ForEachStarted(active_, Component::kPhysicsStepHook, kStarted, [](Component* c) { c->OnPhysicsStep(); });
            for (auto& s : systems_) s->OnPhysicsStep(t.fixedDeltaTime);
            for (auto& s : systems_) s->AfterPhysicsStep();
        }
        // The tolerance can leave a tiny negative remainder.
        if (accumulator_ < 0) accumulator_ = 0;
        t.inFixedStep = false;
        t.deltaTime = static_cast<float>(scaled);
        t.time = static_cast<float>(t.timeD);
    }

    for (auto& s : systems_) s->OnInput();

    // Needed again after the steps: there may have been none this frame, and steps or input may
    // have enabled new components.
    RunPendingStarts();
    ForEachStarted(active_, Component::kFrameHook, kStarted, [](Component* c) { c->OnFrame(); });

    // Posted work runs before routines because finishing a Task there wakes its waiters, which can
    // then resume in this same frame.
    RunPosted();
    routines_.ResumeReady();

    for (auto& s : systems_) s->OnAnimate(t.deltaTime);
    ForEachStarted(active_, Component::kAfterAnimationHook, kStarted, [](Component* c) { c->OnAfterAnimation(); });

    // Sending and drawing follow the after-animation hooks, so they see the poses those hooks
    // leave.
    for (auto& s : systems_) s->OnNetworkSend(t.deltaTime);
    for (auto& s : systems_) s->OnRender();

    EndOfFrame();
}

void World::RunPausedFrame(double realDelta) {
    Time& t = time_;
    ++t.frameCount;
    t.unscaledDeltaTime = static_cast<float>(realDelta);
    // The scaled clock stands still as well, so scaled waits make no progress during a pause.
    t.deltaTime = 0;
    t.unscaledTimeD += realDelta;
    t.unscaledTime = static_cast<float>(t.unscaledTimeD);
    t.realtimeSinceStartup = t.unscaledTime;
    // Connections stay up, window events (the resume among them) are read, service answers and routines waiting on
    // them or on real time go on; nothing is simulated or drawn.
    for (auto& s : systems_) s->OnNetworkReceive();
    for (auto& s : systems_) s->OnInput();
    RunPosted();
    routines_.ResumeReady();
    for (auto& s : systems_) s->OnNetworkSend(0);
    EndOfFrame();
}

void World::EndOfFrame() {
    ProcessDestroys();
    // Objects already queued go before a scene change. The second pass handles what the new
    // scene's hooks queued while it was built.
    if (scenes_.Process(*this)) ProcessDestroys();
    CompactActive();
    for (auto& s : systems_) s->OnEndOfFrame();
}

void World::RunFor(double simulatedSeconds, double frameDt) {
    if (frameDt <= 0) frameDt = 1.0 / 60.0;
    // Rounds to the nearest whole frame: 1 s at 0.3 s per frame gives 3 frames, so 0.9 s is
    // simulated.
    int frames = static_cast<int>(simulatedSeconds / frameDt + 0.5);
    RunFrames(frames, frameDt);
}

void World::RunFrames(int frames, double frameDt) {
    for (int i = 0; i < frames; ++i) RunFrame(frameDt);
}

}  // namespace engine
