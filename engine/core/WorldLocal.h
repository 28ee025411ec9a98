#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

namespace engine {

class World;
World* CurrentWorld();

namespace detail {
size_t NewWorldLocalSlot();
std::shared_ptr<void>& WorldLocalSlot(World& world, size_t slot);
}  // namespace detail

/// A value kept once per World (statics and singletons of the game), created on first use in that World:
///   static inline engine::WorldLocal<engine::Ref<MotoController>> Owner;
/// get() uses World::Current() (outside frames the thread's resident World) and throws without one; get(world)
/// names one.
template <class T>
class WorldLocal {
public:
    WorldLocal() : slot_(detail::NewWorldLocalSlot()), make_([] { return std::make_shared<T>(); }) {}
    explicit WorldLocal(T initial)
        : slot_(detail::NewWorldLocalSlot()), make_([initial] { return std::make_shared<T>(initial); }) {}

    T& get() const {
        World* w = CurrentWorld();
        if (!w) throw std::logic_error("WorldLocal used while no World is running");
        return get(*w);
    }
    T& get(World& world) const {
        std::shared_ptr<void>& s = detail::WorldLocalSlot(world, slot_);
        if (!s) s = make_();
        return *static_cast<T*>(s.get());
    }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    WorldLocal& operator=(const T& v) { get() = v; return *this; }

private:
    size_t slot_;
    std::function<std::shared_ptr<T>()> make_;
};

}  // namespace engine
