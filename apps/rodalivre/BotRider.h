// A scripted rider for load and network trials: it rides the local vehicle round a loop of waypoints with the keys
// a player presses, gets back on after a crash, says something in the chat now and then, and can log its own pose
// and the poses it sees of the other riders.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Result.h"

struct BotWaypoint {
    float x = 0, z = 0;
    float speed = 10;      ///< m/s to hold on the way to this point
    bool wheelie = false;  ///< lift the front on the way
    bool crash = false;    ///< a point inside something solid: ridden into on a crash lap to be thrown off, passed by otherwise
};

struct BotRoute {
    std::vector<BotWaypoint> points;
    float arriveRadius = 10;            ///< m: this close counts as reached
    float chatEverySeconds = 40;        ///< 0 = never
    int crashEveryLaps = 0;             ///< laps with a crash: the first and every Nth after it (0 = none)
    std::vector<std::string> chat;      ///< lines said in turn
};

/// Reads a route file (content/routes/NAME.json); a clear error for a missing or malformed one.
engine::Result<BotRoute> LoadBotRoute(const std::string& file);

/// One line of a pose log: what `observer` drew of `subject` at `clockUs` (subject == observer: its own true pose).
/// The time is the one the pose stands for, on the machine's monotonic clock, which every process on the machine
/// shares: a drawn copy at the start of the frame that draws it, a rider's own pose at its last physics step.
struct PoseSample {
    int64_t clockUs = 0;  ///< µs on CLOCK_MONOTONIC
    uint64_t observer = 0, subject = 0;
    float x = 0, y = 0, z = 0, yawDegrees = 0, speed = 0;
};
std::string FormatPoseLine(const PoseSample& s);
std::optional<PoseSample> ParsePoseLine(std::string_view line);

class BotRider : public engine::Component {
public:
    BotRoute route;
    std::string poseLogPath;       ///< "" = no pose log
    float poseLogEverySeconds = 0.1f;  ///< how often the others are logged; the bot's own pose goes every frame
    /// The main loop's start of the frame being run (µs, CLOCK_MONOTONIC) when it runs in real time; null: the
    /// World's own real clock, anchored to the monotonic clock at its first logged frame.
    const int64_t* frameStartUs = nullptr;
    int index = 0;                 ///< which bot of the process (spreads the chat)

    void OnFrame() override;
    void OnDestroy() override;
    /// The waypoint being ridden to.
    size_t nextWaypoint() const { return next_; }
    /// Laps ridden so far.
    int lap() const { return lap_; }

private:
    void Press(int key, bool held);
    void ReleaseAll();
    /// The bot's own pose every frame; the others' every poseLogEverySeconds.
    void LogPoses(bool others);
    /// This frame's start on the monotonic clock (µs).
    int64_t FrameClockUs();
    void SayNext();
    /// Moves on to the next waypoint, past crash points on a lap without a crash.
    void Advance();
    bool CrashLap() const { return route.crashEveryLaps > 0 && lap_ % route.crashEveryLaps == 0; }

    size_t next_ = 0;
    int lap_ = 0;
    bool started_ = false;
    float crashedAt_ = -1, slowSince_ = -1, backingUntil_ = -1, nextChat_ = -1, nextLog_ = 0;
    int64_t clockAnchorUs_ = -1;
    double lastLoggedStep_ = -1;  // the physics step time of the last line of the bot's own pose  // monotonic µs at this World's unscaled time 0 (when no loop clock is given)
    size_t chatLine_ = 0;
    std::vector<int> held_;
    std::ofstream log_;
};
