/*
 * Runs coroutine routines inside a World and checks when they resume, on which thread, and what
 * ends them early. Each test builds its own World, starts routines through a component and then
 * advances time by hand with RunFrame, RunFrames or RunFor. Starting a routine runs its body up to
 * the first wait that has to suspend; later parts run during frames. Routines write to component
 * logs or to flags in the test, so those flags must outlive the routine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/World.h"

using namespace engine;

namespace {

// A fixed seed and no log echo keep each run repeatable and the test output short.
WorldOptions Quiet() {
    WorldOptions o;
    o.logEcho = false;
    o.seed = 1;
    return o;
}

// Sets a flag when the routine frame that owns it is freed.
struct FrameGuard {
    // Points to a flag owned by the test, which must still exist when the frame is destroyed.
    bool* freed;
    explicit FrameGuard(bool* f) : freed(f) {}
    // Runs when the routine finishes and also when its frame is destroyed in the middle of a wait,
    // so it shows the release in both cases.
    ~FrameGuard() { *freed = true; }
};

class Gearbox : public Component {
public:
    bool isChangingGear = false;
    std::vector<float> finishedAt;
    // Overlapping calls have separate frames and waits but share isChangingGear. The one that ends
    // first clears it for both.
    Routine GearCut() {
        isChangingGear = true;
        co_await WaitSeconds(0.15f);
        isChangingGear = false;
        finishedAt.push_back(world().time().time);
    }
};

class Waiter : public Component {
public:
    std::vector<std::string> log;
    // The parameter is taken by value, so it is copied into the coroutine frame and stays valid
    // across the wait.
    Routine Scaled(float s) { co_await WaitSeconds(s); log.push_back("scaled"); }
    Routine Real(float s) { co_await WaitRealSeconds(s); log.push_back("real"); }
    Routine Frames() {
        log.push_back("f" + std::to_string(world().time().frameCount));
        co_await NextFrame();
        log.push_back("f" + std::to_string(world().time().frameCount));
        co_await NextFrame();
        log.push_back("f" + std::to_string(world().time().frameCount));
    }
    // The condition captures the pointer and reads the flag again at each check, so the test can
    // change it between frames.
    Routine Until(const bool* flag) { co_await WaitUntil([flag] { return *flag; }); log.push_back("until"); }
    // freed reports that the frame is gone, and resumed is set only if execution gets past the
    // wait. A killed routine must therefore give freed without resumed.
    Routine Guarded(bool* freed, bool* resumed) {
        FrameGuard g(freed);
        co_await WaitSeconds(1.0f);
        *resumed = true;
    }
    Routine Inner() { co_await WaitSeconds(0.1f); log.push_back("inner"); }
    Routine GuardedOuter(bool* outerFreed, bool* innerFreed, bool* resumed) {
        // Lives in the outer frame while the inner routine waits, so destroying the caller in that
        // state must set both flags.
        FrameGuard g(outerFreed);
        co_await Guarded(innerFreed, resumed);
        *resumed = true;
    }
    Routine Outer() {
        log.push_back("outer start");
        co_await Inner();
        log.push_back("outer end");
    }
    Routine StopsItself() {
        log.push_back("before");
        // Stopping doesn't cut off the code that is running now. The body goes on to the next
        // co_await and isn't resumed from there, so "after" stays out of the log.
        StopRoutine(self);
        co_await NextFrame();
        log.push_back("after");
    }
    // Has to be set before StartRoutine, because StopsItself reads it while that call is still
    // running.
    RoutineHandle self;
};

}  // namespace

TEST(Routines, OverlappingGearCutsEachFinishOnTheirOwnTime) {
    World w(Quiet());
    auto* g = w.CreateObject("moto").AddComponent<Gearbox>();
    const double dt = 0.01;
    g->StartRoutine(g->GearCut());
    EXPECT_TRUE(g->isChangingGear);
    w.RunFor(0.1, dt);
    g->StartRoutine(g->GearCut());  // a second cut 0.1 s later
    w.RunFor(0.06, dt);             // t = 0.16: the first cut ended at 0.15 and cleared the flag
    ASSERT_EQ(g->finishedAt.size(), 1u);
    // With frames of 0.01 s this tolerance accepts only the frame at 0.15; those at 0.14 and 0.16
    // fall outside it.
    EXPECT_NEAR(g->finishedAt[0], 0.15f, 0.0051f);
    EXPECT_FALSE(g->isChangingGear) << "the earlier routine clears the flag while the later one still waits";
    w.RunFor(0.1, dt);
    ASSERT_EQ(g->finishedAt.size(), 2u);
    // Started at 0.1 and waiting 0.15, the second cut ends at 0.25, not moved by the first.
    EXPECT_NEAR(g->finishedAt[1], 0.25f, 0.0051f);
    EXPECT_EQ(w.routines().count(), 0u);
}

TEST(Routines, ScaledWaitsFollowTheTimeScaleRealWaitsDoNot) {
    struct Case { float timeScale; double seconds; bool scaledDone; bool realDone; };
    // Scaled time is seconds times timeScale, compared with a wait of 0.5. For example 1.05 * 0.5
    // = 0.525 is enough, while 0.55 * 0.5 = 0.275 is not.
    const Case cases[] = {
        {1.0f, 0.55, true, true},
        {0.5f, 0.55, false, true},   // 0.275 s of scaled time passed
        {0.5f, 1.05, true, true},
        {0.0f, 5.0, false, true},    // time stopped: only real waits end
    };
    for (const Case& c : cases) {
        World w(Quiet());
        auto* r = w.CreateObject("w").AddComponent<Waiter>();
        w.time().timeScale = c.timeScale;
        r->StartRoutine(r->Scaled(0.5f));
        r->StartRoutine(r->Real(0.5f));
        w.RunFor(c.seconds, 0.05);
        auto has = [&](const char* s) { return std::find(r->log.begin(), r->log.end(), s) != r->log.end(); };
        EXPECT_EQ(has("scaled"), c.scaledDone) << "scale " << c.timeScale << " after " << c.seconds;
        EXPECT_EQ(has("real"), c.realDone) << "scale " << c.timeScale << " after " << c.seconds;
    }
}

TEST(Routines, NextFrameResumesOncePerFrameAndWaitUntilWhenTheConditionHolds) {
    World w(Quiet());
    auto* r = w.CreateObject("w").AddComponent<Waiter>();
    // Moves the frame count to 1 before the routine logs it for the first time.
    w.RunFrame(0.01);
    r->StartRoutine(r->Frames());  // frame 1
    w.RunFrame(0.01);
    w.RunFrame(0.01);
    w.RunFrame(0.01);
    // "f1" is logged during StartRoutine, "f2" and "f3" in the next two frames. The third frame
    // adds nothing, because the routine has ended.
    EXPECT_EQ(r->log, (std::vector<std::string>{"f1", "f2", "f3"}));

    r->log.clear();
    bool flag = false;
    r->StartRoutine(r->Until(&flag));
    w.RunFrames(3, 0.01);
    EXPECT_TRUE(r->log.empty());
    flag = true;
    w.RunFrame(0.01);
    EXPECT_EQ(r->log, (std::vector<std::string>{"until"}));
    r->StartRoutine(r->Until(&flag));  // already true: continues at once
    EXPECT_EQ(r->log.size(), 2u);
}

TEST(Routines, NestedRoutineRunsInsideItsCaller) {
    World w(Quiet());
    auto* r = w.CreateObject("w").AddComponent<Waiter>();
    r->StartRoutine(r->Outer());
    // The inner routine is already waiting here, but its caller hasn't moved on.
    EXPECT_EQ(r->log, (std::vector<std::string>{"outer start"}));
    w.RunFor(0.2, 0.01);
    EXPECT_EQ(r->log, (std::vector<std::string>{"outer start", "inner", "outer end"}));
}

TEST(Routines, WorkerTaskResumesTheRoutineOnTheMainThread) {
    World w(Quiet());
    auto* r = w.CreateObject("w").AddComponent<Waiter>();
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread, resumedOn;
    int result = 0;
    // The captures live in the lambda object, not in the coroutine frame, so job must stay alive
    // until the routine ends. Calling a temporary lambda would leave them dangling.
    auto job = [&]() -> Routine {
        Task<int> t = RunOnWorker<int>(w, [&] {
            workerThread = std::this_thread::get_id();
            return 42;
        });
        // The worker writes workerThread before its task completes, and the test reads it only
        // after result has arrived. That order keeps the two threads from touching it at once.
        result = co_await t;
        resumedOn = std::this_thread::get_id();
    };
    r->StartRoutine(job());
    // Results reach the routine while frames run, so the loop has to keep running them. The sleep
    // gives the worker real time, and the limit of 500 turns a hang into a failed check. A result
    // of 0 stands for not finished, which works because the job returns 42.
    for (int i = 0; i < 500 && result == 0; ++i) {
        w.RunFrame(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, 42);
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(resumedOn, mainThread);

    // The result type may also come from the callable; Then runs on the main thread once it is done.
    auto text = RunOnWorker(w, [] { return std::string("room"); });
    // A callable without a result gives a task that only reports that it is done.
    auto nothing = RunOnWorker(w, [] {});
    std::thread::id thenOn;
    text.Then([&] { thenOn = std::this_thread::get_id(); });
    for (int i = 0; i < 500 && !(text.done() && nothing.done()); ++i) {
        w.RunFrame(0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(text.value(), "room");
    EXPECT_EQ(thenOn, mainThread);
}

TEST(Routines, ARoutineDiesWithItsComponentOrObjectWithoutLeakingItsFrame) {
    World w(Quiet());
    // Tries three ways to end a routine in mid-wait: destroying the object, destroying the
    // component and deactivating the object.
    for (int how = 0; how < 3; ++how) {
        auto& o = w.CreateObject("o");
        auto* r = o.AddComponent<Waiter>();
        bool freed = false, resumed = false;
        r->StartRoutine(r->Guarded(&freed, &resumed));
        w.RunFor(0.1);
        if (how == 0) w.Destroy(o);
        if (how == 1) w.Destroy(*r);
        if (how == 2) o.SetActive(false);
        // Runs well past the 1 s wait, so a routine that had survived would set resumed.
        w.RunFor(2.0);
        EXPECT_TRUE(freed) << how;
        EXPECT_FALSE(resumed) << how;
        // Deactivating leaves the object in the World, so it is removed before the next round.
        if (how == 2) w.Destroy(o);
    }
    // A nested routine's frame goes with its caller's.
    auto& o = w.CreateObject("nested");
    auto* r = o.AddComponent<Waiter>();
    bool outerFreed = false, innerFreed = false, resumed = false;
    r->StartRoutine(r->GuardedOuter(&outerFreed, &innerFreed, &resumed));
    w.RunFor(0.1);
    w.Destroy(o);
    w.RunFor(2.0);
    EXPECT_TRUE(outerFreed && innerFreed);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(w.routines().count(), 0u);
}

TEST(Routines, ACompletionArrivingAfterTheRoutineWasKilledIsIgnored) {
    World w(Quiet());
    auto& o = w.CreateObject("o");
    auto* r = o.AddComponent<Waiter>();
    // Gives the two ends of one task: task is awaited and read, done completes it.
    auto [task, done] = MakeTask<std::string>(w);
    bool resumed = false;
    auto job = [&, t = task]() -> Routine {
        std::string s = co_await t;
        resumed = true;
    };
    r->StartRoutine(job());
    w.Destroy(o);
    // Destruction happens at the end of a frame. This frame kills the waiting routine before the
    // value arrives.
    w.RunFrame(0.01);
    // Completes from another thread through its own copy of done. The join makes sure that "late"
    // comes before "second".
    std::thread([d = done] { d.Complete("late"); }).join();
    done.Complete("second");  // only the first completion counts
    w.RunFrames(3, 0.01);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(task.done());
    // The task keeps its value although nobody was left to resume.
    EXPECT_EQ(task.value(), "late");
}

TEST(Routines, StoppingItselfEndsAtTheNextWait) {
    World w(Quiet());
    auto* r = w.CreateObject("w").AddComponent<Waiter>();
    // No routine exists yet, so the count is 0 and the predicted id is 1.
    r->self = RoutineHandle{w.routines().count() + 1};  // ids start at 1 in a fresh World
    RoutineHandle h = r->StartRoutine(r->StopsItself());
    // Confirms the prediction; with a wrong id the routine would have asked to stop something
    // else.
    EXPECT_EQ(h, r->self);
    w.RunFrames(3, 0.01);
    EXPECT_EQ(r->log, (std::vector<std::string>{"before"}));
    EXPECT_FALSE(w.routines().IsRunning(h));
}

TEST(Routines, StartingOnAnInactiveObjectIsRefusedWithAnError) {
    World w(Quiet());
    auto& o = w.CreateObject("sleepy");
    auto* r = o.AddComponent<Waiter>();
    o.SetActive(false);
    // Calling Frames() only creates the routine. Its body doesn't run until it is started, so a
    // refused start leaves the log empty and returns a handle that tests false.
    EXPECT_FALSE(r->StartRoutine(r->Frames()));
    EXPECT_TRUE(w.log().Contains(LogLevel::Error, "inactive"));
    EXPECT_TRUE(r->log.empty());
}

TEST(DelayedCalls, FireAfterScaledTimeAndDieWithTheirComponent) {
    World w(Quiet());
    auto& o = w.CreateObject("o");
    auto* r = o.AddComponent<Waiter>();
    int fired = 0, cancelled = 0;
    r->Invoke([&] { ++fired; }, 0.25f);
    r->Invoke([&] { ++cancelled; }, 1.0f);
    w.RunFor(0.2, 0.01);
    EXPECT_EQ(fired, 0);
    // Brings the time to 0.26, just past the delay of 0.25.
    w.RunFor(0.06, 0.01);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(r->IsInvoking());
    w.Destroy(*r);
    // Would be long enough for the 1 s call to fire if it had outlived its component.
    w.RunFor(2.0);
    EXPECT_EQ(cancelled, 0);
    // Paused time holds delayed calls.
    auto* r2 = o.AddComponent<Waiter>();
    w.time().timeScale = 0;
    r2->Invoke([&] { ++fired; }, 0.1f);
    w.RunFor(1.0);
    EXPECT_EQ(fired, 1);
    w.time().timeScale = 1;
    // Time runs again, and 0.2 s covers the whole 0.1 s delay that didn't advance during the
    // pause.
    w.RunFor(0.2);
    EXPECT_EQ(fired, 2);
}
