#pragma once

namespace engine {

/// Clocks of one World. Fields are for reading; change the settable ones directly or with the setters.
class Time {
public:
    float deltaTime = 0;              ///< scaled seconds of this frame (fixedDeltaTime inside a physics step)
    float unscaledDeltaTime = 0;      ///< real seconds of this frame
    float fixedDeltaTime = 0.02f;     ///< seconds per physics step (settable)
    float timeScale = 1;              ///< 0 stops physics steps and scaled waits (settable)
    float maximumDeltaTime = 1.0f / 3.0f;  ///< cap on a frame's scaled delta (settable)
    float time = 0;                   ///< scaled seconds since start, at this frame (the step's time inside a physics step)
    float unscaledTime = 0;           ///< real seconds since start, at this frame
    float fixedTime = 0;              ///< scaled seconds of simulated physics steps
    float realtimeSinceStartup = 0;   ///< real seconds since start
    int frameCount = 0;               ///< frames begun
    int targetFrameRate = -1;         ///< frames per second the main loop aims at; -1 = platform default (settable)
    int pausedFrameRate = 10;         ///< frames per second the main loop runs while paused (network and events only)
    bool inFixedStep = false;         ///< true while physics steps run

    void SetTimeScale(float s) { timeScale = s < 0 ? 0 : s; }
    void SetFixedDeltaTime(float s) { fixedDeltaTime = s > 0.0001f ? s : 0.0001f; }
    void SetTargetFrameRate(int fps) { targetFrameRate = fps; }

    // Double-precision clocks the scheduler compares against (seconds).
    double timeD = 0, unscaledTimeD = 0, fixedTimeD = 0;
};

}  // namespace engine
