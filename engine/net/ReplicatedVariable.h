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

    /// The current value in full (spawns).
    virtual void WriteValue(WireWriter& w) const = 0;
    /// Applies a full value without callbacks (current values that come with a spawn); it becomes the baseline.
    virtual bool ReadSilently(WireReader& r) = 0;
    /// The change since the last one written (the receivers' value), which becomes the new baseline.
    virtual void WriteChange(WireWriter& w) = 0;
    /// Applies a change relative to the current value and calls the change callbacks.
    virtual bool ReadChange(WireReader& r) = 0;
    /// False while the value holds a NaN or infinity: such values stay local and are not sent.
    virtual bool ValueIsFinite() const = 0;
    /// True when a checked change would give a finite value (no NaN or infinity); applies nothing.
    virtual bool ChangeIsFinite(WireReader& r) const = 0;
    /// Makes the current value the baseline (what every receiver holds).
    virtual void ResetBaseline() = 0;
    virtual ValueShape shape() const = 0;        ///< wire form of a full value
    virtual ValueShape changeShape() const = 0;  ///< wire form of a change

    /// Kind of value for the pose timeline (see NetworkedTransform::tickValues): 0 none, 1 bool, 2 integer, 3 float.
    virtual int tickKind() const { return 0; }
    /// The value as a number (for the pose timeline).
    virtual double TickRead() const { return 0; }
    /// A remote copy shows a value from the pose timeline; the change callbacks run when it differs.
    virtual void TickShow(double) {}

    bool dirty = false;            ///< changed since the last tick sent it
    bool tickValue = false;        ///< travels with the pose on the pose timeline, not on the reliable channel
    bool warnedNotFinite = false;  ///< the log already said a non-finite value stays local

protected:
    /// Called from the typed destructor: a variable removed from a live networked object leaves its
    /// last full value behind, so spawns for late joiners still carry every slot.
    void Retire();
    /// False (with an error logged) when this peer may not write the variable now.
    bool MayWrite() const;
    /// Records the change for the next tick.
    void MarkDirty();

private:
    NetworkedComponent* owner_;
    std::string name_;
};

}  // namespace engine
