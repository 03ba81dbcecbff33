// Creation and destruction when hooks change the world while the engine walks it: components added
// or objects moved out during destruction, scenes loaded from inside a frame, creation steps that
// create, resets whose destruction steps make new objects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/statics.h"

namespace zp {
namespace {

std::vector<std::string> g_log;
int g_created = 0, g_destroyed = 0, g_frames = 0;

// Counts its creation and destruction steps and frames; runs an optional action in one hook.
struct Hooked : Component {
  std::string tag;
  std::function<void(Hooked*)> on_create, on_frame, on_start, on_destroyed;
  explicit Hooked(std::string t = "") : tag(std::move(t)) {}
  void OnCreate() override {
    ++g_created;
    g_log.push_back(tag + " create");
    if (on_create) on_create(this);
  }
  void OnSceneStart() override {
    g_log.push_back(tag + " start");
    if (on_start) on_start(this);
  }
  void OnFrame() override {
    ++g_frames;
    g_log.push_back(tag + " frame");
    if (on_frame) on_frame(this);
  }
  void OnDestroyed() override {
    ++g_destroyed;
    g_log.push_back(tag + " destroyed");
    if (on_destroyed) on_destroyed(this);
  }
};

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    g_log.clear();
    g_created = g_destroyed = g_frames = 0;
  }
  void TearDown() override { ResetStatics(); }
};

TEST_F(LifecycleTest, ComponentsAddedByADestructionStepAreNeverHalfAlive) {
  SceneObject* o = SceneObject::Create("o");
  auto* h = o->AddComponent<Hooked>("h");
  h->on_destroyed = [](Hooked* self) {
    // Enough components to move the object's list in memory.
    for (int i = 0; i < 8; ++i) self->GetSceneObject()->AddComponent<Hooked>("late");
    SceneObject::Create("under", self->GetNode())->AddComponent<Hooked>("under");
  };
  Destroy(o);
  Engine::Get().RunFrame(0.02f);
  EXPECT_TRUE(Engine::Get().Roots().empty());
  // Whatever had its creation step also had its destruction step.
  EXPECT_EQ(g_created, g_destroyed);
}

TEST_F(LifecycleTest, ADestructionStepCannotCarryChildrenOutOfTheDyingTree) {
  SceneObject* parent = SceneObject::Create("parent");
  std::vector<Ref<SceneObject>> kids;
  for (const char* name : {"c1", "c2", "c3"}) {
    SceneObject* kid = SceneObject::Create(name, parent->GetNode());
    kid->AddComponent<Hooked>(name);
    kids.push_back(kid);
  }
  auto* h = parent->AddComponent<Hooked>("parent");
  h->on_destroyed = [&](Hooked*) {
    kids[0]->GetNode()->SetParent(nullptr);  // refused: its destruction has begun
    DontDestroyOnLoad(kids[1].Get());        // likewise
  };
  Destroy(parent);
  Engine::Get().RunFrame(0.02f);
  for (auto& k : kids) EXPECT_FALSE(k);
  EXPECT_EQ(g_destroyed, 4);
  EXPECT_TRUE(Engine::Get().Roots().empty());
}

TEST_F(LifecycleTest, DestroyingChildThenParentOrTwiceRunsEachDestructionStepOnce) {
  SceneObject* parent = SceneObject::Create("p");
  parent->AddComponent<Hooked>("p");
  SceneObject* child = SceneObject::Create("c", parent->GetNode());
  child->AddComponent<Hooked>("c");
  Destroy(child);
  Destroy(parent);
  Destroy(child);
  Destroy(parent);
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"p create", "c create", "p start", "c start",
                                             "p frame", "c frame", "c destroyed", "p destroyed"}));
}

TEST_F(LifecycleTest, LoadingASceneNowFromInsideAFrameWaitsForTheEndOfTheFrame) {
  Recipes::AddScene("Next", [] { SceneObject::Create("next")->AddComponent<Hooked>("next"); });
  SceneObject* a = SceneObject::Create("a");
  auto* first = a->AddComponent<Hooked>("a");
  bool loaded = false;
  first->on_frame = [&](Hooked*) { loaded = Engine::Get().LoadSceneNow("Next"); };
  for (const char* name : {"b", "c", "d"}) SceneObject::Create(name)->AddComponent<Hooked>(name);
  Engine::Get().RunFrame(0.02f);
  EXPECT_TRUE(loaded);
  // Every component of the old scene had its frame; the new one starts at the end of it.
  EXPECT_EQ(g_frames, 4);
  EXPECT_EQ(Engine::Get().ActiveScene(), "Next");
  EXPECT_EQ(Engine::Get().Roots().size(), 1u);
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(g_log.back(), "next frame");
}

TEST_F(LifecycleTest, ObjectsMadeOrDestroyedDuringASceneLoadBelongToTheirScene) {
  Recipes::AddScene("Old", [] {
    auto* h = SceneObject::Create("old")->AddComponent<Hooked>("old");
    // An effect spawned as the old scene goes must not leak into the new one.
    h->on_destroyed = [](Hooked*) {
      SceneObject::Create("debris")->AddComponent<Hooked>("debris");
    };
  });
  Recipes::AddScene("New", [] {
    auto* h = SceneObject::Create("short")->AddComponent<Hooked>("short");
    h->on_start = [](Hooked* self) { Destroy(self->GetSceneObject()); };
    SceneObject::Create("stays");
  });
  ASSERT_TRUE(Engine::Get().LoadSceneNow("Old"));
  Engine::Get().LoadScene("New");
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(Engine::Get().Find("debris"), nullptr);
  // Destroyed during the load's scene-start steps: gone at the end of that same frame.
  EXPECT_EQ(Engine::Get().Find("short"), nullptr);
  EXPECT_NE(Engine::Get().Find("stays"), nullptr);
  EXPECT_EQ(g_created, g_destroyed);
}

TEST_F(LifecycleTest, AChildMarkedPersistentLeavesItsSceneParentInPlace) {
  Recipes::AddScene("Empty", [] {});
  SceneObject* level = SceneObject::Create("level");
  level->GetNode()->SetPosition({5, 0, 0});
  level->GetNode()->SetLocalScale({2, 2, 2});
  SceneObject* player = SceneObject::Create("player", level->GetNode());
  player->GetNode()->SetLocalPosition({1, 0, 0});
  player->AddComponent<Hooked>("player");
  DontDestroyOnLoad(player);
  EXPECT_EQ(player->GetNode()->Parent(), nullptr);
  EXPECT_TRUE(player->IsPersistent());
  // Below a persistent object already: it stays in its tree.
  SceneObject* hat = SceneObject::Create("hat", player->GetNode());
  DontDestroyOnLoad(hat);
  EXPECT_EQ(hat->GetNode()->Parent(), player->GetNode());
  Ref<SceneObject> level_ref = level;
  Engine::Get().LoadScene("Empty");
  Engine::Get().RunFrame(0.02f);
  EXPECT_FALSE(level_ref);
  EXPECT_EQ(Engine::Get().Find("player"), player);
  EXPECT_NEAR(player->GetNode()->Position().x, 7, 1e-5f);
  EXPECT_NEAR(player->GetNode()->LossyScale().y, 2, 1e-5f);
  EXPECT_EQ(g_destroyed, 0);
}

TEST_F(LifecycleTest, CreationStepsRunInOrderWhenOneAddsAComponent) {
  Recipes::AddTemplate("trio", [](Node* parent) {
    SceneObject* top = SceneObject::Create("top", parent);
    auto* a = top->AddComponent<Hooked>("A");
    a->on_create = [](Hooked* self) {
      self->GetSceneObject()->AddComponent<Hooked>("D");
      g_log.push_back("A added D");
    };
    top->AddComponent<Hooked>("B");
    SceneObject::Create("inner", top->GetNode())->AddComponent<Hooked>("C");
    return top;
  });
  ASSERT_NE(Instantiate("trio"), nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A create", "D create", "A added D", "B create",
                                             "C create"}));
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(std::vector<std::string>(g_log.begin() + 5, g_log.begin() + 9),
            (std::vector<std::string>{"A start", "D start", "B start", "C start"}));
}

TEST_F(LifecycleTest, SceneStartWaitsForEnabledAndActiveAndComesBeforeTheFirstSteps) {
  struct Stepper : Hooked {
    using Hooked::Hooked;
    void OnPhysicsStep() override { g_log.push_back(tag + " physics"); }
  };
  auto* off = SceneObject::Create("off")->AddComponent<Stepper>("off");
  off->SetEnabled(false);
  SceneObject* sleeping = SceneObject::Create("sleeping");
  sleeping->SetActive(false);
  sleeping->AddComponent<Stepper>("sleeping");
  // A frame hook that makes many components: the frame list grows while it is walked.
  auto* maker = SceneObject::Create("maker")->AddComponent<Hooked>("maker");
  maker->on_frame = [](Hooked* self) {
    self->on_frame = nullptr;
    for (int i = 0; i < 100; ++i) SceneObject::Create("made")->AddComponent<Hooked>();
    SceneObject::Create("late")->AddComponent<Stepper>("late");
  };
  auto tagged = [] {  // the hundred untagged ones aside
    std::vector<std::string> out;
    for (auto& line : g_log)
      if (line.rfind(" ", 0) != 0) out.push_back(line);
    return out;
  };
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(tagged(), (std::vector<std::string>{"off create", "maker create", "maker start",
                                                "maker frame", "late create"}));
  g_log.clear();
  off->SetEnabled(true);
  sleeping->SetActive(true);
  Engine::Get().RunFrame(0.02f);
  // Those that waited start before the physics step, in the order of their creation steps;
  // the per-step hooks follow the order the components were added.
  EXPECT_EQ(tagged(), (std::vector<std::string>{"sleeping create", "off start", "late start",
                                                "sleeping start", "off physics", "sleeping physics",
                                                "late physics", "off frame", "sleeping frame",
                                                "maker frame", "late frame"}));
  EXPECT_EQ(g_frames, 2 + 3 + 100);
}

TEST_F(LifecycleTest, ResetEndsEvenWhenDestructionStepsMakeNewObjects) {
  Recipes::AddScene("Elsewhere", [] { SceneObject::Create("elsewhere"); });
  int respawns = 0;
  std::function<void(Hooked*)> respawn = [&](Hooked*) {
    if (++respawns > 1000) return;  // bounded so a broken reset fails instead of hanging
    auto* h = SceneObject::Create("again")->AddComponent<Hooked>("again");
    h->on_destroyed = respawn;
    Engine::Get().LoadScene("Elsewhere");
    Destroy(SceneObject::Create("marked"));
  };
  SceneObject::Create("first")->AddComponent<Hooked>("first")->on_destroyed = respawn;
  Engine::Get().Reset();
  EXPECT_EQ(respawns, 1);
  EXPECT_TRUE(Engine::Get().Roots().empty());
  // Nothing asked for during the reset outlives it.
  Engine::Get().RunFrame(0.02f);
  EXPECT_EQ(Engine::Get().ActiveScene(), "");
  EXPECT_TRUE(Engine::Get().Roots().empty());
}

}  // namespace
}  // namespace zp
