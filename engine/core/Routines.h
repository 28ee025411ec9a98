#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/Routine.h"

namespace engine {

class Component;
class World;

/// The routine scheduler of one World (reached through World::routines()). Main thread only.
class Routines {
public:
    explicit Routines(World& world) : world_(world) {}
    ~Routines();
    Routines(const Routines&) = delete;
    Routines& operator=(const Routines&) = delete;

    /// Runs r at once up to its first wait; owner may be null for a World-level routine.
    RoutineHandle Start(Routine r, Component* owner);
    /// Stops and frees a routine (deferred to its next suspension if it is running right now).
    void Stop(RoutineHandle h);
    void StopAll(Component* owner);
    bool IsRunning(RoutineHandle h) const;
    /// Routines alive (running or waiting).
    size_t count() const;

    /// Calls fn after `seconds` of scaled time, in a routine phase; cancelled when owner is destroyed.
    void Invoke(Component* owner, std::function<void()> fn, float seconds);
    void CancelInvokes(Component* owner);
    bool IsInvoking(Component* owner) const;

    /// The frame's routine phase: fire due delayed calls and resume routines whose wait is over.
    void ResumeReady();

    // Used by the awaitables and by Task.
    void WaitScaled(uint64_t id, std::coroutine_handle<> h, double seconds);
    void WaitReal(uint64_t id, std::coroutine_handle<> h, double seconds);
    void WaitFrame(uint64_t id, std::coroutine_handle<> h);
    void WaitPredicate(uint64_t id, std::coroutine_handle<> h, std::function<bool()> pred, bool until);
    void WaitExternal(uint64_t id, std::coroutine_handle<> h);
    /// Marks an externally-waiting routine ready; ignored for routines stopped meanwhile.
    void Wake(uint64_t id);
    void OnRootFinished(uint64_t id);
    World& world() const { return world_; }

private:
    enum class Wait { None, Scaled, Real, Frame, Until, While, External };
    struct Record {
        uint64_t id = 0;
        Component* owner = nullptr;
        std::coroutine_handle<RoutinePromise> root;
        std::coroutine_handle<> waiting;
        Wait wait = Wait::None;
        double until = 0;
        int frame = 0;
        std::function<bool()> pred;
        bool woken = false;
        bool running = false;
        bool finished = false;
        bool killed = false;
    };
    struct Invocation {
        Component* owner;
        double due;
        int frame;
        std::function<void()> fn;
        bool cancelled = false;
    };
    Record* Find(uint64_t id);
    const Record* Find(uint64_t id) const;
    void Suspend(uint64_t id, std::coroutine_handle<> h, Wait w, double until, std::function<bool()> pred);
    bool Ready(Record& r);
    void Run(Record& r, std::coroutine_handle<> h);
    void Free(Record& r);
    void Sweep();

    World& world_;
    std::map<uint64_t, Record> records_;
    std::vector<Invocation> invocations_;
    uint64_t nextId_ = 1;
    bool dirty_ = false;
};

}  // namespace engine
