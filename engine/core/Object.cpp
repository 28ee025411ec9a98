/*
 * Gives each object a process-wide number and a shared life token that destruction clears.
 */
#include "engine/core/Object.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<uint64_t> nextObjectId{1};
}

Object::Object() : token_(std::make_shared<LifeToken>()), id_(nextObjectId.fetch_add(1, std::memory_order_relaxed)) {}

Object::~Object() { token_->alive = false; }

}  // namespace engine
