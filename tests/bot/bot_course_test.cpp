// A bot on the real course, alone: the course scene with its obstacles, the real physics, the
// figure driven through the input layer by the bot as a player's stick and camera would. It
// crosses the turning tables without dropping into the gaps between them (the floor carries the
// figure sideways; a bot that only turns the camera weaves into the gaps), and it crosses the
// bridge's pendulums without being swept off, and on the hex floors it steps from tile to tile
// before each one gives way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "content/content.h"
#include "content/levels/levels.h"
#include "content/screens/screens.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/world.h"
#include "engine/platform/prefs.h"
#include "game/bot/zp_bot.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/match/game_scene.h"
#include "game/match/stage_logic.h"
#include "game/players/players_manager.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_layers.h"

namespace zp::test {
namespace {

std::unique_ptr<ZPBot> g_bot;

// As zp does: the bot writes the inputs, then the input layer updates, every frame. (The engine
// keeps its services across tests: one for the process.)
void AddBotService() {
  static bool added = false;
  if (added) return;
  added = true;
  Engine::Get().AddService([] {
    if (g_bot) g_bot->Step();
    Input::Update(Time::UnscaledDeltaTime());
  });
}

class BotCourseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Get().Reset();
    ResetStatics();
    Prefs::OpenInMemory();
    PhysicsWorld::Get();
    ZPLayers::Store();
    L10nManager::LoadL10nTexts();
    content::g_build_audio_clips = false;
    content::RegisterAll();
    content::RegisterGameScenes();
    Engine::Get().LoadSceneNow("Splash");  // loads the figure templates
    Engine::Get().LoadSceneNow("Game");
    Engine::Get().RunFrames(6, 1 / 60.0f);  // the scene spawns its player
  }
  void TearDown() override {
    content::g_build_audio_clips = true;
    Engine::Get().Reset();
    g_bot.reset();
    ResetStatics();
    Prefs::Close();
  }
  // Starts the race with the figure standing at z and lets the bot run it for up to `seconds`,
  // until the figure is past `until_z`. Returns the furthest z and the lowest height reached.
  struct Run {
    float best_z = -1e9f, lowest_y = 1e9f;
  };
  Run Race(float z, float until_z, float seconds, float skill) {
    LocalPlayer* p = PlayersManager::LocalPlayer();
    EXPECT_NE(p, nullptr);
    Run r;
    if (!p) return r;
    p->MoveToPositionInstantly({0, 2.5f, z});
    GameScene::Instance->StartLineObstacle->SetActive(false);
    StageLogic::StageOneStarted = true;
    StageLogic::StageOneStartedTime = static_cast<float>(Time::RealtimeSinceStartup());
    g_bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", skill);
    AddBotService();
    const float dt = 1 / 60.0f;
    for (float t = 0; t < seconds; t += dt) {
      Engine::Get().RunFrames(1, dt);
      const Vector3 at = p->RealPosition();
      r.best_z = std::max(r.best_z, at.z);
      r.lowest_y = std::min(r.lowest_y, at.y);
      if (at.z > until_z || at.y < -6) break;
    }
    return r;
  }
};

TEST_F(BotCourseTest, CrossesTheTurningTablesWithoutDroppingIntoAGap) {
  // From the start of the tables (z 222) to the road after them (z 305).
  for (int seed : {1, 2}) {
    Random::InitState(seed);
    const Run r = Race(214, 300, 30, 0.7f);
    EXPECT_GT(r.best_z, 300) << seed;
    EXPECT_GT(r.lowest_y, -1) << seed << ": fell at z " << r.best_z;
  }
}

TEST_F(BotCourseTest, CrossesTheBridgeUnderThePendulumsWithoutBeingSweptOff) {
  const Run r = Race(45, 140, 40, 0.7f);
  EXPECT_GT(r.best_z, 140);
  EXPECT_GT(r.lowest_y, -1) << "fell at z " << r.best_z;
}

TEST_F(BotCourseTest, OnTheHexFloorsStepsOffEachTileBeforeItGoes) {
  // Alone on the floors a tile goes only where the bot stood: stepping on in time it stays on
  // the top floor; a bot that lingers drops a floor each time it is late.
  LocalPlayer* p = PlayersManager::LocalPlayer();
  ASSERT_NE(p, nullptr);
  Engine::Get().LoadSceneNow("GameHexFall");
  Engine::Get().RunFrames(30, 1 / 60.0f);  // the scene places the player above the floors
  ASSERT_TRUE(GameHexFallScene::Instance && GameHexFallScene::Instance->HexFallMap);
  LVHexFallMap& map = *GameHexFallScene::Instance->HexFallMap;
  ASSERT_EQ(PlayersManager::LocalPlayer(), p);
  Engine::Get().RunFrames(120, 1 / 60.0f);  // it lands on the top floor
  int top = -1;
  ASSERT_TRUE(map.TestFloor(p->RealPosition(), top));
  map.IsGameStarted = true;
  g_bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", 0.7f);
  AddBotService();
  int lowest = top;
  size_t stepped_on = 0;
  for (int i = 0; i < 25 * 60; ++i) {
    Engine::Get().RunFrames(1, 1 / 60.0f);
    int f = -1;
    if (!map.TestFloor(p->RealPosition(), f)) f = -1;
    lowest = std::min(lowest, f);
    stepped_on = std::max(stepped_on, map.RegisteredTiles().size());
  }
  EXPECT_EQ(lowest, top) << "dropped to floor " << lowest;
  EXPECT_GT(stepped_on, 10u) << "it kept moving from tile to tile";
}

}  // namespace
}  // namespace zp::test
