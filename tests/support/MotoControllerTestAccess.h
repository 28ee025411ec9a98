#pragma once
// The tests' way into pieces of the vehicle controller's physics step that the game itself keeps private: one step of
// the handlebar or of the rider's lean alone, and how many ray casts the last owner step made.
#include "game/Física/Scripts/MotoController.h"

struct MotoControllerTestAccess {
    /// The handlebar part of one physics step.
    static void SteerHandlebar(MotoController& m, float speed, float dt) { m.SteerHandlebar(speed, dt); }
    /// The rider's lean part of one physics step.
    static void LeanRider(MotoController& m, float dt) { m.LeanRider(dt); }
    /// Ray casts made by the last owner physics step.
    static int LastStepRayCasts(const MotoController& m) { return m.lastStepRayCasts_; }
};
