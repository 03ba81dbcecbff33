/*
 * Checks how coroutine routines owned by components start, wait, nest, stop and fail as the engine
 * steps through frames. Test components write to a log or counter around their waits, and the
 * tests drive them with RunFrame or RunFrames using fixed deltas, then compare the record, often
 * with frame numbers. StartRoutine runs a routine up to its first wait before returning, so some
 * entries exist before any frame has run. The scheduler, clock and scenes are global state, which
 * the fixture resets before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp {
namespace {

struct Runner : Component {
  std::vector<std::string> log;
  // The tag is taken by value so that the coroutine owns the string it reads again after the wait.
  Routine Child(std::string tag) {
    log.push_back(tag + " in");
    co_await NextFrame();
    log.push_back(tag + " out " + std::to_string(Time::FrameCount()));
  }
  Routine Parent() {
    co_await Child("a");
    log.push_back("after a " + std::to_string(Time::FrameCount()));
    co_await Child("b");
    log.push_back("done " + std::to_string(Time::FrameCount()));
  }
  Routine WaitGame(float s) {
    co_await Seconds(s);
    log.push_back("game " + std::to_string(Time::FrameCount()));
  }
  Routine WaitReal(float s) {
    co_await RealSeconds(s);
    log.push_back("real " + std::to_string(Time::FrameCount()));
  }
  // Has no end of its own, so the number of ticks equals the number of frames in which it was
  // resumed.
  Routine Forever() {
    for (;;) {
      co_await NextFrame();
      log.push_back("tick");
    }
  }
  Routine Throws() {
    // The wait comes first so that the exception is raised during a frame and not inside
    // StartRoutine, which would run straight into it.
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

std::vector<std::string> g_direction;  // outlives a director that destroys itself

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the runner is created, and it restarts the frame count that the
    // expected log entries rely on.
    ResetStatics();
    g_direction.clear();
    runner = SceneObject::Create("r")->AddComponent<Runner>();
  }
  void TearDown() override { ResetStatics(); }
  Runner* runner;
};

TEST_F(RoutineTest, AwaitedRoutinesRunInsideTheirCaller) {
  runner->StartRoutine(runner->Parent());
  EXPECT_EQ(runner->log, (std::vector<std::string>{"a in"}));  // runs at once to its first wait
  Engine::Get().RunFrames(3, 0.02f);
  // Only NextFrame costs a frame. In frame 1 the child ends, its caller resumes and the second
  // child runs to its own wait; frame 2 finishes both, so two waits take two frames and the third
  // frame has nothing left to do.
  EXPECT_EQ(runner->log, (std::vector<std::string>{"a in", "a out 1", "after a 1", "b in",
                                                   "b out 2", "done 2"}));
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

TEST_F(RoutineTest, GameSecondsFollowTheTimeScaleAndRealSecondsDoNot) {
  Time::SetTimeScale(0.5f);
  runner->StartRoutine(runner->WaitGame(0.1f));  // 0.2 s of real time at half speed
  runner->StartRoutine(runner->WaitReal(0.1f));
  Engine::Get().RunFrames(12, 0.02f);
  // Real time reaches 0.1 s after 5 frames of 0.02 s. Game time gains only 0.01 s a frame at half
  // speed and needs 10, so the routine started second finishes first.
  EXPECT_EQ(runner->log, (std::vector<std::string>{"real 5", "game 10"}));
}

TEST_F(RoutineTest, AnotherStartedRoutineCanBeAwaited) {
  // Game time is 0.04 s after two frames and 0.06 s after three, so the 0.05 s wait is still open
  // at the first check below and over by the second.
  RoutineHandle slow = runner->StartRoutine(runner->WaitGame(0.05f));
  struct Waiter : Component {
    bool resumed = false;
    Routine Wait(RoutineHandle h) {
      // Awaits a handle to a routine that was started separately and runs on its own, unlike
      // awaiting a Routine directly, which runs it as a child of the caller.
      co_await h;
      resumed = true;
    }
  };
  auto* w = SceneObject::Create("w")->AddComponent<Waiter>();
  w->StartRoutine(w->Wait(slow));
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_FALSE(w->resumed);
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_TRUE(w->resumed);
  EXPECT_FALSE(slow.Running());
}

TEST_F(RoutineTest, DeactivatedOrDestroyedOwnersNeverResume) {
  runner->StartRoutine(runner->Forever());
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_EQ(runner->log.size(), 2u);
  runner->GetSceneObject()->SetActive(false);
  runner->GetSceneObject()->SetActive(true);  // back at once: the routine stays dropped
  Engine::Get().RunFrames(3, 0.02f);
  EXPECT_EQ(runner->log.size(), 2u);

  runner->StartRoutine(runner->Forever());
  Destroy(runner->GetSceneObject());
  Engine::Get().RunFrames(3, 0.02f);
  // The runner has been destroyed by now, so its log can't be read; the scheduler's count shows
  // that the routine went with it.
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
  // An inactive object cannot start one.
  auto* idle = SceneObject::Create("idle")->AddComponent<Runner>();
  idle->GetSceneObject()->SetActive(false);
  EXPECT_FALSE(idle->StartRoutine(idle->Forever()).Running());
}

TEST_F(RoutineTest, AnExceptionInARoutineReachesTheFrameLoop) {
  runner->StartRoutine(runner->Throws());
  EXPECT_THROW(Engine::Get().RunFrame(0.02f), std::runtime_error);
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

// A component whose routine another component's routine runs as a child.
struct Actor : Component {
  int steps = 0;
  Routine Walk() {
    for (;;) {
      co_await NextFrame();
      ++steps;  // touches the actor: must never run once it is gone
    }
  }
  Routine Bow() {
    co_await NextFrame();
    ++steps;
  }
};

struct Director : Component {
  std::vector<std::string>& log = g_direction;
  // The actor is used only to begin Walk. Nothing after that await may touch the pointer, because
  // the test destroys the actor while this routine is suspended there.
  Routine Direct(Actor* actor) {
    log.push_back("cue");
    co_await actor->Walk();
    log.push_back("after walk");
    co_await NextFrame();
    log.push_back("later");
  }
  // Takes a pointer because the handle is assigned only when StartRoutine returns, after the body
  // has reached its first wait. The handle is therefore read only after that wait, and it must
  // outlive the routine.
  Routine StopsItself(RoutineHandle* self) {
    co_await NextFrame();
    // Stopping the running routine does not cut it off here: the body goes on to its next co_await
    // and ends there, so the following log line is still written.
    self->Stop();
    log.push_back("stopped itself");
    co_await NextFrame();
    log.push_back("never");
  }
  Routine StopsAll() {
    co_await NextFrame();
    // This covers the calling routine too, which continues until the EndOfFrame wait. Nested is
    // started after the call, so it is not among those stopped.
    StopAllRoutines();
    StartRoutine(Nested());  // a fresh one still runs
    log.push_back("stopped all");
    co_await EndOfFrame();
    log.push_back("never");
  }
  Routine Nested() {
    log.push_back("nested begins");
    co_await NextFrame();
    log.push_back("nested resumes");
  }
  Routine DestroysItsObject() {
    co_await NextFrame();
    // The object is not freed during this call, so the member access on the next line still works;
    // the routine is dropped at the wait that follows.
    Destroy(GetSceneObject());
    log.push_back("destroying");
    co_await NextFrame();
    log.push_back("never");
  }
  Routine AwaitHandle(RoutineHandle h) {
    co_await h;
    log.push_back("handle done");
  }
};

TEST_F(RoutineTest, AChildRoutineWhoseComponentIsDestroyedNeverResumesButItsCallerGoesOn) {
  auto* actor = SceneObject::Create("actor")->AddComponent<Actor>();
  auto* director = SceneObject::Create("director")->AddComponent<Director>();
  director->StartRoutine(director->Direct(actor));
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_EQ(actor->steps, 2);
  Destroy(actor->GetSceneObject());
  Engine::Get().RunFrames(3, 0.02f);  // the actor is freed at the end of the first of these
  EXPECT_EQ(director->log, (std::vector<std::string>{"cue", "after walk", "later"}));
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

TEST_F(RoutineTest, APersistentCallersChildFromTheOldSceneUnwindsBeforeTheSceneGoes) {
  // A local class can't use the automatic variables of its enclosing function, so the guard's
  // destructor records into a static. Being static, it is cleared in case the test runs more than
  // once in a process.
  static std::vector<bool> actor_alive_at_unwind;
  actor_alive_at_unwind.clear();
  struct Fragile : Component {
    int depth = 0;
    struct Guard {
      Ref<Component> ref;
      ~Guard() { actor_alive_at_unwind.push_back(ref.Get() != nullptr); }
    };
    Routine Perform() {
      Guard guard{this};
      for (;;) co_await NextFrame();
    }
  };
  struct Host : Component {
    std::vector<std::string> log;
    Routine Run(Ref<Fragile> actor) {
      co_await actor->Perform();
      log.push_back("after " + std::to_string(Time::FrameCount()));
    }
  };
  Recipes::AddScene("Stage", [] { SceneObject::Create("actor")->AddComponent<Fragile>(); });
  Recipes::AddScene("Other", [] {});
  auto* host = SceneObject::Create("host")->AddComponent<Host>();
  // Must come before the first scene load, or the host would be removed with the scene it was
  // created in.
  DontDestroyOnLoad(host->GetSceneObject());
  ASSERT_TRUE(Engine::Get().LoadSceneNow("Stage"));
  host->StartRoutine(host->Run(Engine::Get().Find("actor")->GetComponent<Fragile>()));
  Engine::Get().RunFrame(0.02f);
  Engine::Get().LoadScene("Other");
  Engine::Get().RunFrames(2, 0.02f);  // the load ends frame 2; the host goes on in frame 3
  // A single true entry means the guard was destroyed once, while the component it refers to could
  // still be reached.
  EXPECT_EQ(actor_alive_at_unwind, (std::vector<bool>{true}));
  EXPECT_EQ(host->log, (std::vector<std::string>{"after 3"}));
}

TEST_F(RoutineTest, RoutinesThatStopOrDestroyThemselvesEndCleanly) {
  auto* d = SceneObject::Create("d")->AddComponent<Director>();
  RoutineHandle self;
  self = d->StartRoutine(d->StopsItself(&self));
  RoutineHandle waiter = d->StartRoutine(d->AwaitHandle(self));
  Engine::Get().RunFrames(3, 0.02f);
  EXPECT_FALSE(self.Running());
  EXPECT_FALSE(waiter.Running());
  EXPECT_EQ(d->log, (std::vector<std::string>{"stopped itself", "handle done"}));

  d->log.clear();
  d->StartRoutine(d->StopsAll());
  Engine::Get().RunFrames(3, 0.02f);
  // Nested logs its first entry inside StartRoutine, ahead of the caller's next line, and its
  // second entry a frame later.
  EXPECT_EQ(d->log, (std::vector<std::string>{"nested begins", "stopped all", "nested resumes"}));

  g_direction.clear();
  d->StartRoutine(d->DestroysItsObject());
  Engine::Get().RunFrames(3, 0.02f);
  // Read through the global because d and its log reference are gone after these frames.
  EXPECT_EQ(g_direction, (std::vector<std::string>{"destroying"}));
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

TEST_F(RoutineTest, AnAwaitedHandleStoppedOrOfADestroyedOwnerReleasesItsWaiter) {
  auto* actor = SceneObject::Create("actor")->AddComponent<Actor>();
  auto* d = SceneObject::Create("d")->AddComponent<Director>();
  RoutineHandle walk = actor->StartRoutine(actor->Walk());
  d->StartRoutine(d->AwaitHandle(walk));
  RoutineHandle bow = actor->StartRoutine(actor->Bow());
  bow.Stop();
  d->StartRoutine(d->AwaitHandle(bow));  // already stopped: goes straight on
  // This entry comes from the second waiter, within its StartRoutine call and before any frame.
  // The waiter on walk adds its own only after the actor is destroyed below.
  EXPECT_EQ(d->log, (std::vector<std::string>{"handle done"}));
  Engine::Get().RunFrames(2, 0.02f);
  Destroy(actor->GetSceneObject());
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_EQ(d->log, (std::vector<std::string>{"handle done", "handle done"}));
}

TEST_F(RoutineTest, AStoppedRoutinesLocalsUnwindWhileItsComponentStillExists) {
  static std::vector<bool> owner_alive_at_unwind;
  owner_alive_at_unwind.clear();
  struct Guarded : Component {
    int depth = 0;
    struct Guard {
      // The raw pointer is followed only when ref still resolves, so a late unwind would be
      // recorded as false without touching a freed component.
      Guarded* self;
      Ref<Component> ref;
      ~Guard() {
        owner_alive_at_unwind.push_back(ref.Get() != nullptr);
        if (ref.Get()) --self->depth;  // what a scope guard of a member does
      }
    };
    Routine Hold() {
      ++depth;
      Guard guard{this, this};
      for (;;) co_await NextFrame();
    }
  };
  auto* g = SceneObject::Create("g")->AddComponent<Guarded>();
  RoutineHandle h = g->StartRoutine(g->Hold());
  g->StartRoutine(g->Hold());
  Engine::Get().RunFrame(0.02f);
  h.Stop();  // unwinds at once: the routine is not running
  EXPECT_EQ(owner_alive_at_unwind, (std::vector<bool>{true}));
  // Two Hold routines raised depth to 2, and stopping one ran its guard and brought it back to 1.
  EXPECT_EQ(g->depth, 1);
  Destroy(g->GetSceneObject());
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_EQ(owner_alive_at_unwind, (std::vector<bool>{true, true}));
}

TEST_F(RoutineTest, AChildsExceptionReachesItsCallersAwait) {
  struct Catcher : Component {
    std::string seen;
    Routine Catch(Runner* r) {
      try {
        co_await r->Throws();
      } catch (const std::runtime_error& e) {
        seen = e.what();
      }
      // The wait stands after the handler because C++ does not allow co_await inside a catch
      // block. It also shows that the caller can suspend and resume normally after catching.
      co_await NextFrame();
      seen += " and on";
    }
  };
  auto* c = SceneObject::Create("c")->AddComponent<Catcher>();
  c->StartRoutine(c->Catch(runner));
  Engine::Get().RunFrames(3, 0.02f);
  EXPECT_EQ(c->seen, "boom and on");
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

TEST_F(RoutineTest, AfterAnExceptionTheNextFrameRunsNormally) {
  runner->StartRoutine(runner->Throws());
  // A second routine is pending when the first one throws, so the frame is cut short with work
  // still scheduled.
  runner->StartRoutine(runner->Forever());
  EXPECT_THROW(Engine::Get().RunFrame(0.02f), std::runtime_error);
  Recipes::AddScene("After", [] { SceneObject::Create("after"); });
  // Between frames again: the load happens at once.
  EXPECT_TRUE(Engine::Get().LoadSceneNow("After"));
  EXPECT_NE(Engine::Get().Find("after"), nullptr);

  // A physics step that throws leaves the clocks as they are outside physics.
  struct Thrower : Component {
    // Limits the throw to the first step, so that the next frame can get through physics and reach
    // OnFrame.
    bool thrown = false;
    float frame_delta = 0;
    void OnPhysicsStep() override {
      if (!thrown) {
        thrown = true;
        throw std::runtime_error("step");
      }
    }
    void OnFrame() override { frame_delta = Time::DeltaTime(); }
  };
  auto* t = SceneObject::Create("t")->AddComponent<Thrower>();
  EXPECT_THROW(Engine::Get().RunFrame(0.02f), std::runtime_error);
  // A delta different from the 0.02 of the frame that threw makes a leftover value visible in the
  // check below.
  Engine::Get().RunFrame(0.01f);
  EXPECT_FLOAT_EQ(t->frame_delta, 0.01f);
}

}  // namespace
}  // namespace zp
