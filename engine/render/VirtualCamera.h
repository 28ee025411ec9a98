#pragma once
#include "engine/core/Component.h"

namespace engine {

// A camera placement that a CameraBrain copies onto its camera while this virtual camera is live: the live one
// is the enabled virtual camera on an active object with the highest priority (among equals, the one
// switched on last). Follow and LookAt may change at any time; a destroyed target counts as absent.
class VirtualCameraBase : public Component {
public:
    int priority = 10;             ///< higher wins
    Ref<Transform> Follow;         ///< what the camera moves with (none = stays where its object is)
    Ref<Transform> LookAt;         ///< what the camera aims at (none = keeps its object's rotation)
    float fieldOfView = 60;        ///< vertical field of view given to the camera (deg)
    float blendIn = -1;            ///< seconds a brain takes to blend to this camera when it goes live (< 0 = the brain's defaultBlend, 0 = cut)

    /// Moves this object to where the camera should be this frame (dt in seconds).
    virtual void UpdatePose(float dt) = 0;
    /// The live virtual camera of a World, or null.
    static VirtualCameraBase* live(World& world);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<VirtualCameraBase>& f) {
        f("priority", &VirtualCameraBase::priority);
        f("Follow", &VirtualCameraBase::Follow);
        f("LookAt", &VirtualCameraBase::LookAt);
        f("fieldOfView", &VirtualCameraBase::fieldOfView);
        f("blendIn", &VirtualCameraBase::blendIn);
    }

protected:
    /// Turns this object to look at LookAt (plus offset) when it is set.
    void AimAtLookAt(Vector3 lookAtOffset);

private:
    uint64_t serial_ = 0;
};

// Follows its target at a fixed offset, in the target's heading frame, with optional damping.
class VirtualCamera : public VirtualCameraBase {
public:
    Vector3 followOffset{0, 2.5f, -6};  ///< offset from Follow (m), turned with the target's heading
    float damping = 0.15f;              ///< seconds to catch up with the target (0 = rigid)
    Vector3 lookAtOffset{0, 1, 0};      ///< offset of the aim point from LookAt (m, world)

    void UpdatePose(float dt) override;

    static void Fields(FieldList<VirtualCamera>& f) {
        f.Base<VirtualCameraBase>();
        f("followOffset", &VirtualCamera::followOffset);
        f("damping", &VirtualCamera::damping);
        f("lookAtOffset", &VirtualCamera::lookAtOffset);
    }

private:
    Vector3 velocity_{0, 0, 0};
    bool placed_ = false;
};

/// One orbit of an OrbitRig: height above the target and radius around it (m).
struct Orbit {
    float height = 2.5f;
    float radius = 3;
    static void Fields(FieldList<Orbit>& f) {
        f("height", &Orbit::height);
        f("radius", &Orbit::radius);
    }
};

// Circles its target on three orbits (top, middle, bottom). The horizontal axis value turns around the
// target; the vertical axis value blends between the orbits (0 bottom, 0.5 middle, 1 top).
class OrbitRig : public VirtualCameraBase {
public:
    std::vector<Orbit> orbits{{4.5f, 1.75f}, {2.5f, 3.0f}, {0.4f, 1.3f}};  ///< top, middle, bottom
    float xAxisValue = 0;             ///< heading around the target (deg)
    float yAxisValue = 0.5f;          ///< 0 bottom orbit .. 1 top orbit
    std::string xAxisInput;           ///< input axis that turns the heading ("Mouse X"; "" = none)
    float xAxisSpeed = 3;             ///< degrees per unit of that axis
    std::string yAxisInput;           ///< input axis that moves between orbits ("Mouse Y"; "" = none)
    float yAxisSpeed = 0.01f;         ///< orbit fraction per unit of that axis
    bool headingFollowsTarget = true; ///< heading 0 = behind the target; false: heading 0 = world forward
    Vector3 lookAtOffset{0, 1, 0};    ///< offset of the aim point from LookAt (m)

    void UpdatePose(float dt) override;
    /// The height and radius for a vertical axis value.
    Orbit Blend(float y) const;

    static void Fields(FieldList<OrbitRig>& f) {
        f.Base<VirtualCameraBase>();
        f("orbits", &OrbitRig::orbits);
        f("xAxisValue", &OrbitRig::xAxisValue);
        f("yAxisValue", &OrbitRig::yAxisValue);
        f("xAxisInput", &OrbitRig::xAxisInput);
        f("xAxisSpeed", &OrbitRig::xAxisSpeed);
        f("yAxisInput", &OrbitRig::yAxisInput);
        f("yAxisSpeed", &OrbitRig::yAxisSpeed);
        f("headingFollowsTarget", &OrbitRig::headingFollowsTarget);
        f("lookAtOffset", &OrbitRig::lookAtOffset);
    }
};

// On a camera's object: each frame, before drawing, puts the camera where the live virtual camera is and
// gives it that field of view. When another virtual camera goes live the brain blends from the view on screen to
// the new one over `defaultBlend` seconds (or the new camera's `blendIn`), easing in and out: position and field
// of view in a straight line, rotation along the shortest arc. While the old camera stays active it keeps
// moving during the blend; a switch during a blend starts from the view on screen. Switching the brain on, or
// its first live camera, is a cut. Without a live virtual camera the camera keeps its own pose.
class CameraBrain : public Component {
public:
    float defaultBlend = 0;       ///< seconds a switch between live virtual cameras takes (0 = cut)

    /// Moves every brain's camera of the World to its live virtual camera (called by the render system).
    static void UpdateAll(World& world, float dt);
    /// Axis reader the orbit rigs use ("Mouse X"); set by the input system, zero when none.
    static inline float (*readAxis)(World&, const std::string&) = nullptr;
    /// True while a blend between two virtual cameras is under way.
    bool isBlending() const { return blendDuration_ > 0; }
    /// How far the blend under way has come (0 start .. 1 done; 1 when not blending).
    float blendProgress() const { return blendDuration_ > 0 ? blendElapsed_ / blendDuration_ : 1.0f; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<CameraBrain>& f) { f("defaultBlend", &CameraBrain::defaultBlend); }

private:
    void Follow(VirtualCameraBase& live, float dt);

    Ref<VirtualCameraBase> live_;       // the live camera this brain showed last frame
    Ref<VirtualCameraBase> from_;       // the camera blended away from, while it stays active
    Vector3 fromPosition_;              // the pose blended away from (the outgoing camera's last pose)
    Quaternion fromRotation_;
    float fromFieldOfView_ = 60;
    float blendElapsed_ = 0, blendDuration_ = 0;
};

}  // namespace engine
