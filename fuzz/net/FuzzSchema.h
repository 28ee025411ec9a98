#pragma once
// The objects the network decoder fuzzer decodes against, shared with the seed writer.
#include <cstdint>
#include <map>

#include "engine/net/MessageSchema.h"
#include "engine/net/ValueShapes.h"

namespace fuzznet {

/// Object 1 is owned by client 2, object 300 by the host; both have every value shape, two host requests, an
/// animator driven by its owner and a pose.
struct Objects : engine::SchemaLookup {
    std::map<uint64_t, engine::ObjectSchema> map;
    Objects() {
        using namespace engine;
        ObjectSchema s;
        s.owner = 2;
        s.slots = {&ValueShapes::Bool, &ValueShapes::Int32, &ValueShapes::FloatChange, &ValueShapes::ColorChange,
                   &ValueShapes::Vector3Change, &ValueShapes::Text<32>, &ValueShapes::Text<512>, &ValueShapes::RagdollValues,
                   &ValueShapes::ColorIndex};
        s.values = {&ValueShapes::Bool, &ValueShapes::Int32, &ValueShapes::Float, &ValueShapes::Color,
                    &ValueShapes::Vector3, &ValueShapes::Text<32>, &ValueShapes::Text<512>, &ValueShapes::RagdollValues,
                    &ValueShapes::ColorIndex};
        ComponentSchema c0;
        c0.slotCount = 5;
        c0.requests.push_back({3411413528u, true, {&ValueShapes::UInt64, &ValueShapes::Int32, &ValueShapes::Int32}});
        c0.requests.push_back({1471296173u, true, {&ValueShapes::Vector3, &ValueShapes::Quaternion, &ValueShapes::Int32}});
        ComponentSchema c1;
        c1.slotCount = 4;
        c1.animatorParams = {Protocol::ParamFloat, Protocol::ParamInt, Protocol::ParamBool, Protocol::ParamTrigger};
        c1.animatorOwnerWrites = true;
        s.components = {c0, c1};
        s.hasPose = true;
        s.tickValues = 2;
        map[1] = s;
        s.owner = 0;
        map[300] = s;
    }
    const engine::ObjectSchema* FindObject(uint64_t id) const override {
        auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    }
};
}  // namespace fuzznet
