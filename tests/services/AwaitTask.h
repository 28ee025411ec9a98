#pragma once
// Waits, in real time, for a service call made from a World to finish.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "engine/core/Task.h"
#include "engine/core/World.h"

namespace servicestest {

/// Runs the World's posted work until the task's completion reached the main thread (about 4 s at the most).
template <class T>
T Await(engine::World& world, engine::Task<T> task) {
    for (int i = 0; i < 2000 && !task.done(); ++i) {
        world.RunPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!task.done()) throw std::runtime_error("task did not complete");
    return task.value();
}

}  // namespace servicestest
