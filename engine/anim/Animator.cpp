/*
 * Shows one selected pose on a skeleton and keeps named float values that can choose it. Resolve
 * turns the bone paths of the poses into indices into rest_, and Evaluate uses those indices to
 * write rest positions and blended rotations straight into the bones. The parameter setters and
 * Play only record state, so the bones follow at the next Evaluate, which runs while the animator
 * is registered with AnimationSystem. Setters, Play and Evaluate all raise the same change
 * counter.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <functional>

#include "engine/anim/AnimationSystem.h"
#include "engine/core/Component.h"

namespace engine {

void AnimatorBone::Fields(FieldList<AnimatorBone>& f) {
    f("bone", &AnimatorBone::bone);
    f("rotation", &AnimatorBone::rotation);
}

void AnimatorPose::Fields(FieldList<AnimatorPose>& f) {
    f("name", &AnimatorPose::name);
    f("whenTrue", &AnimatorPose::whenTrue);
    f("bones", &AnimatorPose::bones);
}

void AnimatorParameter::Fields(FieldList<AnimatorParameter>& f) {
    f("name", &AnimatorParameter::name);
    f("type", &AnimatorParameter::type);
    f("value", &AnimatorParameter::value);
}

// Only the settings are listed; the chosen pose and the blend progress are run state and stay out.
void Animator::Fields(FieldList<Animator>& f) {
    f("skeleton", &Animator::skeleton);
    f("poses", &Animator::poses);
    f("parameters", &Animator::parameters);
    f("crossFade", &Animator::crossFade);
}

AnimatorParameter* Animator::Find(std::string_view name) {
    for (auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

const AnimatorParameter* Animator::Find(std::string_view name) const {
    for (auto& p : parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// The type matters only when the parameter is new; an existing one keeps the type it was declared
// with. The counter rises on real changes only: a first SetBool to true declares the value as 0
// and then stores 1, two counts, while repeating it adds none.
void Animator::Set(std::string_view name, AnimatorParameterType type, float value) {
    AnimatorParameter* p = Find(name);
    if (!p) {
        // Setting an undeclared parameter declares it, so content and code need not repeat each other.
        parameters.push_back({std::string(name), static_cast<int>(type), 0.0f});
        // push_back may move the storage, so the pointer has to be taken after it.
        p = &parameters.back();
        ++changes_;
    }
    if (p->value != value) {
        p->value = value;
        ++changes_;
    }
}

void Animator::SetFloat(std::string_view name, float value) { Set(name, AnimatorParameterType::Float, value); }
// A float holds whole numbers exactly up to 16,777,216; larger ones may be rounded.
void Animator::SetInteger(std::string_view name, int value) {
    Set(name, AnimatorParameterType::Int, static_cast<float>(value));
}
void Animator::SetBool(std::string_view name, bool value) { Set(name, AnimatorParameterType::Bool, value ? 1.0f : 0.0f); }
void Animator::SetTrigger(std::string_view name) { Set(name, AnimatorParameterType::Trigger, 1.0f); }
void Animator::ResetTrigger(std::string_view name) { Set(name, AnimatorParameterType::Trigger, 0.0f); }

float Animator::GetFloat(std::string_view name) const {
    const AnimatorParameter* p = Find(name);
    return p ? p->value : 0.0f;
}
// The cast cuts towards zero: 2.9 reads as 2 and -2.9 as -2. An unknown name reads as 0.
int Animator::GetInteger(std::string_view name) const { return static_cast<int>(GetFloat(name)); }
bool Animator::GetBool(std::string_view name) const { return GetFloat(name) != 0.0f; }
bool Animator::HasParameter(std::string_view name) const { return Find(name) != nullptr; }

// Stores an index, not the name, and the first of several equal names wins. A pose whose whenTrue
// parameter is set still takes precedence in Selected.
bool Animator::Play(std::string_view poseName, float fadeSeconds) {
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (poses[i].name != poseName) continue;
        if (played_ != static_cast<int>(i)) ++changes_;
        played_ = static_cast<int>(i);
        if (fadeSeconds >= 0) fadeTime_ = fadeSeconds;
        else fadeTime_ = crossFade;
        return true;
    }
    return false;
}

std::string Animator::currentPoseName() const {
    // poses is public and may have shrunk since the last Evaluate, so current_ is checked against
    // its size now.
    if (current_ < 0 || current_ >= static_cast<int>(poses.size())) return "";
    return poses[current_].name;
}

// Precedence is list order among poses whose parameter is true, then the played pose, then the
// first pose. With poses 1 and 2 both true, 1 is selected whatever Play chose.
int Animator::Selected() const {
    for (std::size_t i = 0; i < poses.size(); ++i)
        if (!poses[i].whenTrue.empty() && GetBool(poses[i].whenTrue)) return static_cast<int>(i);
    if (played_ >= 0 && played_ < static_cast<int>(poses.size())) return played_;
    return poses.empty() ? -1 : 0;
}

void Animator::Resolve() {
    resolved_ = true;
    resolvedSkeleton_ = skeleton.get();
    resolvedPoseCount_ = poses.size();
    rest_.clear();
    resolvedPoses_.clear();
    if (SceneObject* root = skeleton.get()) {
        // The rest pose is the skeleton as built (what others do to the bones before the first frame is undone).
        std::function<void(Transform&)> record = [&](Transform& t) {
            // Parents are recorded before their children, each with its local transform as it
            // stands at this call.
            rest_.push_back({Ref<SceneObject>(&t.sceneObject()), t.localRotation(), t.localPosition()});
            for (int i = 0; i < t.childCount(); ++i) record(*t.GetChild(i));
        };
        record(root->transform());
    }
    for (const AnimatorPose& pose : poses) {
        std::vector<ResolvedBone> bones;
        for (const AnimatorBone& b : pose.bones) {
            // The path starts at the animator's own object, not at the skeleton root, so it can
            // name a bone outside the skeleton's subtree.
            Transform* t = transform().Find(b.bone);
            if (!t) {
                world().log().Error("Animator on '" + sceneObject().name + "': pose '" + pose.name +
                                    "' names a missing bone '" + b.bone + "'");
                continue;
            }
            auto it = std::find_if(rest_.begin(), rest_.end(),
                                   [&](const RestBone& r) { return r.object.get() == &t->sceneObject(); });
            // A posed bone outside the subtree gets its own rest entry, so Evaluate resets it like
            // the others.
            if (it == rest_.end()) {
                rest_.push_back({Ref<SceneObject>(&t->sceneObject()), t->localRotation(), t->localPosition()});
                it = rest_.end() - 1;
            }
            bones.push_back({static_cast<std::size_t>(it - rest_.begin()), Quaternion::Euler(b.rotation)});
        }
        // Pushed even when bones were missing, because resolvedPoses_ must keep the same indices
        // as poses.
        resolvedPoses_.push_back(std::move(bones));
    }
    // A zero time makes the next Evaluate show its pose at once, unless Play sets a time first.
    fadeTime_ = 0;
}

// Falls back to the rest rotation for a bone the pose does not list and for a pose index out of
// range. restIndex must be valid for rest_.
Quaternion Animator::PoseRotation(int pose, std::size_t restIndex) const {
    if (pose >= 0 && pose < static_cast<int>(resolvedPoses_.size()))
        for (const ResolvedBone& b : resolvedPoses_[pose])
            if (b.rest == restIndex) return b.rotation;
    return rest_[restIndex].localRotation;
}

void Animator::Evaluate(float dt) {
    // Set up in code after waking: record the rest pose of the skeleton now given.
    if (!resolved_ || skeleton.get() != resolvedSkeleton_ || poses.size() != resolvedPoseCount_) Resolve();
    int selected = Selected();
    if (selected != current_) {
        // The first selection has nothing to blend from, so it blends from itself.
        previous_ = current_ < 0 ? selected : current_;
        current_ = selected;
        fade_ = 0;
        ++changes_;
    }
    // Progress starts in the frame of the change: with a 0.2 s fade and dt 0.05 that frame already
    // shows 0.25, and the fourth reaches 1.
    fade_ = fadeTime_ > 0 ? std::min(1.0f, fade_ + dt / fadeTime_) : 1.0f;
    for (std::size_t i = 0; i < rest_.size(); ++i) {
        SceneObject* bone = rest_[i].object.get();
        if (!bone) continue;
        Quaternion target = PoseRotation(current_, i);
        Quaternion rotation = fade_ >= 1 ? target : Quaternion::Slerp(PoseRotation(previous_, i), target, fade_);
        bone->transform().SetLocalPosition(rest_[i].localPosition);
        bone->transform().SetLocalRotation(rotation);
    }
    // Triggers are consumed by the frame that saw them.
    for (auto& p : parameters)
        if (p.type == static_cast<int>(AnimatorParameterType::Trigger) && p.value != 0) {
            // Cleared only after Selected has read the parameters, so a trigger used as whenTrue
            // selects its pose for one frame.
            p.value = 0;
            ++changes_;
        }
}

void Animator::OnCreate() { Resolve(); }
void Animator::OnEnable() { AnimationSystem::Of(world()).Add(this); }
void Animator::OnDisable() { AnimationSystem::Of(world()).Remove(this); }
// The system keeps raw pointers, so a destroyed animator must not stay in its list.
void Animator::OnDestroy() { AnimationSystem::Of(world()).Remove(this); }

ENGINE_COMPONENT(Animator);

}  // namespace engine
