#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/net/NetworkedComponent.h"
#include "engine/net/Replicated.h"

class Trick;

// The tricks of one vehicle and the replicated choice among them; only the chosen trick's object is active.
class TricksController : public engine::NetworkedComponent {
public:
    engine::Replicated<int32_t> Active{this, "Active", -1};  ///< chosen trick index, -1 none; owner writes
    std::vector<engine::Ref<Trick>> tricks;                    ///< the vehicle's tricks
    bool isOnTrick = false;                                    ///< not read

    void OnChange(int32_t last, int32_t curr);

    const char* TypeName() const override { return "TricksController"; }
    void OnStart() override;
    void OnDestroy() override;

    static void Fields(engine::FieldList<TricksController>& f);

private:
    int callbackId_ = 0;
};
