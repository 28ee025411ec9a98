#pragma once
#include "engine/core/WorldLocal.h"

#include <algorithm>
#include <vector>

namespace engine {

// The enabled components of one type in a World, kept up to date by their OnEnable/OnDisable so systems do
// not search the scene every frame. Order is the order of enabling.
template <class T>
class ComponentList {
public:
    static std::vector<T*>& Of(World& world) { return list_.get(world); }
    static void Add(World& world, T* c) {
        auto& v = list_.get(world);
        if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
    }
    static void Remove(World& world, T* c) {
        auto& v = list_.get(world);
        v.erase(std::remove(v.begin(), v.end(), c), v.end());
    }

private:
    static inline WorldLocal<std::vector<T*>> list_;
};

}  // namespace engine
