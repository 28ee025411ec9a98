#pragma once
// What the decoder needs to know about the objects a peer holds, to check a message fully before any
// of it is applied: the wire shape of each replicated variable, the host requests of each component and
// their argument shapes, and who owns the object.
#include <cstdint>
#include <vector>

#include "engine/net/WireReader.h"

namespace engine {

/// Reads (and so checks) one value of a given wire form; false when the bytes are not such a value.
using ValueShape = bool (*)(WireReader&);

struct RequestSchema {
    uint32_t id = 0;                ///< the request's fixed 32-bit id
    bool requireOwnership = true;   ///< only the object's owner may send it
    std::vector<ValueShape> args;   ///< argument forms in wire order
};

struct ComponentSchema {
    uint32_t slotCount = 0;               ///< how many of the object's slots belong to this component
    std::vector<RequestSchema> requests;
    std::vector<uint8_t> animatorParams;  ///< parameter types of an animator replicator (empty: none)
    bool animatorOwnerWrites = false;     ///< the owner (not the host) sends the animator parameters
};

struct ObjectSchema {
    uint64_t owner = 0;                     ///< owning client id
    std::vector<ValueShape> slots;          ///< change form of every replicated variable, in wire order
    std::vector<ValueShape> values;         ///< full-value form of the same variables (spawn state)
    std::vector<ComponentSchema> components;
    bool hasPose = false;                   ///< the object replicates its pose
    uint32_t tickValues = 0;                ///< how many values travel with its pose
    uint32_t layoutHash = 0;                ///< hash of the components' type names and variable names, in order
};

/// Finds the schema of an object by network id; nullptr when this peer has no such object.
class SchemaLookup {
public:
    virtual ~SchemaLookup() = default;
    virtual const ObjectSchema* FindObject(uint64_t objectId) const = 0;
    /// How many values travel with the pose of an object this peer had and no longer has (recently despawned),
    /// so that a late pose of it can still be read past; -1 when unknown.
    virtual int GoneTickValues(uint64_t /*objectId*/) const { return -1; }
};

}  // namespace engine
