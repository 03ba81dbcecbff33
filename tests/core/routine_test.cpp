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
  Routine Forever() {
    for (;;) {
      co_await NextFrame();
      log.push_back("tick");
    }
  }
  Routine Throws() {
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    runner = SceneObject::Create("r")->AddComponent<Runner>();
  }
  void TearDown() override { ResetStatics(); }
  Runner* runner;
};

TEST_F(RoutineTest, AwaitedRoutinesRunInsideTheirCaller) {
  runner->StartRoutine(runner->Parent());
  EXPECT_EQ(runner->log, (std::vector<std::string>{"a in"}));  // runs at once to its first wait
  Engine::Get().RunFrames(3, 0.02f);
  EXPECT_EQ(runner->log, (std::vector<std::string>{"a in", "a out 1", "after a 1", "b in",
                                                   "b out 2", "done 2"}));
  EXPECT_EQ(RoutineScheduler::Count(), 0u);
}

TEST_F(RoutineTest, GameSecondsFollowTheTimeScaleAndRealSecondsDoNot) {
  Time::SetTimeScale(0.5f);
  runner->StartRoutine(runner->WaitGame(0.1f));  // 0.2 s of real time at half speed
  runner->StartRoutine(runner->WaitReal(0.1f));
  Engine::Get().RunFrames(12, 0.02f);
  EXPECT_EQ(runner->log, (std::vector<std::string>{"real 5", "game 10"}));
}

TEST_F(RoutineTest, AnotherStartedRoutineCanBeAwaited) {
  RoutineHandle slow = runner->StartRoutine(runner->WaitGame(0.05f));
  struct Waiter : Component {
    bool resumed = false;
    Routine Wait(RoutineHandle h) {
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

}  // namespace
}  // namespace zp
