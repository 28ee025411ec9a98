#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"

namespace engine {


/// One bone of a pose: a path below the animator's object and its local rotation.
struct AnimatorBone {
    std::string bone;                 ///< path from the animator's object, e.g. "mixamorig:Hips/mixamorig:Spine"
    Vector3 rotation{0, 0, 0};        ///< local Euler angles in degrees
    static void Fields(FieldList<AnimatorBone>& f);
};

/// A held pose of the skeleton; bones it does not list stay at their rest pose.
struct AnimatorPose {
    std::string name;                 ///< name used by Play()
    std::string whenTrue;             ///< bool parameter that selects this pose while true ("" = only by Play)
    std::vector<AnimatorBone> bones;  ///< bone rotations of the pose
    static void Fields(FieldList<AnimatorPose>& f);
};

enum class AnimatorParameterType : int { Float = 0, Int = 1, Bool = 2, Trigger = 3 };

/// A named animator parameter; every type is kept as a float (bools and triggers as 0/1).
struct AnimatorParameter {
    std::string name;                 ///< parameter name
    int type = 0;                     ///< AnimatorParameterType as int
    float value = 0;                  ///< current value
    static void Fields(FieldList<AnimatorParameter>& f);
};

/// Poses a skeleton from a small set of held poses with cross-fades, and holds named parameters.
/// The rest pose is the skeleton as built, recorded when the animator wakes. Each frame, while enabled, the
/// skeleton is reset to that rest pose and the selected pose is blended in,
/// so that rig constraints evaluated afterwards start from a fresh pose. Switched off, the bones keep
/// whatever pose they have.
class Animator : public Component {
public:
    Ref<SceneObject> skeleton;                 ///< root bone of the skeleton (its subtree is posed)
    std::vector<AnimatorPose> poses;           ///< the pose set; the first is the default
    std::vector<AnimatorParameter> parameters; ///< declared parameters with their initial values
    float crossFade = 0.2f;                    ///< seconds of a pose change's blend

    void SetFloat(std::string_view name, float value);
    void SetInteger(std::string_view name, int value);
    void SetBool(std::string_view name, bool value);
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    float GetFloat(std::string_view name) const;
    int GetInteger(std::string_view name) const;
    bool GetBool(std::string_view name) const;
    bool HasParameter(std::string_view name) const;

    /// Blends to the named pose over `fadeSeconds` (negative: `crossFade`); false if no pose has that name.
    bool Play(std::string_view poseName, float fadeSeconds = -1);
    /// Index of the pose being shown (the target of a running blend); -1 without poses.
    int currentPose() const { return current_; }
    /// Name of the pose being shown, "" without poses.
    std::string currentPoseName() const;
    /// Bumps whenever a parameter value or the played pose changes (replication reads it).
    uint64_t changeCount() const { return changes_; }

    /// Called by the animation system once per frame while enabled.
    void Evaluate(float dt);

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Fields(FieldList<Animator>& f);

private:
    struct RestBone {
        Ref<SceneObject> object;
        Quaternion localRotation;
        Vector3 localPosition;
    };
    struct ResolvedBone {
        std::size_t rest;      // index into rest_
        Quaternion rotation;
    };

    AnimatorParameter* Find(std::string_view name);
    const AnimatorParameter* Find(std::string_view name) const;
    void Set(std::string_view name, AnimatorParameterType type, float value);
    void Resolve();
    int Selected() const;
    Quaternion PoseRotation(int pose, std::size_t restIndex) const;

    bool resolved_ = false;
    const SceneObject* resolvedSkeleton_ = nullptr;  // what the rest pose was recorded for
    std::size_t resolvedPoseCount_ = 0;
    std::vector<RestBone> rest_;
    std::vector<std::vector<ResolvedBone>> resolvedPoses_;
    int played_ = 0;        // pose chosen by Play
    int current_ = -1;      // pose being blended to
    int previous_ = -1;     // pose blended from
    float fade_ = 1;        // 0..1 progress of the blend
    float fadeTime_ = 0;    // seconds of the running blend
    uint64_t changes_ = 0;
};

}  // namespace engine
