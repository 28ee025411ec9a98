#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

/// A list of handlers called in the order they were added. Handlers may add or remove handlers
/// (also themselves) while it runs; a handler removed meanwhile is not called.
template <class... Args>
class NetEvent {
public:
    using Handler = std::function<void(Args...)>;
    /// Adds a handler; the returned id removes it.
    int Add(Handler h) {
        handlers_.push_back({next_, std::make_shared<Handler>(std::move(h))});
        return next_++;
    }
    void Remove(int id) { std::erase_if(handlers_, [id](const auto& e) { return e.first == id; }); }
    void Clear() { handlers_.clear(); }
    size_t size() const { return handlers_.size(); }
    void Invoke(Args... args) {
        auto copy = handlers_;
        for (auto& [id, h] : copy) {
            const bool stillThere = std::any_of(handlers_.begin(), handlers_.end(), [id = id](const auto& e) { return e.first == id; });
            if (stillThere) (*h)(args...);
        }
    }

private:
    std::vector<std::pair<int, std::shared_ptr<Handler>>> handlers_;
    int next_ = 1;
};

}  // namespace engine
