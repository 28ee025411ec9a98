#pragma once
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace services {

// A few threads that run jobs which may block (a call to a shared storage), so that the HTTP event loops never do.
// A job that waited longer than `patience` for a thread is told so instead of being left to wait on: behind a
// storage that has stopped answering the queue only grows, and an answer that comes too late helps nobody.
class WorkerPool {
public:
    /// Runs the work, or (tooLate true) only answers that it came too late
    using Job = std::function<void(bool tooLate)>;

    WorkerPool(int threads, std::chrono::milliseconds patience) : patience_(patience) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                pthread_setname_np(pthread_self(), "rl-storage");
                Run();
            });
    }
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(Job job) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back({std::move(job), Clock::now()});
        }
        wake_.notify_one();
    }

    /// Lets running jobs end, drops the queued ones and joins the threads
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
        std::deque<Queued> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(queue_);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Queued {
        Job job;
        Clock::time_point since;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Queued next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next.job(Clock::now() - next.since > patience_);
            next.job = nullptr;  // what the job holds goes before the lock is taken again
            lock.lock();
        }
    }

    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace services
