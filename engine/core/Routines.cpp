/*
 * Drives the coroutines and delayed calls of one World from a single pass per frame. Start runs a
 * coroutine up to its first wait; the wait functions note in its Record what it waits for, and
 * ResumeReady tests the waiting records and resumes those that are ready. Records are keyed by
 * root id, even when a nested frame is the one suspended. Stopping frees the coroutine frame but
 * leaves the map entry for Sweep, so loops over the map can go on.
 */
#include "engine/core/Routines.h"

#include "engine/core/Component.h"
#include "engine/core/World.h"

namespace engine {

namespace {
// Clock comparisons forgive rounding, so a 0.15 s wait at 60 frames per second takes 9 frames, not 10.
constexpr double kTimeSlack = 1e-6;
}  // namespace

Routines::~Routines() {
    for (auto& [id, r] : records_)
        if (r.root) r.root.destroy();
    records_.clear();
}

RoutineHandle Routines::Start(Routine routine, Component* owner) {
    auto h = routine.release();
    if (!h) return {};
    if (owner && !owner->sceneObject().activeInHierarchy()) {
        // release() handed the frame over to this function, so it must be destroyed here.
        h.destroy();
        world_.log().Error(std::string("Routine not started: object \"") + owner->sceneObject().name +
                           "\" is inactive");
        return {};
    }
    uint64_t id = nextId_++;
    // The id and the record must be in place before Run, because the body can reach its first wait
    // inside that call and Suspend looks the record up by id.
    h.promise().scheduler = this;
    h.promise().rootId = id;
    Record& r = records_[id];
    r.id = id;
    r.owner = owner;
    r.root = h;
    r.frame = world_.time().frameCount;
    Run(r, h);
    return {id};
}

void Routines::Run(Record& r, std::coroutine_handle<> h) {
    // While this is set, Stop and StopAll only mark the record, since a frame must not be
    // destroyed while it executes. The old wait is cleared before resuming because the resumed
    // code may register its next one through Suspend.
    r.running = true;
    r.wait = Wait::None;
    r.waiting = nullptr;
    r.pred = nullptr;
    r.woken = false;
    h.resume();
    r.running = false;
    if (r.finished || r.killed) Free(r);
}

void Routines::Free(Record& r) {
    if (r.root) {
        auto root = r.root;
        // Drop the handle first: a destructor run by destroy() that calls Stop with this id then
        // finds no routine and cannot free it twice.
        r.root = nullptr;
        r.waiting = nullptr;
        r.pred = nullptr;
        r.killed = true;
        // Destroying the root frame destroys the nested frames it awaits.
        root.destroy();
    }
    dirty_ = true;
}

Routines::Record* Routines::Find(uint64_t id) {
    auto it = records_.find(id);
    return it == records_.end() || !it->second.root ? nullptr : &it->second;
}

const Routines::Record* Routines::Find(uint64_t id) const {
    auto it = records_.find(id);
    return it == records_.end() || !it->second.root ? nullptr : &it->second;
}

void Routines::Stop(RoutineHandle h) {
    Record* r = Find(h.id);
    if (!r) return;
    if (r->running)
        r->killed = true;  // freed as soon as it suspends
    else
        Free(*r);
}

void Routines::StopAll(Component* owner) {
    for (auto& [id, r] : records_) {
        if (r.owner != owner || !r.root) continue;
        if (r.running)
            r.killed = true;
        else
            Free(r);
    }
}

bool Routines::IsRunning(RoutineHandle h) const {
    const Record* r = Find(h.id);
    return r && !r->killed && !r->finished;
}

size_t Routines::count() const {
    size_t n = 0;
    for (auto& [id, r] : records_) n += r.root && !r.killed && !r.finished;
    return n;
}

void Routines::Invoke(Component* owner, std::function<void()> fn, float seconds) {
    // The stored frame number holds back even a zero-second call: queued in frame 10, it fires in
    // frame 11 at the earliest.
    invocations_.push_back({owner, world_.time().timeD + seconds, world_.time().frameCount, std::move(fn)});
}

void Routines::CancelInvokes(Component* owner) {
    for (auto& i : invocations_)
        if (i.owner == owner) i.cancelled = true;
}

bool Routines::IsInvoking(Component* owner) const {
    for (auto& i : invocations_)
        if (i.owner == owner && !i.cancelled) return true;
    return false;
}

void Routines::Suspend(uint64_t id, std::coroutine_handle<> h, Wait w, double until, std::function<bool()> pred) {
    Record* r = Find(id);
    if (!r) return;
    r->waiting = h;
    r->wait = w;
    r->until = until;
    r->frame = world_.time().frameCount;
    r->pred = std::move(pred);
    // A Wake that came before this point is discarded; only one arriving during the wait counts.
    r->woken = false;
}

void Routines::WaitScaled(uint64_t id, std::coroutine_handle<> h, double s) {
    Suspend(id, h, Wait::Scaled, world_.time().timeD + s, nullptr);
}
void Routines::WaitReal(uint64_t id, std::coroutine_handle<> h, double s) {
    Suspend(id, h, Wait::Real, world_.time().unscaledTimeD + s, nullptr);
}
void Routines::WaitFrame(uint64_t id, std::coroutine_handle<> h) { Suspend(id, h, Wait::Frame, 0, nullptr); }
void Routines::WaitPredicate(uint64_t id, std::coroutine_handle<> h, std::function<bool()> pred, bool until) {
    Suspend(id, h, until ? Wait::Until : Wait::While, 0, std::move(pred));
}
void Routines::WaitExternal(uint64_t id, std::coroutine_handle<> h) { Suspend(id, h, Wait::External, 0, nullptr); }

void Routines::Wake(uint64_t id) {
    if (Record* r = Find(id)) r->woken = true;
}

void Routines::OnRootFinished(uint64_t id) {
    auto it = records_.find(id);
    if (it != records_.end()) it->second.finished = true;
}

// Timed waits need a later frame as well as a due clock. Predicates have no frame test, so they
// can be polled in the frame that set them.
bool Routines::Ready(Record& r) {
    const Time& t = world_.time();
    switch (r.wait) {
        case Wait::Scaled: return t.frameCount > r.frame && t.timeD + kTimeSlack >= r.until;
        case Wait::Real: return t.frameCount > r.frame && t.unscaledTimeD + kTimeSlack >= r.until;
        case Wait::Frame: return t.frameCount > r.frame;
        case Wait::Until: return r.pred && r.pred();
        case Wait::While: return r.pred && !r.pred();
        case Wait::External: return r.woken;
        default: return false;
    }
}

void Routines::ResumeReady() {
    const Time& t = world_.time();
    // Delayed calls first; a call may add more (they wait for a later frame).
    for (size_t i = 0; i < invocations_.size(); ++i) {
        Invocation& inv = invocations_[i];
        if (inv.cancelled || t.frameCount <= inv.frame || t.timeD + kTimeSlack < inv.due) continue;
        // The flag also marks a call as fired, so IsInvoking no longer counts it while it runs.
        inv.cancelled = true;
        auto fn = std::move(inv.fn);  // the call may add invocations, moving this one
        fn();
    }
    std::erase_if(invocations_, [](const Invocation& i) { return i.cancelled; });

    // Starting a routine from a resumed one leaves std::map iterators and references valid. Ids
    // grow, so the new record lands at the end and is visited in this same pass.
    for (auto& [id, r] : records_) {
        if (!r.root || r.running || r.killed || r.wait == Wait::None) continue;
        if (Ready(r)) Run(r, r.waiting);
    }
    Sweep();
}

void Routines::Sweep() {
    if (!dirty_) return;
    dirty_ = false;
    std::erase_if(records_, [](const auto& kv) { return !kv.second.root && !kv.second.running; });
}

}  // namespace engine
