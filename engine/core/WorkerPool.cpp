/*
 * Runs queued jobs in first-in order of pickup on threads that share one mutex-guarded queue. Run
 * adds a job and wakes a thread; the destructor raises the stop flag, and Loop ends once the queue
 * is empty.
 */
#include "engine/core/WorkerPool.h"

namespace engine {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    // Blocks until queued and running jobs have finished.
    for (auto& t : threads_) t.join();
}

void WorkerPool::Run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (threads_.empty())
            for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Loop(); });
    }
    cv_.notify_one();
}

void WorkerPool::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs outside the lock, so other threads can take jobs and a job may itself call Run.
        job();
    }
}

}  // namespace engine
