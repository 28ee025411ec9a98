/*
 * Connects coroutines to the scheduler that resumes them. Awaiting a routine starts it as a child
 * with its parent's scheduler and root id, and its end passes control back to the parent, or
 * reports to the scheduler if it is the root. The wait types hand over the suspended frame with
 * that root id, so the scheduler must be set before any of them suspends.
 */
#include "engine/core/Routine.h"

#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/Routines.h"
#include "engine/core/World.h"

namespace engine {

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        // The frame already held is destroyed first, as each Routine owns at most one.
        if (h_) h_.destroy();
        h_ = o.h_;
        o.h_ = nullptr;
    }
    return *this;
}

Routine::~Routine() {
    if (h_) h_.destroy();
}

bool Routine::await_ready() const noexcept { return !h_ || h_.done(); }

std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<RoutinePromise> parent) noexcept {
    auto& child = h_.promise();
    child.scheduler = parent.promise().scheduler;
    child.rootId = parent.promise().rootId;
    child.parent = parent;
    return h_;  // start the nested routine right away
}

std::coroutine_handle<> RoutinePromise::FinalAwaiter::await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept {
    auto& p = h.promise();
    // Returning the parent's handle resumes it directly, without growing the stack through long
    // chains of nested routines.
    if (p.parent) return p.parent;
    if (p.scheduler) p.scheduler->OnRootFinished(p.rootId);
    return std::noop_coroutine();
}

void RoutinePromise::unhandled_exception() noexcept {
    std::string what = "unknown exception";
    try {
        // Rethrows the exception being handled so that its type can be examined. Nothing escapes,
        // and the routine then reaches its final suspend, so a waiting parent carries on.
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (scheduler)
        scheduler->world().log().Error("Routine stopped by an exception: " + what);
    else
        LogError("Routine stopped by an exception: " + what);
}

void WaitSeconds::await_suspend(std::coroutine_handle<RoutinePromise> h) const {
    h.promise().scheduler->WaitScaled(h.promise().rootId, h, seconds_);
}

void WaitRealSeconds::await_suspend(std::coroutine_handle<RoutinePromise> h) const {
    h.promise().scheduler->WaitReal(h.promise().rootId, h, seconds_);
}

void NextFrame::await_suspend(std::coroutine_handle<RoutinePromise> h) const {
    h.promise().scheduler->WaitFrame(h.promise().rootId, h);
}

void WaitUntil::await_suspend(std::coroutine_handle<RoutinePromise> h) {
    // The flag is the predicate result that ends the wait; WaitWhile passes false.
    h.promise().scheduler->WaitPredicate(h.promise().rootId, h, pred_, true);
}

void WaitWhile::await_suspend(std::coroutine_handle<RoutinePromise> h) {
    h.promise().scheduler->WaitPredicate(h.promise().rootId, h, pred_, false);
}

}  // namespace engine
