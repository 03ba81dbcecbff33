// Refusals that speak: every call the engine declines leaves one counted warning that names the
// call and what to do instead, and the world stays as it was.
#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/diagnostics.h"
#include "engine/core/engine.h"
#include "engine/core/routine.h"
#include "engine/core/statics.h"

namespace zp {
namespace {

// Makes calls the engine declines or postpones, from plain code and from inside a frame or a
// destruction step, then checks the warning and the state left behind. Each test starts from reset
// statics, after which a sink collects the warning lines in order; the count and the last warning
// are read from Diagnostics itself. Two small components carry a test's lambda into the engine's
// hooks, and a bare coroutine awaits the engine's waits with no scheduler behind it.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    Diagnostics::SetSink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    ResetStatics();
    // The sink captures this fixture, so it must be replaced before the fixture goes. The reset
    // above still runs with it installed.
    Diagnostics::SetSink(nullptr);
  }
  std::vector<std::string> lines;
};

// Runs its action in its destruction step.
struct DestroyAction : Component {
  std::function<void()> action;
  // Called without a test: an empty std::function throws, so the action must be set before the
  // object is destroyed. FrameAction does test, since one test adds it without an action.
  void OnDestroyed() override { action(); }
};
struct FrameAction : Component {
  std::function<void()> action;
  void OnFrame() override {
    if (action) action();
  }
};

// A coroutine that is not a routine: it runs eagerly and nobody schedules its waits.
struct Eager {
  struct promise_type {
    Eager get_return_object() { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // With no suspension at the end the coroutine frame frees itself, which matters because the
    // returned object keeps no handle to it.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
};
// The flag is set only if both waits let the body run on; had either suspended, nobody would
// resume it and the flag would stay false.
Eager WaitOutsideARoutine(bool& finished) {
  co_await NextFrame();
  co_await Seconds(1);
  finished = true;
}

TEST_F(DiagnosticsTest, EachRefusedCallWarnsOnceWithWhatToDoInstead) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* says;  // part of the warning
  };
  SceneObject* top = SceneObject::Create("top");
  SceneObject* leaf = SceneObject::Create("leaf", top->GetNode());
  SceneObject* off = SceneObject::Create("off");
  auto* idle = off->AddComponent<FrameAction>();
  off->SetActive(false);
  bool ran = false;
  // The refused case calls this lambda to build its argument, so a false flag at the end also
  // shows that making a Routine doesn't start its body.
  auto routine = [&ran]() -> Routine {
    ran = true;
    co_return;
  };
  const Case cases[] = {
      {"parent below itself", [&] { top->GetNode()->SetParent(leaf->GetNode()); },
       "SetParent(\"top\" -> \"leaf\") refused"},
      {"parent to itself", [&] { top->GetNode()->SetParent(top->GetNode()); },
       "SetParent(\"top\" -> \"top\") refused"},
      {"unknown template", [] { EXPECT_EQ(Instantiate("NoSuchTemplate"), nullptr); },
       "Instantiate(\"NoSuchTemplate\") refused: no template has that name"},
      {"unknown scene", [] { EXPECT_FALSE(Engine::Get().LoadScene("NoSuchScene")); },
       "LoadScene(\"NoSuchScene\") refused"},
      {"unknown scene now", [] { EXPECT_FALSE(Engine::Get().LoadSceneNow("NoSuchScene")); },
       "LoadSceneNow(\"NoSuchScene\") refused"},
      {"routine on an inactive object",
       [&] { EXPECT_FALSE(idle->StartRoutine(routine()).Running()); },
       "StartRoutine on \"off\" refused: its object is not active in the hierarchy"},
  };
  for (const Case& c : cases) {
    // The count is compared with its value just before the call, so each case stands for itself
    // whatever the earlier ones added.
    int before = Diagnostics::WarningCount();
    c.call();
    EXPECT_EQ(Diagnostics::WarningCount(), before + 1) << c.name;
    EXPECT_NE(Diagnostics::LastWarning().find(c.says), std::string::npos)
        << c.name << ": " << Diagnostics::LastWarning();
    // "<what was refused>; <what to do instead>"
    EXPECT_NE(Diagnostics::LastWarning().find("; "), std::string::npos) << c.name;
  }
  // One line per case and none besides: building the three objects and switching one off must have
  // been silent too.
  EXPECT_EQ(lines.size(), std::size(cases));
  EXPECT_FALSE(ran);
  // The refused moves changed nothing.
  EXPECT_EQ(top->GetNode()->Parent(), nullptr);
  EXPECT_EQ(leaf->GetNode()->Parent(), top->GetNode());
  // Calls that are carried out say nothing, and the count starts again with the statics.
  int before = Diagnostics::WarningCount();
  // Moving a child to the root is a legal move, so the count stays where the cases left it.
  leaf->GetNode()->SetParent(nullptr);
  EXPECT_EQ(Diagnostics::WarningCount(), before);
  ResetStatics();
  EXPECT_EQ(Diagnostics::WarningCount(), 0);
  EXPECT_EQ(Diagnostics::LastWarning(), "");
}

TEST_F(DiagnosticsTest, AMoveIntoATreeBeingDestroyedIsRefusedAndTheObjectLives) {
  SceneObject* doomed = SceneObject::Create("doomed");
  SceneObject* keeper = SceneObject::Create("keeper");
  // A handle rather than the raw pointer: had the move been accepted, keeper would have died with
  // the tree and the pointer would dangle.
  Ref<SceneObject> kept = keeper->Handle();
  doomed->AddComponent<DestroyAction>()->action = [&] {
    keeper->GetNode()->SetParent(doomed->GetNode());
  };
  // This only marks the object. The hook, and the move inside it, run during RunFrame, while the
  // locals it captures by reference still exist.
  Destroy(doomed);
  Engine::Get().RunFrame(0.02f);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetNode()->Parent(), nullptr);
  EXPECT_EQ(Diagnostics::WarningCount(), 1);
  EXPECT_NE(Diagnostics::LastWarning().find("tree is being destroyed"), std::string::npos)
      << Diagnostics::LastWarning();
}

TEST_F(DiagnosticsTest, ASceneLoadAskedForFromAHookIsDeferredAndSaysSo) {
  Recipes::AddScene("Next", [] { SceneObject::Create("next"); });
  bool accepted = false;
  SceneObject::Create("asker")->AddComponent<FrameAction>()->action = [&] {
    // The call returns true although the load is put off, so true means accepted, not done. The
    // flag then keeps the hook from asking again.
    if (!accepted) accepted = Engine::Get().LoadSceneNow("Next");
  };
  Engine::Get().RunFrame(0.02f);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Engine::Get().ActiveScene(), "Next");
  EXPECT_EQ(Diagnostics::WarningCount(), 1);
  EXPECT_NE(Diagnostics::LastWarning().find("waits for the end of the frame"), std::string::npos);
  // Between frames the same call loads at once and is no refusal.
  EXPECT_TRUE(Engine::Get().LoadSceneNow("Next"));
  EXPECT_EQ(Diagnostics::WarningCount(), 1);
}

TEST_F(DiagnosticsTest, AWaitOutsideARoutineGoesOnAtOnceInsteadOfEndingTheProgram) {
  bool finished = false;
  WaitOutsideARoutine(finished);
  EXPECT_TRUE(finished);
  // One warning for each of the two waits, in the order the coroutine reached them.
  EXPECT_EQ(Diagnostics::WarningCount(), 2);
  EXPECT_NE(lines.at(0).find("co_await NextFrame() outside a started routine"), std::string::npos)
      << lines.at(0);
  EXPECT_NE(lines.at(1).find("co_await Seconds()"), std::string::npos) << lines.at(1);
}

using DiagnosticsDeathTest = DiagnosticsTest;

TEST_F(DiagnosticsDeathTest, DereferencingAnEmptyRefStopsWithTheReason) {
  // In this style the death test's child process starts the test program afresh and runs this test
  // up to the fatal statement, so the setup lines run there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SceneObject* o = SceneObject::Create("gone");
  Ref<SceneObject> ref = o->Handle();
  EXPECT_EQ((*ref).Name(), "gone");
  Destroy(o);
  Engine::Get().RunFrame(0.02f);
  EXPECT_DEATH((void)(*ref).Name(), "a Ref was dereferenced with \\* while empty");
  // A handle that was never filled must stop the program just like one whose object has been
  // destroyed.
  Ref<SceneObject> never;
  EXPECT_DEATH((void)(*never).Name(), "test the handle first");
}

}  // namespace
}  // namespace zp
