// The game scene frame and the match screens on one client, without a room: the countdown and
// the gate, respawning at checkpoints, the HUD's lines, the result screens' countdown and the
// disconnection popup.
#include <gtest/gtest.h>

#include <cmath>

#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_stuck_watch.h"
#include "game/match/game_scene.h"
#include "game/match/stage_logic.h"
#include "game/players/players_manager.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_game_hud.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_summary.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_layers.h"
#include "tests/support/game_world.h"

namespace zp::test {
namespace {

class MatchFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenGameWorld({.texts = true,
                   .audio_clips = false,  // no sound is measured here
                   .game_scenes = true,
                   .more_recipes = [] {
                     Recipes::AddScene("Lobby", [] { SceneObject::Create("LobbyGround"); });
                   }});
  }
  void TearDown() override { CloseGameWorld(); }
  static void Run(float seconds, float dt = 1 / 60.0f) {
    Engine::Get().RunFrames(static_cast<int>(std::lround(seconds / dt)), dt);
  }
  // A stage-one frame with a gate and checkpoints at the given z, outside any level.
  GameScene* StageOne(std::vector<float> checkpoints) {
    SceneObject* o = SceneObject::Create("Stage");
    o->SetActive(false);
    auto* s = o->AddComponent<GameScene>();
    s->StartLineObstacle = SceneObject::Create("Gate");
    for (float z : checkpoints) {
      Node* n = SceneObject::Create("cp")->GetNode();
      n->SetPosition({0, 2.5f, z});
      s->RespawnPositions.push_back(n);
    }
    o->SetActive(true);
    return s;
  }
};

TEST_F(MatchFrameTest, AFallRespawnsAtTheFurthestCheckpointPassedElseAtTheStart) {
  GameScene* s = StageOne({50, 120});
  const Vector3 start{1, 6, -2};
  struct Case {
    float fell_z, expect_z;
  } cases[] = {{130, 120}, {80, 50}, {50, 50}, {49.9f, -2}, {-5, -2}};
  for (const Case& c : cases)
    EXPECT_EQ(s->RespawnPoint({3, -20, c.fell_z}, start).z, c.expect_z) << c.fell_z;
}

TEST_F(MatchFrameTest, AFigureFlungOutOfTheWorldIsRespawnedLikeAFall) {
  GameScene* s = StageOne({50});
  s->DeadPosition = SceneObject::Create("Dead")->GetNode();
  s->DeadPosition->SetPosition({0, -12, 0});
  PlayerSpawnData d;
  d.template_name = "Bobby";
  LocalPlayer* p = PlayersManager::OnLocalPlayerConnected(d, {0, 2, 0});
  // On the course: nothing to do.
  EXPECT_FALSE(s->CheckFall());
  // Far beyond the level (peers refuse such reports, and the master's decisions in them).
  p->MoveToPositionInstantly({0, 3, 5000});
  EXPECT_TRUE(s->CheckFall());
  EXPECT_LT(std::fabs(p->RealPosition().z), 20);
  EXPECT_GT(p->RealPosition().y, 0);
  for (Vector3 v : {Vector3{std::nanf(""), 0, 0}, Vector3{0, 3000, 0}, Vector3{1, 2, 3}})
    EXPECT_EQ(GameSceneBase::Astray(v), v.z != 3) << v.x << " " << v.y;
}

TEST_F(MatchFrameTest, ARacerOffBalanceForSixSecondsInARowGoesBackToItsCheckpoint) {
  GameScene* s = StageOne({50});
  s->DeadPosition = SceneObject::Create("Dead")->GetNode();
  s->DeadPosition->SetPosition({0, -12, 0});
  // A floor the figure lies on that its ground ray does not see (an obstacle, not the ground):
  // it stays off balance, as a figure wedged or tipped over does.
  SceneObject* floor = SceneObject::Create("Floor");
  floor->SetLayer(ZPLayers::OBSTACLES);
  floor->GetNode()->SetPosition({0, -0.5f, 60});
  floor->AddComponent<BoxCollider>()->SetSize({30, 1, 30});
  Run(0.1f);  // the scene spawns its player
  LocalPlayer* p = PlayersManager::LocalPlayer();
  ASSERT_NE(p, nullptr);
  // Seconds until the fall check puts the figure back (-1: not within `limit`).
  auto put_back_within = [&](float limit) {
    p->MoveToPositionInstantly({0, 2, 60});
    const float dt = 1 / 60.0f;
    for (float t = 0; t < limit; t += dt) {
      Run(dt, dt);
      s->CheckFall();  // (as the scene's frame does)
      if (p->RealPosition().z < 55) return t;
    }
    return -1.0f;
  };
  StageLogic::StageOneStarted = false;
  EXPECT_LT(put_back_within(8), 0) << "before the race";
  StageLogic::StageOneStarted = true;
  EXPECT_NEAR(put_back_within(8), LVStuckWatch::kDefaultLimpSeconds, 0.3f);
  EXPECT_NEAR(p->RealPosition().z, 50, 1) << "at the checkpoint behind it";
  p->RankStage1 = 3;
  EXPECT_LT(put_back_within(8), 0) << "a racer who finished stays";
  p->RankStage1 = 0;
  floor->SetLayer(ZPLayers::GROUND);
  EXPECT_LT(put_back_within(8), 0) << "a figure on its feet stays";
}

TEST_F(MatchFrameTest, TheCountdownShowsThreeTwoOneAndOpensTheGateThreeSecondsAfterTheStart) {
  GameScene* s = StageOne({});
  s->StartLineObstacle->SetActive(true);
  StageLogic::CleanStageLogic();
  s->CountingDownAndStartGame();
  std::vector<std::string> shown;
  for (float t : {0.5f, 1.0f, 1.0f}) {
    Run(t);
    shown.push_back(UICountDown::Instance->TextNumber->GetText());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
  Run(0.4f);  // 2.9 s after the start arrived
  EXPECT_TRUE(s->StartLineObstacle->ActiveSelf());
  EXPECT_FALSE(StageLogic::StageOneStarted);
  Run(0.2f);
  EXPECT_FALSE(s->StartLineObstacle->ActiveSelf());
  EXPECT_TRUE(StageLogic::StageOneStarted);
  EXPECT_FALSE(UICountDown::Instance->Active());

  // A second start for the running stage changes nothing.
  const float started = StageLogic::StageOneStartedTime;
  s->CountingDownAndStartGame();
  EXPECT_FALSE(UICountDown::Instance->Active());
  Run(3.5f);
  EXPECT_EQ(StageLogic::StageOneStartedTime, started);
}

TEST_F(MatchFrameTest, TheHudLinesAndTheTicker) {
  EXPECT_EQ(UIGameHUD::WaitingRoomLine(3, 24, 89.2f),
            "<color=#FFFF55>Players: <color=#55FF55>3</color> / 24</color>\n<color=#55FFFF>" +
                L10nManager::Get("game_will_start", {"90"}) + "</color>");
  struct Case {
    int32_t current, required;
    std::string line;
    float fill;
  } cases[] = {{7, 5, "5 / 5", 1},
               {0, 5, "0 / 5", 0},
               {3, 12, "3 / 12", 0.25f},
               {3, 0, "0 / 0", 0}};  // no qualifying places: an empty bar, not a NaN
  for (const Case& c : cases) {
    float fill = -1;
    EXPECT_EQ(UIGameHUD::ProgressLine(c.current, c.required, &fill), c.line);
    EXPECT_FLOAT_EQ(fill, c.fill) << c.line;
  }

  // The ticker: another stage's finisher leaves it alone; a finish holds it at -20 for 5 s.
  UIGameHUD::ShowWithStage(1);
  UIGameHUD* hud = UIGameHUD::Instance.Get();
  Run(1);
  EXPECT_GE(hud->TextScrollableTransform->AnchoredPosition().y, 100);
  PlayerSpawnData d;
  d.name = "<b>Ann";
  d.template_name = "Bobby";
  PlayersManager::OnLocalPlayerConnected(d, {0, 2, 0})->Stage = 1;
  RpcDataPlayerReady ready;
  ready.name = "<b>Ann";
  ready.template_name = "Bobby";
  RemotePlayer* other = PlayersManager::OnRemotePlayerConnected("ann", ready);
  other->Stage = 2;
  other->RankStage2 = 4;
  hud->ShowPlayerFinishGame(other);
  EXPECT_EQ(hud->TextScrollable->GetText(), "");
  other->Stage = 1;
  other->RankStage1 = 2;
  hud->ShowPlayerFinishGame(other);
  EXPECT_NE(hud->TextScrollable->GetText().find("Rank: 2"), std::string::npos);
  EXPECT_EQ(hud->TextScrollable->GetText().find("<b>"), std::string::npos);  // escaped
  Run(4.5f);
  EXPECT_EQ(hud->TextScrollableTransform->AnchoredPosition().y, -20);
  Run(1);
  EXPECT_GE(hud->TextScrollableTransform->AnchoredPosition().y, 100);
}

TEST_F(MatchFrameTest, AResultScreenShownTwiceCountsDownOnceAndChangesSceneOnce) {
  int loads = 0;
  Recipes::AddScene("GameHexFall", [&] {
    ++loads;
    SceneObject::Create("HexGround");
  });
  UIFinishStageSucceed* s = UIFinishStageSucceed::Instance.Get();
  s->Show(4);
  EXPECT_EQ(s->Rank->GetText(), "4");
  EXPECT_EQ(s->CountingDown->GetText(), L10nManager::Get("pass_stage_counting_down", {"5"}));
  Run(1.5f);
  EXPECT_EQ(s->CountingDown->GetText(), L10nManager::Get("pass_stage_counting_down", {"4"}));
  s->Show(4);  // the rank action executed again (a replay, a new master)
  Run(3.3f);   // 4.8 s after the first show: no fade yet
  EXPECT_EQ(loads, 0);
  Run(0.7f);
  Run(2);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(s->ScenesStarted(), 1);
  EXPECT_EQ(Engine::Get().ActiveScene(), "GameHexFall");
}

TEST_F(MatchFrameTest, TheDisconnectionPopupLeadsToTheLobbyFromBothItsButtons) {
  for (bool close_button : {false, true}) {
    Engine::Get().LoadSceneNow("Game");
    Run(0.1f);
    GameSceneBase* scene = GameSceneBase::Current.Get();
    ASSERT_NE(scene, nullptr);
    scene->OnDisconnected();
    UIPopup* p = UIPopup::Instance.Get();
    ASSERT_TRUE(p->Active());
    EXPECT_EQ(p->Title->GetText(), L10nManager::Get("error"));
    EXPECT_EQ(p->Content->GetText(), L10nManager::Get("error_disconnect"));
    (close_button ? p->BtnClose : p->BtnOk)->OnClick().Invoke();
    Run(0.6f);
    EXPECT_EQ(Engine::Get().ActiveScene(), "Lobby") << close_button;
  }
}

}  // namespace
}  // namespace zp::test
