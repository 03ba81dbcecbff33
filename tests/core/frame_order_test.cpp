// Pins the frame loop's order of steps with a log of hooks and routine resumptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp {
namespace {

std::vector<std::string> g_log;

class Recorder : public Component {
 public:
  explicit Recorder(std::string tag, bool routines = false)
      : tag_(std::move(tag)), routines_(routines) {}
  void OnCreate() override { Log("create"); }
  void OnSceneStart() override {
    Log("start");
    if (routines_) {
      StartRoutine(Frames());
      StartRoutine(EndFrames());
    }
  }
  void OnFrame() override { Log("frame"); }
  void OnPhysicsStep() override { Log("physics"); }
  void OnDestroyed() override { Log("destroyed"); }
  void Log(const std::string& what) {
    g_log.push_back(std::to_string(Time::FrameCount()) + " " + tag_ + " " + what);
  }
  Routine Frames() {
    Log("routine begins");
    co_await NextFrame();
    Log("routine next frame");
    co_await Seconds(0.05f);
    Log("routine seconds");
  }
  Routine EndFrames() {
    co_await EndOfFrame();
    Log("routine end of frame");
  }

 private:
  std::string tag_;
  bool routines_;
};

class Services : public PhysicsHook {
 public:
  void StepWorld(float dt) override {
    g_log.push_back(std::to_string(Time::FrameCount()) + " world");
  }
  void DeliverContacts() override {
    g_log.push_back(std::to_string(Time::FrameCount()) + " contacts");
  }
};

class FrameOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    g_log.clear();
  }
  void TearDown() override {
    Engine::Get().SetPhysics(nullptr);
    Engine::Get().SetDrawHook(nullptr);
    ResetStatics();
  }
};

TEST_F(FrameOrderTest, StepsRunInTheContractsOrderAcrossFramesAndASceneLoad) {
  Recipes::AddScene("A", [] {
    SceneObject::Create("a1")->AddComponent<Recorder>("a1", true);
    SceneObject::Create("a2")->AddComponent<Recorder>("a2");
  });
  Recipes::AddScene("B", [] { SceneObject::Create("b1")->AddComponent<Recorder>("b1"); });
  Services physics;
  Engine& e = Engine::Get();
  e.SetPhysics(&physics);
  e.SetDrawHook([] { g_log.push_back(std::to_string(Time::FrameCount()) + " draw"); });
  int service =
      e.AddService([] { g_log.push_back(std::to_string(Time::FrameCount()) + " service"); });

  SceneObject* keep = SceneObject::Create("keeper");
  keep->AddComponent<Recorder>("keep");
  DontDestroyOnLoad(keep);
  ASSERT_TRUE(e.LoadSceneNow("A"));
  e.RunFrames(2, 0.02f);
  e.LoadScene("B");
  e.RunFrames(2, 0.02f);  // the load happens at the end of frame 3
  e.RemoveService(service);

  std::vector<std::string> expected = {
      "0 keep create",
      // Loading "A": every creation step of the scene, then every scene-start step.
      "0 a1 create", "0 a2 create", "0 keep start", "0 a1 start", "0 a1 routine begins",
      "0 a2 start",
      // Frame 1.
      "1 service", "1 keep physics", "1 a1 physics", "1 a2 physics", "1 world", "1 contacts",
      "1 keep frame", "1 a1 frame", "1 a2 frame", "1 a1 routine next frame", "1 draw",
      "1 a1 routine end of frame",
      // Frame 2: the seconds wait (0.05 s from frame 1's 0.02 s) is not due yet.
      "2 service", "2 keep physics", "2 a1 physics", "2 a2 physics", "2 world", "2 contacts",
      "2 keep frame", "2 a1 frame", "2 a2 frame", "2 draw",
      // Frame 3 requests "B": the old scene goes at the end of the frame, the keeper stays.
      "3 service", "3 keep physics", "3 a1 physics", "3 a2 physics", "3 world", "3 contacts",
      "3 keep frame", "3 a1 frame", "3 a2 frame", "3 draw", "3 a1 destroyed", "3 a2 destroyed",
      "3 b1 create", "3 b1 start",
      // Frame 4: a1's seconds routine never resumes, its owner is gone.
      "4 service", "4 keep physics", "4 b1 physics", "4 world", "4 contacts", "4 keep frame",
      "4 b1 frame", "4 draw"};
  // Frames 1..4 are preceded by the frame loop's log of the previous call.
  std::vector<std::string> got;
  for (auto& s : g_log) got.push_back(s);
  // RunFrames(2) twice means frames 1,2 then 3,4.
  EXPECT_EQ(got, expected);
}

TEST_F(FrameOrderTest, PhysicsStepsFollowGameTimeAndTheFrameCap) {
  struct Counter : Component {
    int steps = 0;
    void OnPhysicsStep() override {
      ++steps;
      EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.02f);
    }
  };
  auto* c = SceneObject::Create("c")->AddComponent<Counter>();
  Engine::Get().RunFrames(10, 0.01f);  // 0.1 s: five steps
  EXPECT_EQ(c->steps, 5);
  Engine::Get().RunFrame(5.0f);  // capped at 1/3 s of game time: 16 more steps (0.34 s carried)
  EXPECT_EQ(c->steps, 5 + 16);
  EXPECT_NEAR(Time::RealtimeSinceStartup(), 5.1, 1e-6);
  EXPECT_NEAR(Time::GameTime(), 0.1 + 1.0 / 3.0, 1e-5);
  Time::SetTimeScale(0);
  Engine::Get().RunFrames(10, 0.02f);
  EXPECT_EQ(c->steps, 21);
}

}  // namespace
}  // namespace zp
