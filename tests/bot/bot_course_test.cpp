// A bot on the real course, alone: the course scene with its obstacles, the real physics, the
// figure driven through the input layer by the bot as a player's stick and camera would. It
// crosses the turning tables without dropping into the gaps between them (the floor carries the
// figure sideways; a bot that only turns the camera weaves into the gaps), and it crosses the
// bridge's pendulums without being swept off, it crosses both roads through the master's traffic
// without being hit (stopping before a lane with a car coming), and on the hex floors it steps from
// tile to tile before each one gives way, about one a second, and keeps off the tiles other figures
// stepped on (which count down on their own clients: this one learns of a fall only when it comes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "game/bot/zp_bot.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/match/game_scene.h"
#include "game/match/stage_logic.h"
#include "game/players/players_manager.h"
#include "game/services/zp_resources.h"
#include "tests/support/game_world.h"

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
    OpenGameWorld({.texts = true, .audio_clips = false, .game_scenes = true});
    Engine::Get().LoadSceneNow("Game");
    Engine::Get().RunFrames(6, 1 / 60.0f);  // the scene spawns its player
  }
  void TearDown() override {
    CloseGameWorld();
    g_bot.reset();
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

// The hex floors with the local player on the top floor, the game started, and a bot of `skill`
// playing it.
class BotHexFloorsTest : public BotCourseTest {
 protected:
  void SetUp() override {
    BotCourseTest::SetUp();
    player_ = PlayersManager::LocalPlayer();
    ASSERT_NE(player_, nullptr);
    Engine::Get().LoadSceneNow("GameHexFall");
    Engine::Get().RunFrames(30, 1 / 60.0f);  // the scene places the player above the floors
    ASSERT_TRUE(GameHexFallScene::Instance && GameHexFallScene::Instance->HexFallMap);
    map_ = GameHexFallScene::Instance->HexFallMap;
    ASSERT_EQ(PlayersManager::LocalPlayer(), player_);
    Engine::Get().RunFrames(120, 1 / 60.0f);  // it lands on the top floor
    ASSERT_TRUE(map_->TestFloor(player_->RealPosition(), top_));
  }
  void Start(float skill, uint32_t seed = 1) {
    Random::InitState(seed);
    map_->IsGameStarted = true;
    g_bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", skill);
    AddBotService();
  }
  int Floor() const {
    int f = -1;
    return map_->TestFloor(player_->RealPosition(), f) ? f : -1;
  }
  LocalPlayer* player_ = nullptr;
  LVHexFallMap* map_ = nullptr;
  int top_ = -1;
};

TEST_F(BotHexFloorsTest, AloneStepsOffEachTileBeforeItGoesAboutOneASecond) {
  // Alone on the floors a tile goes only where the bot stood: stepping on in time it stays on
  // the top floor; a bot that lingers drops a floor each time it is late (ZP_SEED=N tries
  // another seed). A bot that rushes
  // from tile to tile (the one of before used up 1.5 tiles a second at skill 0.7, 1.9 at 1, and
  // dropped through at 1) eats the floor away under the others.
  const char* env_seed = std::getenv("ZP_SEED");
  const uint32_t seed = env_seed ? static_cast<uint32_t>(std::atoi(env_seed)) : 1;
  for (float skill : {0.7f, 1.0f}) {
    SCOPED_TRACE(skill);
    if (skill != 0.7f) {
      TearDown();
      SetUp();
    }
    Start(skill, seed);
    int lowest = top_;
    const float seconds = 25;
    for (int i = 0; i < seconds * 60; ++i) {
      Engine::Get().RunFrames(1, 1 / 60.0f);
      lowest = std::min(lowest, Floor());
    }
    const float per_second = static_cast<float>(map_->RegisteredTiles().size()) / seconds;
    // A less sharp bot now and then dawdles on a tile too long (2.4 % of its tiles at 0.7) and
    // drops a floor; a sharp one does not.
    if (skill == 1.0f) {
      EXPECT_EQ(lowest, top_) << "dropped to floor " << lowest;
    }
    EXPECT_GT(per_second, 0.6f) << "it kept moving from tile to tile";
    EXPECT_LT(per_second, 1.45f);
  }
}

TEST_F(BotHexFloorsTest, AmongOthersKeepsOffTheTilesTheyStepOn) {
  // Four other players walk the top floor from tile to tile at a steady pace, as their own
  // clients would have it: each tile one of them steps on goes 1.2 s later, and this client
  // learns of that only from the fall (the test plays their clients: it reports their places
  // and their tiles' falls). The bot sees the figures and keeps off their trails; the bot of
  // before took their tiles for fresh ones and dropped through.
  std::mt19937 rng(7);
  const float root_height = player_->RealPosition().y - map_->TileCentre(top_, 0, 0).y;
  struct Walker {
    RemotePlayer* remote = nullptr;
    Vector3 at, goal;
    float still_until = 0;
    bool out = false;
  };
  std::map<int, float> stepped;  // the walkers' tiles and when they were stepped on
  auto key_at = [&](Vector3 p) {
    int f = 0, r = 0, c = 0;
    if (!map_->TestPosition(p, f, r, c)) return -1;
    zp::Node* n = map_->TileNode(f, r, c);
    return n && n->GetSceneObject()->ActiveSelf() ? map_->TileKey(f, r, c) : -1;
  };
  auto fresh = [&](int key) {
    return key >= 0 && !stepped.count(key) && !map_->RegisteredTiles().count(key);
  };
  // The walkers start on tiles 5 to 9 units from the bot, apart from each other.
  const Vector3 me = player_->RealPosition();
  std::vector<Walker> walkers;
  const int n = map_->Dimension;
  for (int tries = 0; walkers.size() < 4 && tries < 2000; ++tries) {
    std::uniform_int_distribution<int> any(2, n - 3);
    const Vector3 c = map_->TileCentre(top_, any(rng), any(rng));
    const float d = (Vector3{c.x, 0, c.z} - Vector3{me.x, 0, me.z}).Magnitude();
    bool apart = d > 5 && d < 9;
    for (const Walker& w : walkers) apart = apart && (c - w.at).Magnitude() > 4;
    if (!apart) continue;
    Walker w;
    w.at = w.goal = c + Vector3{0, root_height, 0};
    RpcDataPlayerReady ready;
    ready.name = "walker";
    ready.template_name = "Bobby";
    ready.color = {0, 0, 1, 1};
    w.remote =
        PlayersManager::OnRemotePlayerConnected("walker-" + std::to_string(walkers.size()), ready);
    ASSERT_NE(w.remote, nullptr);
    w.remote->Stage = 2;
    w.remote->MoveToPositionInstantly(w.at);
    walkers.push_back(w);
  }
  ASSERT_EQ(walkers.size(), 4u);
  Start(1.0f);
  int lowest = top_, onto_theirs = 0, last_key = -1;
  const float dt = 1 / 60.0f;
  for (float t = 0; t < 20; t += dt) {
    for (Walker& w : walkers) {
      if (w.out) continue;
      const Vector3 flat{w.goal.x - w.at.x, 0, w.goal.z - w.at.z};
      if (flat.Magnitude() > 0.05f) {
        w.at = w.at + flat.Normalized() * std::min(flat.Magnitude(), 2.4f * dt);
      } else if (t >= w.still_until) {
        // On to a fresh neighbour, as a careful player would.
        std::vector<Vector3> next;
        for (int r = 0; r < n; ++r)
          for (int c = 0; c < n; ++c) {
            const Vector3 centre = map_->TileCentre(top_, r, c);
            const float d =
                (Vector3{centre.x, 0, centre.z} - Vector3{w.at.x, 0, w.at.z}).Magnitude();
            if (d > 1.5f && d < 2.5f && fresh(map_->TileKey(top_, r, c)))
              next.push_back(centre + Vector3{0, root_height, 0});
          }
        if (!next.empty()) {
          w.goal = next[std::uniform_int_distribution<size_t>(0, next.size() - 1)(rng)];
          w.still_until = t + 0.9f;  // walking 2 units at 2.4 u/s, then a moment still
        }
      }
      const int k = key_at(w.at);
      if (k >= 0) stepped.emplace(k, t);
      if (k < 0 && t > 1) {
        w.out = true;  // its tile went: it drops out of this test
        PlayersManager::OnRemotePlayerDisConnected(w.remote->IdentifyString);
        continue;
      }
      RpcDataPlayerUpdate report;
      report.stage = 2;
      report.position = w.at;
      const Vector3Int cell = Vector3Int::FloorToInt(w.at);
      report.position_x_fixed = cell.x;
      report.position_y_fixed = cell.y;
      report.position_z_fixed = cell.z;
      report.forward = {0, 0, 1};
      w.remote->OnNetworkDataUpdate(report);
    }
    // Their clients report their tiles' falls.
    for (const auto& [k, at] : stepped)
      if (t - at >= LVHexFallMap::_tile_disappeared_time)
        map_->FallHexAtPosition(k / (n * n), k / n % n, k % n);
    Engine::Get().RunFrames(1, dt);
    lowest = std::min(lowest, Floor());
    const int mine = key_at(player_->RealPosition());
    if (mine >= 0 && mine != last_key && stepped.count(mine) && stepped[mine] < t) ++onto_theirs;
    if (mine >= 0) last_key = mine;
  }
  EXPECT_EQ(lowest, top_) << "dropped to floor " << lowest;
  EXPECT_LE(onto_theirs, 1) << "stepped onto tiles the others had stepped on";
  EXPECT_GT(stepped.size(), 20u) << "the others walked";
}

// The master's car schedule, as StageLogic runs it: a lane gets its next car 2 s after the one
// before left it, from either end, at 24-38 units/s.
class Traffic {
 public:
  void Step(float dt) {
    auto* lanes = LVTrafficLaneController::Instance.Get();
    if (!lanes) return;
    freeze_.resize(lanes->LanesStart.size(), 0);
    for (size_t i = 0; i < freeze_.size(); ++i) {
      freeze_[i] -= dt;
      if (freeze_[i] > 0) continue;
      RpcDataPlayerUpdateAction a;
      a.int_property = static_cast<int32_t>(i);
      a.bool_property = Random::Value() > 0.5f;
      a.string_property = ZPResources::Cars[0].name;
      a.float_property = Random::Range(24.0f, 38.0f);
      lanes->HandleCreateTrafficEvent(a);
      freeze_[i] =
          Vector3::Distance(lanes->LanesStart[i]->Position(), lanes->LanesEnd[i]->Position()) /
              a.float_property +
          2;
    }
  }

 private:
  std::vector<float> freeze_;
};

TEST_F(BotCourseTest, CrossesTheRoadsThroughTrafficStoppingBeforeALaneWithACarComing) {
  // Both roads, bots of four skills, at the 30 frames a second of a headless bot. From the kerb
  // a bot sees only the cars on the road now; a far lane's next car comes 2 s after the last one
  // left it. The bot of before, which set off once the road looked clear and did not stop half
  // way, was hit in 8 of these 16 crossings (in a match each is a respawn before the road, or
  // before the tables), and waited past 25 s twice; stopping on the line before a lane with a
  // car coming, in none.
  LocalPlayer* p = PlayersManager::LocalPlayer();
  ASSERT_NE(p, nullptr);
  struct Road {
    float from, to;
  };
  int hits = 0, crossings = 0;
  for (Road road : {Road{8, 40}, Road{296, 325}})
    for (int seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << "road from " << road.from << ", seed " << seed);
      Random::InitState(static_cast<uint32_t>(seed));
      Traffic traffic;
      p->MoveToPositionInstantly({0, 2.5f, road.from});
      GameScene::Instance->StartLineObstacle->SetActive(false);
      StageLogic::StageOneStarted = true;
      StageLogic::StageOneStartedTime = static_cast<float>(Time::RealtimeSinceStartup());
      g_bot = std::make_unique<ZPBot>(content::CourseBotLine(), "Course", (seed % 4) / 3.0f);
      AddBotService();
      const float dt = 1 / 30.0f;
      float t = 0;
      for (; t < 30; t += dt) {
        traffic.Step(dt);
        Engine::Get().RunFrames(1, dt);
        const Vector3 at = p->RealPosition();
        if (at.y < -6) {  // flung off the road: back to the kerb
          ++hits;
          p->MoveToPositionInstantly({0, 2.5f, road.from});
        }
        if (at.z > road.to) break;
      }
      ++crossings;
      EXPECT_LT(t, 25) << "it waited at the road too long";
    }
  RecordProperty("hits", hits);
  EXPECT_LE(hits, 2) << "hit by cars in " << hits << " of " << crossings << " crossings";
}

}  // namespace
}  // namespace zp::test
