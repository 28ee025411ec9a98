#pragma once

namespace engine {

class World;

/// A subsystem plugged into the frame (physics, network, input, animation, render, stored preferences).
/// Core calls these in the frame order; systems of one phase run by ascending order().
class WorldSystem {
public:
    virtual ~WorldSystem() = default;
    virtual int order() const { return 0; }
    virtual void OnAttach(World&) {}              ///< once, from World::AddSystem
    virtual void OnNetworkReceive() {}            ///< first thing in a frame
    virtual void BeforePhysics() {}               ///< once per frame, before the fixed steps
    virtual void OnPhysicsStep(float /*dt*/) {}   ///< simulate one fixed step (after components' OnPhysicsStep)
    virtual void AfterPhysicsStep() {}            ///< contact and trigger events of that step
    virtual void OnInput() {}                     ///< after the fixed steps, before OnFrame
    virtual void OnAnimate(float /*dt*/) {}       ///< animation and IK, after routines resumed
    virtual void OnNetworkSend(float /*dt*/) {}   ///< network tick(s) and send, after OnAfterAnimation
    virtual void OnRender() {}                    ///< draw the frame
    virtual void OnEndOfFrame() {}                ///< after destroys and scene loads (stored preferences flush here)
    virtual void OnFocus(bool /*focused*/) {}
    virtual void OnPause(bool /*paused*/) {}      ///< the app went to the background (true) or came back
    virtual void OnDestroyObjects() {}            ///< before the World tears down its objects
};

}  // namespace engine
