#pragma once
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/net/NetworkedComponent.h"

namespace engine {

// Replicates animator parameters (name → value; float, int, bool, trigger) and the played pose of
// the Animator on the same object. By default the host's copy is the one that sends; a subclass that
// answers false to OnIsServerAuthoritative makes the owner's copy send instead. Without an Animator it
// replicates the parameters listed in `parameters` (set them with SetParameter).
class NetworkedAnimator : public NetworkedComponent {
public:
    std::vector<AnimatorParameter> parameters;  ///< used only when the object has no Animator

    /// True: the host's animator drives every copy; false: the owner's does.
    virtual bool OnIsServerAuthoritative() const { return true; }

    /// Sets one of `parameters` (no Animator case); false when there is no such parameter.
    bool SetParameter(std::string_view name, float value);
    float GetParameter(std::string_view name) const;
    /// Sets a trigger and sends it on the next tick, even when the animator uses it up before then.
    void SetTrigger(std::string_view name);

    std::vector<uint8_t> customParameterTypes() const override;
    bool customOwnerWrites() const override { return !OnIsServerAuthoritative(); }
    uint32_t WriteCustomChanges(WireWriter& w, bool everything) override;
    void ApplyCustomParameter(uint32_t index, float f, int64_t i, bool b) override;

    static void Fields(FieldList<NetworkedAnimator>& f) { f("parameters", &NetworkedAnimator::parameters); }

private:
    Animator* animator() const { return GetComponent<Animator>(); }
    const std::vector<AnimatorParameter>& params() const { return animator() ? animator()->parameters : parameters; }
    std::vector<float> lastSent_;
    std::vector<size_t> pendingTriggers_;
    int lastPose_ = -1;
};

}  // namespace engine
