#pragma once
// Waits, in real time, for a service call made from a World to finish.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/core/Task.h"
#include "engine/core/World.h"
#include "tests/support/RealTime.h"

namespace servicestest {

/// Runs the World's posted work until the task's completion reached the main thread (20 s at the most, stretched
/// under emulation: a loaded machine can hold a worker back for seconds, and a call that never completes still
/// fails the test).
template <class T>
T Await(engine::World& world, engine::Task<T> task) {
    const auto deadline = support::RealDeadline(std::chrono::seconds(20));
    while (!task.done() && std::chrono::steady_clock::now() < deadline) {
        world.RunPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!task.done()) throw std::runtime_error("task did not complete");
    return task.value();
}

}  // namespace servicestest
