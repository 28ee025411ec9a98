#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace engine {

// A list of listeners a widget calls when something happens (clicked, value changed). Listeners may add or
// remove listeners while being called; the change applies from the next call.
template <class... Args>
class UiEvent {
public:
    using Listener = std::function<void(Args...)>;
    /// Adds a listener; returns an id for RemoveListener.
    int AddListener(Listener fn) {
        listeners_.push_back({nextId_, std::move(fn)});
        return nextId_++;
    }
    void RemoveListener(int id) { std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; }); }
    void RemoveAllListeners() { listeners_.clear(); }
    int listenerCount() const { return int(listeners_.size()); }
    void Invoke(Args... args) const {
        const auto copy = listeners_;
        for (const Entry& e : copy) e.fn(args...);
    }

private:
    struct Entry { int id; Listener fn; };
    std::vector<Entry> listeners_;
    int nextId_ = 1;
};

}  // namespace engine
