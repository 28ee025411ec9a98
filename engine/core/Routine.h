#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>

namespace engine {

class Routines;
struct RoutinePromise;

/// Identifies a started routine (for StopRoutine); 0 = none.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

/// A coroutine run by the World between frames, started with Component::StartRoutine:
///   engine::Routine GearCut() { isChangingGear = true; co_await engine::WaitSeconds(0.15f); isChangingGear = false; }
/// It runs at once up to its first wait. `co_await OtherRoutine()` runs another routine as a nested step.
/// It dies with its component or when the component's object is deactivated; its frame is freed then.
class Routine {
public:
    using promise_type = RoutinePromise;

    explicit Routine(std::coroutine_handle<RoutinePromise> h) noexcept : h_(h) {}
    Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    // Awaiting a routine runs it nested, inside the routine that awaits.
    bool await_ready() const noexcept;
    std::coroutine_handle<> await_suspend(std::coroutine_handle<RoutinePromise> parent) noexcept;
    void await_resume() const noexcept {}

    /// Gives up ownership of the frame (the scheduler takes it).
    std::coroutine_handle<RoutinePromise> release() noexcept { auto h = h_; h_ = nullptr; return h; }

private:
    std::coroutine_handle<RoutinePromise> h_;
};

struct RoutinePromise {
    Routines* scheduler = nullptr;          // set when started
    uint64_t rootId = 0;                     // id of the outermost routine; nested frames carry it too
    std::coroutine_handle<RoutinePromise> parent;  // the routine awaiting this one, if nested

    Routine get_return_object() noexcept { return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        FinalAwaiter() noexcept {}
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept;
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;
};

// Awaitables. Each has a user-declared constructor (an aggregate awaiter temporary is destroyed twice by g++ 12).

/// Waits t seconds of scaled time (never finishes while the time scale is 0). Always at least one frame.
class WaitSeconds {
public:
    explicit WaitSeconds(float seconds) noexcept : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<RoutinePromise> h) const;
    void await_resume() const noexcept {}

private:
    float seconds_;
};

/// Waits t seconds of real (unscaled) time. Always at least one frame.
class WaitRealSeconds {
public:
    explicit WaitRealSeconds(float seconds) noexcept : seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<RoutinePromise> h) const;
    void await_resume() const noexcept {}

private:
    float seconds_;
};

/// Resumes in the next frame's routine phase.
class NextFrame {
public:
    NextFrame() noexcept {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<RoutinePromise> h) const;
    void await_resume() const noexcept {}
};

/// Resumes once pred() is true (checked in each routine phase); continues at once if it already is.
class WaitUntil {
public:
    explicit WaitUntil(std::function<bool()> pred) : pred_(std::move(pred)) {}
    bool await_ready() const { return pred_(); }
    void await_suspend(std::coroutine_handle<RoutinePromise> h);
    void await_resume() const noexcept {}

private:
    std::function<bool()> pred_;
};

/// Resumes once pred() is false.
class WaitWhile {
public:
    explicit WaitWhile(std::function<bool()> pred) : pred_(std::move(pred)) {}
    bool await_ready() const { return !pred_(); }
    void await_suspend(std::coroutine_handle<RoutinePromise> h);
    void await_resume() const noexcept {}

private:
    std::function<bool()> pred_;
};

}  // namespace engine
