// Camera modes, the first-person flag, the crash camera target and mouse look.
#include <gtest/gtest.h>

#include "engine/render/Camera.h"
#include "engine/render/VirtualCamera.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraController.h"
#include "game/0Cenas/Motos/Systems/CameraSystem/Scripts/CameraHolder.h"
#include "game/Física/Scripts/MotoCamera.h"
#include "game/Física/Scripts/MotoPerfectMouseLook.h"
#include "game/Física/Scripts/MotoTPSCamSwitch.h"
#include "tests/support/CrashKit.h"

using namespace crashkit;

namespace {

// A minimal camera scene: one main camera, three follow cameras under a rig, and the controller on
// the rig. The controller is added last, once the cameras it switches between exist.
struct CameraRig {
    CameraController* controller = nullptr;
    SceneObject* main = nullptr;
    // Kept in creation order, so an index here equals the controller's CamSelected for modes 0 to
    // 2.
    std::vector<SceneObject*> follow;

    explicit CameraRig(World& w) {
        main = &w.CreateObject("Main Camera");
        main->AddComponent<Camera>();
        SceneObject& rig = w.CreateObject("CameraRig");
        for (const char* name : {"Perto", "Longe", "Baixa"}) {
            SceneObject& c = w.CreateObject(name, &rig.transform());
            c.AddComponent<VirtualCamera>();
            follow.push_back(&c);
        }
        controller = rig.AddComponent<CameraController>();
        controller->MainCameraObj = main;
    }
    /// Follow camera index shown, 3 for first person, -1 for an inconsistent state.
    int Shown(SceneObject* fp) const {
        int shown = -1, active = 0;
        for (size_t i = 0; i < follow.size(); ++i)
            if (follow[i]->activeSelf()) shown = int(i), ++active;
        if (fp->activeSelf()) shown = 3, ++active;
        // Exactly one of the four cameras may be active, and the main camera must be on in the
        // follow modes and off in first person. Anything else counts as inconsistent, so a single
        // comparison checks the whole set.
        if (active != 1 || main->activeSelf() == (shown == 3)) return -1;
        return shown;
    }
};

// Passing true lets the holder be found on an inactive object as well.
SceneObject* FirstPersonCamera(MotoController& moto) {
    return moto.GetComponentInChildren<CameraHolder>(true)->camera.get();
}

}  // namespace

TEST(Cameras, CycleSelectAndRefusals) {
    Room room;
    CameraRig rig(room.host().w());
    room.Steps(1);
    CameraController& cc = *rig.controller;
    cc.ChangeCamera();  // no local vehicle yet: nothing happens
    cc.SelectCamera(2);
    EXPECT_EQ(cc.CamSelected, 0);

    MotoController* moto = room.Spawn(0);
    room.Steps(1);
    SceneObject* fp = FirstPersonCamera(*moto);
    EXPECT_EQ(cc.fpCamera.get(), fp);
    EXPECT_EQ(rig.Shown(fp), 0);
    // Spawning the local vehicle must hook up all three follow cameras, not just the one being
    // shown.
    for (SceneObject* f : rig.follow) {
        auto* v = f->GetComponent<VirtualCamera>();
        EXPECT_EQ(v->Follow.get(), &moto->transform());
        EXPECT_EQ(v->LookAt.get(), &moto->transform());
    }

    // Five changes from mode 0 go through first person and wrap round, 3 to 0, then on to 1.
    const int cycle[] = {1, 2, 3, 0, 1};
    for (int expected : cycle) {
        cc.ChangeCamera();
        EXPECT_EQ(cc.CamSelected, expected);
        EXPECT_EQ(rig.Shown(fp), expected);
        EXPECT_EQ(CameraController::isFisrtPerson.get(room.host().w()), expected == 3);
    }
    struct Pick { int index, mode; };
    // Out-of-range picks are clamped to the nearest mode: -5 gives 0 and 99 gives 3. The last pick
    // leaves first person selected, which the ragdoll part below relies on.
    for (Pick p : {Pick{-5, 0}, Pick{99, 3}, Pick{1, 1}, Pick{3, 3}}) {
        cc.SelectCamera(p.index);
        EXPECT_EQ(cc.CamSelected, p.mode) << p.index;
        EXPECT_EQ(rig.Shown(fp), p.mode) << p.index;
    }

    // Thrown off as a ragdoll: the mode stays.
    moto->rb->SetVelocity({0, 0, 11});
    // One step is enough for the sudden jump in speed to be taken as a crash.
    room.Steps(1);
    ASSERT_TRUE(room.host().RagdollOf(0)->IsRagdollActive());
    // Either call would change the mode if accepted: cycling from 3 gives 0, and so does the
    // direct pick.
    cc.ChangeCamera();
    cc.SelectCamera(0);
    EXPECT_EQ(cc.CamSelected, 3);
    EXPECT_EQ(rig.Shown(fp), 3);
}

TEST(Cameras, FirstPersonCrashUsesTheFigureCameraAndTheFollowCameraTracksTheFigure) {
    Room room;
    CameraRig rig(room.host().w());
    SceneObject& camObj = room.host().w().CreateObject("FollowCam");
    auto* follow = camObj.AddComponent<MotoCamera>();
    camObj.AddComponent<MotoTPSCamSwitch>();
    MotoController* moto = room.Spawn(0);
    room.Steps(1);
    MotoStatus* status = room.host().StatusOf(0);
    // Raised far out of reach so that the ragdoll controller does not react to the impact, and the
    // crash goes through the status component's dislodged state and its separate figure.
    room.host().RagdollOf(0)->impactThreshold = 1e6f;

    rig.controller->SelectCamera(3);
    status->rb->SetVelocity({0, 0, 13});
    room.Steps(2);
    ASSERT_TRUE(status->dislodged.Value());
    ASSERT_TRUE(status->instantiatedRagdoll);
    // The thrown figure carries its own camera holder. With first person selected, that camera has
    // to be the active one.
    SceneObject* figureCamera = status->instantiatedRagdoll->GetComponentInChildren<CameraHolder>(true)->camera.get();
    ASSERT_NE(figureCamera, nullptr);
    EXPECT_TRUE(figureCamera->activeSelf());
    // The follow camera aims at the figure's hips and not at its root object.
    EXPECT_EQ(follow->target.get(), &status->instantiatedRagdoll->transform().Find("mixamorig:Hips")->sceneObject());

    status->GetBackOnBike();
    room.Steps(2);
    EXPECT_FALSE(status->dislodged.Value());
    // Remounting must hand the target back to the vehicle. The message prints the actual target's
    // name and copes with a null one.
    EXPECT_EQ(follow->target.get(), &moto->sceneObject()) << (follow->target ? follow->target->name : "none");
}

TEST(Cameras, MouseLookClampsOnlyTheVerticalOffsetByDefault) {
    World w(Quiet("look"));
    SceneObject& o = w.CreateObject("Look");
    auto* look = o.AddComponent<MotoPerfectMouseLook>();
    look->autoRotate = false;
    w.RunFrames(1);
    // Enough input to pass a full turn: x grows beyond 360 without wrapping, while y stops at
    // exactly 90.
    for (int i = 0; i < 200; ++i) look->Look({5, 5});
    EXPECT_GT(look->_mouseAbsolute.x, 360);
    EXPECT_EQ(look->_mouseAbsolute.y, 90);
    // Twice as many calls, since y has to travel from the upper limit right down to the lower one.
    for (int i = 0; i < 400; ++i) look->Look({-5, -5});
    EXPECT_EQ(look->_mouseAbsolute.y, -90);
    EXPECT_TRUE(look->movement);
    // Pulled all the way down, the object looks straight down.
    EXPECT_NEAR(Vector3::Angle(o.transform().forward(), Vector3::down()), 0, 0.5f);

    // With autoRotate, still input makes the current pose the new base and ends the look.
    look->autoRotate = true;
    // Repeated zero input must end the look and reset the accumulated x to exactly 0.
    for (int i = 0; i < 60; ++i) look->Look({0, 0});
    EXPECT_FALSE(look->movement);
    EXPECT_EQ(look->_mouseAbsolute.x, 0);
}
