// The crash figure: launch on every peer, the rider's clothes and pose, joints springing to the animated skeleton.
#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/render/MeshRenderer.h"
#include "game/Física/Scripts/MotoRagdollJointConfig.h"
#include "game/Física/Scripts/MotoRagdollJointImitation.h"
#include "tests/support/CrashKit.h"

using namespace crashkit;

namespace {

/// Added to a figure before it starts: records every body's velocity at its first physics step.
class LaunchProbe : public Component {
public:
    std::vector<Vector3> launch;
    void OnPhysicsStep() override {
        if (!launch.empty()) return;
        for (auto* rb : sceneObject().GetComponentsInChildren<Rigidbody>(true)) launch.push_back(rb->velocity());
    }
};

/// Steps until this peer's status has a figure, returns it (before the figure's start).
SceneObject* WaitForFigure(Room& room, MotoStatus& status) {
    room.StepUntil([&] { return bool(status.instantiatedRagdoll); });
    return status.instantiatedRagdoll.get();
}

/// Mean angle (deg) between each jointed bone of the figure and its animated target.
float PoseError(SceneObject& figure) {
    float sum = 0;
    int n = 0;
    for (auto* c : figure.GetComponentsInChildren<MotoRagdollJointConfig>(true)) {
        if (!c->target) continue;
        sum += Quaternion::Angle(c->transform().localRotation(), c->target->localRotation());
        ++n;
    }
    return n ? sum / float(n) : 0;
}

/// A crash of client `client`'s vehicle: speeding up to 12.5 m/s along z, then a sudden stop.
void CrashAt(Room& room, uint64_t client) {
    MotoStatus* s = room.peer(client).StatusOf(client);
    room.peer(client).RagdollOf(client)->impactThreshold = 1e6f;
    s->rb->SetVelocity({0, 0, 6});
    room.Steps(1);
    s->rb->SetVelocity({0, 0, 12.5f});
    room.Steps(1);
    s->rb->SetVelocity({0, 0, 0});
}

}  // namespace

TEST(CrashFigure, EveryPeerLaunchesItWithTheLastVelocityTimesItsFactor) {
    Room room(1);
    room.Spawn(1);
    room.Steps(1);
    CrashAt(room, 1);
    std::vector<LaunchProbe*> probes;
    for (Peer* p : {&room.peer(1), &room.host()}) {
        SceneObject* figure = WaitForFigure(room, *p->StatusOf(1));
        ASSERT_NE(figure, nullptr);
        probes.push_back(figure->AddComponent<LaunchProbe>());
    }
    room.Steps(3);
    const float factor = room.host().StatusOf(1)->instantiatedRagdoll->GetComponent<MotoRagdollJointImitation>()->launchVelocityMultiplier;
    EXPECT_EQ(room.host().StatusOf(1)->NVlastVelocity.Value(), (Vector3{0, 0, 12.5f}));
    for (LaunchProbe* probe : probes) {
        ASSERT_EQ(probe->launch.size(), 11u);
        for (Vector3 v : probe->launch) EXPECT_LT((v - Vector3{0, 0, 12.5f * factor}).Magnitude(), 1e-4f);
    }
}

TEST(CrashFigure, WearsTheRiderAndStartsInItsPoseThenSpringsToTheAnimatedPose) {
    Room room;
    MotoController* moto = room.Spawn(0);
    SceneObject* rider = moto->transform().Find("Rider") ? &moto->transform().Find("Rider")->sceneObject() : nullptr;
    ASSERT_NE(rider, nullptr);
    auto* hipsLook = rider->transform().Find("mixamorig:Hips")->sceneObject().AddComponent<MeshRenderer>();
    hipsLook->materials.resize(1);
    hipsLook->materials[0].color = Color(0.2f, 0.7f, 0.3f, 1);
    room.Steps(1);

    MotoStatus* status = room.host().StatusOf(0);
    room.host().RagdollOf(0)->impactThreshold = 1e6f;
    status->rb->SetVelocity({0, 0, 13});
    SceneObject* figure = WaitForFigure(room, *status);
    ASSERT_NE(figure, nullptr);
    auto* imitation = figure->GetComponent<MotoRagdollJointImitation>();
    EXPECT_EQ(imitation->skin.get(), rider->GetComponent<SkinnedMeshRenderer>());

    // Run until the pose has been copied (the first frame after animation of the joints).
    MotoRagdollJointConfig* spine = nullptr;
    ASSERT_TRUE(room.StepUntil([&] {
        Transform* t = figure->transform().Find("mixamorig:Hips/mixamorig:Spine");
        spine = t ? t->sceneObject().GetComponent<MotoRagdollJointConfig>() : nullptr;
        return spine && spine->onAnimatorIK;
    }));
    EXPECT_EQ(imitation->confJoints.size(), 10u);
    EXPECT_EQ(imitation->allAnimTrans.size(), 11u);
    EXPECT_EQ(imitation->CharacterCopyPosition.get(), rider);
    EXPECT_LT(Quaternion::Angle(spine->transform().localRotation(), Quaternion::Euler(20, 0, 0)), 0.01f);
    // Where the rider sat (the vehicle has moved on by a step at 13 m/s since).
    EXPECT_LT((figure->transform().position() - rider->transform().position()).Magnitude(), 0.3f);
    auto* hips = figure->transform().Find("mixamorig:Hips")->sceneObject().GetComponent<MeshRenderer>();
    EXPECT_EQ(hips->materials[0].color, Color(0.2f, 0.7f, 0.3f, 1));

    room.Steps(1);  // the animated skeleton starts playing
    const float start = PoseError(*figure);
    room.Steps(75);
    const float later = PoseError(*figure);
    EXPECT_GT(start, 30);
    EXPECT_LT(later, start * 0.5f) << "start " << start << " later " << later;
}

TEST(CrashFigure, JointMotionsAndBonesWithoutTargets) {
    Room room;
    room.Spawn(0);
    room.Steps(1);
    MotoStatus* status = room.host().StatusOf(0);
    room.host().RagdollOf(0)->impactThreshold = 1e6f;
    status->rb->SetVelocity({0, 0, 13});
    SceneObject* figure = WaitForFigure(room, *status);
    ASSERT_NE(figure, nullptr);
    // Before the figure starts: one joint with a free axis, one bone whose animated twin is not tagged.
    auto* head = figure->transform().Find("mixamorig:Hips/mixamorig:Spine/mixamorig:Spine1/mixamorig:Spine2/mixamorig:Neck/mixamorig:Head")
                     ->sceneObject().GetComponent<ConfigurableJoint>();
    head->SetAngularZMotion(ConfigurableJointMotion::Free);
    figure->transform().Find("Animated/mixamorig:Hips/mixamorig:LeftUpLeg")->sceneObject().tag = "Untagged";
    room.Steps(2);

    for (auto* j : figure->GetComponentsInChildren<ConfigurableJoint>(true)) {
        SCOPED_TRACE(j->sceneObject().name);
        const auto expected = j == head ? ConfigurableJointMotion::Free : ConfigurableJointMotion::Limited;
        EXPECT_EQ(j->angularXMotion(), expected);
        EXPECT_EQ(j->angularYMotion(), expected);
        EXPECT_EQ(j->angularZMotion(), expected);
        EXPECT_EQ(j->xMotion(), ConfigurableJointMotion::Locked);
        EXPECT_FALSE(j->swapBodies());
        auto* config = j->sceneObject().GetComponent<MotoRagdollJointConfig>();
        ASSERT_NE(config, nullptr);
        const bool followed = j->sceneObject().name != "mixamorig:LeftUpLeg";
        EXPECT_EQ(bool(config->target), followed);
        EXPECT_EQ(j->slerpDrive().positionSpring, followed ? config->torqueForce : 0.0f);
    }
}

TEST(CrashFigure, TwoFiguresEachTakeTheirOwnRidersPose) {
    Room room(1);
    room.Spawn(0, {-3, 1, 0});
    room.Spawn(1, {3, 1, 0});
    room.Steps(1);
    // Different riders' poses, set on every peer.
    for (auto& p : room.peers) {
        p->MotoOf(0)->transform().Find("Rider/mixamorig:Hips/mixamorig:Spine")->SetLocalRotation(Quaternion::Euler(10, 0, 0));
        p->MotoOf(1)->transform().Find("Rider/mixamorig:Hips/mixamorig:Spine")->SetLocalRotation(Quaternion::Euler(40, 0, 0));
    }
    CrashAt(room, 1);
    room.peer(0).RagdollOf(0)->impactThreshold = 1e6f;
    room.host().StatusOf(0)->rb->SetVelocity({0, 0, 13});
    MotoStatus* a = room.host().StatusOf(0);
    MotoStatus* b = room.host().StatusOf(1);
    ASSERT_TRUE(room.StepUntil([&] {
        auto copied = [](MotoStatus* s) {
            if (!s->instantiatedRagdoll) return false;
            auto* c = s->instantiatedRagdoll->transform().Find("mixamorig:Hips/mixamorig:Spine")->sceneObject().GetComponent<MotoRagdollJointConfig>();
            return c && c->onAnimatorIK;
        };
        return copied(a) && copied(b);
    }));
    // A frame later the joints have moved a little; each figure is still far nearer to its own rider's pose.
    auto spineOf = [](MotoStatus* s) { return s->instantiatedRagdoll->transform().Find("mixamorig:Hips/mixamorig:Spine")->localRotation(); };
    EXPECT_LT(Quaternion::Angle(spineOf(a), Quaternion::Euler(10, 0, 0)), 12);
    EXPECT_LT(Quaternion::Angle(spineOf(b), Quaternion::Euler(40, 0, 0)), 12);
}
