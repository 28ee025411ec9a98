#pragma once
#include <cstdint>
#include <memory>

namespace engine {

/// Shared by an Object and every Ref to it; cleared when the object is destroyed.
struct LifeToken {
    bool alive = true;
};

/// Base of everything a Ref can point at (scene objects, transforms, components). Not copyable.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    /// Unique id within the process, never reused.
    uint64_t instanceId() const { return id_; }
    /// False once the object has been destroyed (end of the frame of its Destroy).
    bool alive() const { return token_->alive; }
    const std::shared_ptr<LifeToken>& lifeToken() const { return token_; }

protected:
    /// Makes every Ref to this object test false from now on.
    void MarkDestroyed() { token_->alive = false; }

private:
    std::shared_ptr<LifeToken> token_;
    uint64_t id_;
};

}  // namespace engine
