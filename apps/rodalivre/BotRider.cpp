/*
 * Drives the local vehicle by setting input keys, one decision per frame. OnFrame logs poses
 * first, then either lets go of the keys because there is nothing to ride, waits out a fall, or
 * steers towards the current waypoint. Advance picks that waypoint and counts laps, and its loop
 * relies on the checks LoadBotRoute makes. Timers hold World time in seconds, and a negative
 * crashedAt_ or slowSince_ means that timer is not running. FormatPoseLine and ParsePoseLine share
 * one text format, so their field order must change together.
 */
#include "apps/rodalivre/BotRider.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/net/NetworkManager.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "game/0Cenas/Motos/Systems/Chat/Scripts/Console.h"
#include "game/0Cenas/Motos/Systems/RagDoll/Scripts/CanvasSwitch.h"
#include "game/Física/Scripts/MotoController.h"

namespace {
constexpr float kPi = 3.14159265f;
// Heading error under which the bot rides straight (about 7°): no weaving on a straight.
constexpr float kStraightEnough = 0.12f;
// Slower than this for stallSeconds while asking for speed means it is stuck against something.
constexpr float kStuckSpeed = 0.7f, kStuckSeconds = 4.0f, kBackOffSeconds = 1.5f;
// Lying on the ground this long before pressing the respawn button, as a player would.
constexpr float kGetUpSeconds = 2.0f;

// Brings a difference of two headings back to the shorter turn. With the point at 3.0 and the bike
// at -3.0 the difference is 6.0, which becomes about -0.28: a slight left instead of almost a full
// circle right.
float WrapAngle(float a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}
}  // namespace

engine::Result<BotRoute> LoadBotRoute(const std::string& file) {
    std::ifstream in(file);
    if (!in) return engine::Error("no route file " + file);
    // With exceptions switched off here, bad JSON comes back as a discarded value. The field reads
    // below do throw, for a missing key or a wrong type, and the catch turns that into an error
    // result.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return engine::Error("the route file " + file + " is not a JSON object");
    BotRoute r;
    try {
        for (const auto& p : j.at("waypoints")) {
            BotWaypoint w;
            w.x = p.at("x").get<float>();
            w.z = p.at("z").get<float>();
            w.speed = p.value("speed", w.speed);
            w.wheelie = p.value("wheelie", false);
            w.crash = p.value("crash", false);
            // The speed test is written as a negated range so that a value that is not a number is
            // refused too.
            if (!std::isfinite(w.x) || !std::isfinite(w.z) || !(w.speed > 0 && w.speed < 100))
                return engine::Error("the route file " + file + " has a waypoint out of range");
            r.points.push_back(w);
        }
        r.arriveRadius = j.value("arriveRadius", r.arriveRadius);
        r.chatEverySeconds = j.value("chatEverySeconds", r.chatEverySeconds);
        r.crashEveryLaps = j.value("crashEveryLaps", r.crashEveryLaps);
        if (j.contains("chat")) r.chat = j.at("chat").get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& e) {
        return engine::Error("the route file " + file + " is malformed: " + e.what());
    }
    if (r.points.size() < 2) return engine::Error("the route file " + file + " needs at least two waypoints");
    if (!(r.arriveRadius > 0)) return engine::Error("the route file " + file + " needs a positive arriveRadius");
    if (r.crashEveryLaps < 0) return engine::Error("the route file " + file + " has a negative crashEveryLaps");
    // With crashEveryLaps at 0, Advance skips every crash point, so a route made only of them
    // would keep it looping forever.
    if (std::all_of(r.points.begin(), r.points.end(), [](const BotWaypoint& w) { return w.crash; }))
        return engine::Error("the route file " + file + " has only crash points");
    return r;
}

std::string FormatPoseLine(const PoseSample& s) {
    char line[160];
    // The casts make the arguments match the format whatever types int64_t and uint64_t are on the
    // platform. A line too long for the buffer is cut, not written past its end.
    std::snprintf(line, sizeof line, "%lld %llu %llu %.3f %.3f %.3f %.2f %.3f", static_cast<long long>(s.clockUs),
                  static_cast<unsigned long long>(s.observer), static_cast<unsigned long long>(s.subject), s.x, s.y,
                  s.z, s.yawDegrees, s.speed);
    return line;
}

std::optional<PoseSample> ParsePoseLine(std::string_view line) {
    std::istringstream in{std::string(line)};
    PoseSample s;
    long long us = 0;
    unsigned long long observer = 0, subject = 0;
    if (!(in >> us >> observer >> subject >> s.x >> s.y >> s.z >> s.yawDegrees >> s.speed)) return std::nullopt;
    // A ninth word means this is not a pose line, while trailing blanks are accepted.
    std::string rest;
    if (in >> rest) return std::nullopt;
    s.clockUs = us;
    s.observer = observer;
    s.subject = subject;
    return s;
}

// Passes the key state on at every call, but lists a held key in held_ once, so ReleaseAll knows
// exactly what is still down.
void BotRider::Press(int key, bool held) {
    engine::Input::Of(world()).SetKey(key, held);
    auto it = std::find(held_.begin(), held_.end(), key);
    if (held && it == held_.end()) held_.push_back(key);
    if (!held && it != held_.end()) held_.erase(it);
}

void BotRider::ReleaseAll() {
    // Loops over a copy because Press erases from held_ while the keys are being released.
    for (int key : std::vector<int>(held_)) Press(key, false);
}

void BotRider::OnFrame() {
    engine::World& w = world();
    const float now = w.time().time;
    if (!poseLogPath.empty()) {
        // Logging comes before the vehicle check, so the others are still recorded while this bot
        // has nothing to ride.
        const bool others = now >= nextLog_;
        if (others) nextLog_ = now + poseLogEverySeconds;
        LogPoses(others);
    }
    MotoController* mc = MotoController::Owner.get(w).get();
    if (!mc || route.points.empty()) {
        ReleaseAll();
        return;
    }
    // Bots started together would all talk at once, so the first line is delayed by index. At 40
    // seconds, bot 0 waits 40, bot 1 54.8 and bot 4 99.2; bot 5 is back at 40.
    if (nextChat_ < 0) nextChat_ = now + route.chatEverySeconds * (1.0f + 0.37f * static_cast<float>(index % 5));
    if (route.chatEverySeconds > 0 && !route.chat.empty() && now >= nextChat_) {
        nextChat_ = now + route.chatEverySeconds;
        SayNext();
    }

    // Thrown off: lie there a moment, then press the respawn button.
    CanvasSwitch* canvas = CanvasSwitch::Find(w);
    engine::SceneObject* respawn = canvas && canvas->respawnBtn ? canvas->respawnBtn.get() : nullptr;
    if (respawn && respawn->activeInHierarchy()) {
        ReleaseAll();
        if (crashedAt_ < 0) crashedAt_ = now;
        if (now - crashedAt_ >= kGetUpSeconds) {
            // Clearing the timer before the press means that if the button is still showing
            // afterwards, it is pressed again after another full wait.
            crashedAt_ = -1;
            const engine::Vector3 at = mc->transform().position();
            w.log().Info("bot: thrown off near (" + std::to_string(std::lround(at.x)) + ", " +
                         std::to_string(std::lround(at.z)) + "); back on the bike");
            // The point ridden into has been reached the hard way.
            if (route.points[next_].crash) Advance();
            if (auto* button = respawn->GetComponent<engine::Button>()) button->onClick.Invoke();
        }
        return;
    }
    crashedAt_ = -1;
    // Done once, when riding begins: next_ starts at 0 without going through Advance, so a crash
    // point in first place has to be skipped here if lap 0 has no crash.
    if (!started_) {
        started_ = true;
        if (route.points[next_].crash && !CrashLap()) Advance();
    }

    const engine::Vector3 p = mc->transform().position(), f = mc->transform().forward();
    const BotWaypoint* target = &route.points[next_];
    if (std::hypot(target->x - p.x, target->z - p.z) < route.arriveRadius) {
        Advance();
        target = &route.points[next_];
    }
    // Headings measured from +z towards +x: a positive error means the point lies to the right.
    const float error = WrapAngle(std::atan2(target->x - p.x, target->z - p.z) - std::atan2(f.x, f.z));
    // Without a body the speed counts as 0. The gap between the two limits below avoids flicking
    // between keys: for a target of 10 the bot accelerates below 10, coasts from 10 to 13 and
    // brakes above 13.
    const float speed = mc->rb ? mc->rb->velocity().Magnitude() : 0.0f;

    bool throttle = speed < target->speed, brake = speed > target->speed + 3;
    bool right = error > kStraightEnough, left = error < -kStraightEnough;
    if (throttle && speed < kStuckSpeed) {
        if (slowSince_ < 0) slowSince_ = now;
        if (now - slowSince_ > kStuckSeconds) {
            backingUntil_ = now + kBackOffSeconds;
            // Restarts the stall count. As kStuckSeconds is longer than kBackOffSeconds, a new
            // back-off cannot begin before this one has ended.
            slowSince_ = -1;
            if (target->crash) Advance();  // it stopped against it without a fall: on to the next point
        }
    } else {
        // A single frame at normal speed, or without throttle, ends the count, so only an unbroken
        // stall triggers the back-off.
        slowSince_ = -1;
    }
    if (now < backingUntil_) {
        // Stuck against something: roll back with the bars the other way, then try again.
        throttle = false;
        brake = true;
        // Rolling backwards reverses the effect of the bars, so the opposite side is what brings
        // the nose round to the point.
        std::swap(left, right);
    }
    const bool wheelie = target->wheelie && throttle && speed > 8 && std::fabs(error) < 0.2f;
    // All five keys are set every frame, so one whose condition has ended is released at once.
    Press(engine::KeyCode::UpArrow, throttle);
    Press(engine::KeyCode::DownArrow, brake);
    Press(engine::KeyCode::LeftArrow, left);
    Press(engine::KeyCode::RightArrow, right);
    Press(engine::KeyCode::Space, wheelie);
}

void BotRider::Advance() {
    do {
        // The lap is counted inside the loop, so CrashLap judges a point by the lap it belongs to.
        // With crashEveryLaps at 3, crash points are kept on laps 0, 3 and 6.
        next_ = (next_ + 1) % route.points.size();
        if (next_ == 0) ++lap_;
    } while (route.points[next_].crash && !CrashLap());
}

void BotRider::SayNext() {
    Console* console = world().FindObjectOfType<Console>(true);
    if (!console || !console->message) return;
    // The caller has checked that chat is not empty, which the remainder needs. chatLine_ moves on
    // only when there is a console, so no line is lost without one.
    console->message->text = route.chat[chatLine_++ % route.chat.size()];
    console->MessageSend();
}

int64_t BotRider::FrameClockUs() {
    if (frameStartUs && *frameStartUs >= 0) return *frameStartUs;
    const engine::Time& t = world().time();
    // Anchored once, after which stamps advance with the World's time and not with how fast frames
    // are computed. A first call at 2 s when the clock reads 500 s gives an anchor of 498 s, so
    // World time 2.5 s is stamped 500.5 s.
    if (clockAnchorUs_ < 0) {
        const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch()).count();
        clockAnchorUs_ = now - std::llround(t.unscaledTimeD * 1e6);
    }
    return clockAnchorUs_ + std::llround(t.unscaledTimeD * 1e6);
}

void BotRider::LogPoses(bool others) {
    if (!log_.is_open()) {
        log_.open(poseLogPath, std::ios::app);
        if (!log_) {
            world().log().Error("bot: cannot write the pose log " + poseLogPath + "; riding without it");
            // An empty path is what OnFrame tests, so this turns logging off and the error is
            // reported once.
            poseLogPath.clear();
            return;
        }
    }
    engine::NetworkManager& net = engine::NetworkManager::Of(world());
    if (!net.IsClient() && !net.IsHost()) return;
    const engine::Time& t = world().time();
    const int64_t frameUs = FrameClockUs();
    // A copy is moved along its timeline at the start of the frame and drawn as it stands then. The rider's own
    // body is logged as simulated (its drawn pose is interpolated a step behind), which is where the frame's last
    // physics step left it: the unspent remainder of the frame's time earlier.
    const double behind = t.timeScale > 0 ? std::max(0.0, t.timeD - t.fixedTimeD) / t.timeScale : 0.0;
    // Dividing by timeScale turns game time into real time. With timeD 10.03, fixedTimeD 10.02 and
    // timeScale 0.5, the step lies 0.02 s back, so the stamp is 20000 µs earlier.
    const int64_t stepUs = frameUs - std::llround(behind * 1e6);
    const uint64_t self = net.LocalClientId();
    bool wrote = false;
    for (MotoController* m : world().FindObjectsOfType<MotoController>()) {
        const bool own = m->OwnerClientId() == self;
        // A frame without a physics step left the rider where the last line has it.
        if (own ? t.fixedTimeD == lastLoggedStep_ : !others) continue;
        engine::Vector3 p = m->transform().position(), f = m->transform().forward();
        engine::Rigidbody* body = m->rb ? m->rb.get() : nullptr;
        // The body's pose stands for the vehicle only if it sits on the same object and physics
        // moves it; otherwise the transform is logged with the frame's time.
        const bool simulated = own && body && !body->isKinematic() && &body->sceneObject() == &m->sceneObject();
        if (simulated) {
            p = body->position();
            f = body->rotation() * engine::Vector3(0, 0, 1);
        }
        PoseSample s;
        s.clockUs = simulated ? stepUs : frameUs;
        s.observer = self;
        s.subject = m->OwnerClientId();
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        // Same convention as the steering: +z is 0 degrees, +x is 90 and -x is -90.
        s.yawDegrees = std::atan2(f.x, f.z) * 180.0f / kPi;
        s.speed = body ? body->velocity().Magnitude() : 0.0f;
        log_ << FormatPoseLine(s) << '\n';
        wrote = true;
        // An exact copy of the step time, so the equality test above is reliable although these
        // are doubles.
        if (own) lastLoggedStep_ = t.fixedTimeD;
    }
    // Flushed with the others' lines (10 a second), not every frame.
    if (wrote && others) log_.flush();
}

// Keys last set as held would otherwise have nobody left to release them.
void BotRider::OnDestroy() { ReleaseAll(); }
