#pragma once
#include <string>

#include "engine/net/MessageSchema.h"
#include "engine/net/WireReader.h"
#include "engine/net/WireWriter.h"

namespace engine {

class NetworkedComponent;

// The untyped side of Replicated<T>: what the networking layer needs to send, receive and check a
// variable. It registers with its component on construction, so declaration order is wire order.
class ReplicatedVariable {
public:
    ReplicatedVariable(NetworkedComponent* owner, std::string name);
    virtual ~ReplicatedVariable() = default;
    ReplicatedVariable(const ReplicatedVariable&) = delete;
    ReplicatedVariable& operator=(const ReplicatedVariable&) = delete;

    const std::string& name() const { return name_; }
    NetworkedComponent& component() const { return *owner_; }

    virtual void WriteValue(WireWriter& w) const = 0;
    /// Applies a value from the wire and calls the change callbacks (a change arrived).
    virtual bool ReadValue(WireReader& r) = 0;
    /// Applies a value from the wire without callbacks (current values that come with a spawn).
    virtual bool ReadSilently(WireReader& r) = 0;
    virtual ValueShape shape() const = 0;

    bool dirty = false;  ///< changed since the last tick sent it

protected:
    /// False (with an error logged) when this peer may not write the variable now.
    bool MayWrite() const;
    /// Records the change for the next tick.
    void MarkDirty();

private:
    NetworkedComponent* owner_;
    std::string name_;
};

}  // namespace engine
