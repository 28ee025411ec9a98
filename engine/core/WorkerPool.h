#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

/// A few background threads for blocking work (service requests, file loads). Jobs never touch the World
/// directly: they post results with World::Post. Joined on destruction after the queued jobs ran.
class WorkerPool {
public:
    explicit WorkerPool(int threads = 2) : threadCount_(threads) {}
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Thread-safe; threads start on first use.
    void Run(std::function<void()> job);

private:
    void Loop();
    int threadCount_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace engine
