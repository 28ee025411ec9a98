#pragma once
#include <atomic>
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Routines.h"

namespace engine {

class World;
World* CurrentWorld();
/// Thread-safe: queue fn to run on the World's main thread (in its next routine phase).
void PostToWorld(World& world, std::function<void()> fn);
/// Thread-safe: run job on one of the World's worker threads.
void RunOnWorkers(World& world, std::function<void()> job);

namespace detail {
template <class T>
struct TaskState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::atomic<bool> completed{false};  // the first Complete wins; later ones are ignored
    std::optional<Stored> pending;   // written by the completing thread before it posts
    std::optional<Stored> value;     // main thread only
    bool done = false;               // main thread only
    Routines* scheduler = nullptr;
    std::vector<uint64_t> waiters;   // root ids of routines awaiting this task
    std::vector<std::function<void()>> continuations;

    void Finish() {  // main thread
        value = std::move(pending);
        pending.reset();
        done = true;
        if (scheduler)
            for (uint64_t id : waiters) scheduler->Wake(id);
        waiters.clear();
        auto conts = std::move(continuations);
        for (auto& c : conts) c();
    }
};
}  // namespace detail

/// Work finished elsewhere (a worker thread, a socket thread) whose result is read on the World's main
/// thread: `T v = co_await task;` inside a Routine, or task.done()/task.value() from a frame hook.
template <class T>
class Task {
public:
    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> s) : s_(std::move(s)) {}

    bool valid() const { return s_ != nullptr; }
    /// True once the completion reached the main thread.
    bool done() const { return s_ && s_->done; }
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    U& value() const { return *s_->value; }
    /// Calls fn on the main thread once done (at once if it already is).
    void Then(std::function<void()> fn) const {
        if (s_->done) fn();
        else s_->continuations.push_back(std::move(fn));
    }
    /// The same, handing fn the result, so that fn need not hold this Task: a continuation that holds its own Task
    /// keeps it alive for ever when its World ends before the answer arrives.
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    void Then(std::function<void(std::type_identity_t<U>&)> fn) const {
        detail::TaskState<T>* s = s_.get();  // alive while it finishes: whoever completes it holds it
        Then([s, fn = std::move(fn)] { fn(*s->value); });
    }

    bool await_ready() const noexcept { return !s_ || s_->done; }
    void await_suspend(std::coroutine_handle<RoutinePromise> h) const {
        auto& p = h.promise();
        s_->scheduler = p.scheduler;
        s_->waiters.push_back(p.rootId);
        p.scheduler->WaitExternal(p.rootId, h);
    }
    T await_resume() const {
        if constexpr (std::is_void_v<T>) {
            return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return *s_->value;
        } else {
            return std::move(*s_->value);
        }
    }

private:
    std::shared_ptr<detail::TaskState<T>> s_;
};

/// The completing side of a Task; Complete may be called from any thread; only the first call counts.
template <class T>
class TaskCompleter {
public:
    TaskCompleter() = default;
    TaskCompleter(std::shared_ptr<detail::TaskState<T>> s, World* w) : s_(std::move(s)), world_(w) {}

    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    void Complete(U v) const {
        if (s_->completed.exchange(true)) return;
        s_->pending.emplace(std::move(v));
        Post();
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    void Complete() const {
        if (s_->completed.exchange(true)) return;
        s_->pending.emplace();
        Post();
    }

private:
    void Post() const {
        auto s = s_;
        PostToWorld(*world_, [s] { s->Finish(); });
    }
    std::shared_ptr<detail::TaskState<T>> s_;
    World* world_ = nullptr;
};

/// A pending task and the handle that completes it, bound to world's main thread.
template <class T>
std::pair<Task<T>, TaskCompleter<T>> MakeTask(World& world) {
    auto s = std::make_shared<detail::TaskState<T>>();
    return {Task<T>(s), TaskCompleter<T>(s, &world)};
}

/// Runs fn on a worker thread of world; the result arrives on world's main thread.
template <class T>
Task<T> RunOnWorker(World& world, std::function<T()> fn) {
    auto [task, done] = MakeTask<T>(world);
    RunOnWorkers(world, [fn = std::move(fn), done = done] {
        if constexpr (std::is_void_v<T>) {
            fn();
            done.Complete();
        } else {
            done.Complete(fn());
        }
    });
    return task;
}

/// RunOnWorker on the current World.
template <class T>
Task<T> RunOnWorker(std::function<T()> fn) {
    return RunOnWorker<T>(*CurrentWorld(), std::move(fn));
}

/// The same with the result type taken from the callable: `auto t = RunOnWorker(world, [] { return Fetch(); });`
template <class F>
    requires std::invocable<F&>
auto RunOnWorker(World& world, F&& fn) -> Task<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    return RunOnWorker<T>(world, std::function<T()>(std::forward<F>(fn)));
}
template <class F>
    requires std::invocable<F&>
auto RunOnWorker(F&& fn) -> Task<std::invoke_result_t<F&>> {
    return RunOnWorker(*CurrentWorld(), std::forward<F>(fn));
}

}  // namespace engine
