/*
 * Runs each game scene as one coroutine: prepare the screens, place the local player, fade in,
 * then loop at the end of each frame, pumping reports until the connection is gone. The stage
 * start comes in from outside through CountingDownAndStartGame, whose own coroutine ends in the
 * virtual OnGameStart, where each scene opens the gate and hands its positions to StageLogic. The
 * same frame loops catch figures that have left the world and give them a finite position again.
 */
#include "game/match/game_scene.h"

#include <cmath>

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/light.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_pushers.h"
#include "game/levels/lv_traffic_lane_controller.h"
#include "game/match/match_events.h"
#include "game/match/stage_logic.h"
#include "game/network/network_connector.h"
#include "game/network/network_room.h"
#include "game/network/room_checks.h"
#include "game/players/players_manager.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_game_hud.h"
#include "game/presentation/ui_inputs.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/zp_audio_player.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

zp::Ref<GameSceneBase> GameSceneBase::Current;
zp::Ref<GameScene> GameScene::Instance;
zp::Ref<GameHexFallScene> GameHexFallScene::Instance;
int GameScene::StartCheckpoint = -1;
int GameHexFallScene::StartFloor = -1;

// The start options return to -1 as well, so a checkpoint or floor chosen for one run does not
// carry over into the next.
ZP_ON_STATICS_RESET(GameScenes) {
  GameSceneBase::Current.Reset();
  GameScene::Instance.Reset();
  GameHexFallScene::Instance.Reset();
  GameScene::StartCheckpoint = -1;
  GameHexFallScene::StartFloor = -1;
}

namespace {

// The race start is handed to StageLogic on this clock, and MatchResults measures race times on
// the same one; the two must not drift apart.
float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}

void PlayMusic(const std::string& name, bool stop_first) {
  ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get();
  if (!audio) return;
  if (stop_first) audio->StopAllAudios();
  audio->PlayMusic(name);
}

}  // namespace

// ---- GameSceneBase ---------------------------------------------------------------------------

void GameSceneBase::OnCreate() {
  Current = this;
}

void GameSceneBase::OnDestroyed() {
  // Cleared only when it still points here: if another scene has already put itself into Current,
  // a late destruction of this one must not wipe that out.
  if (Current.Get() == this) Current.Reset();
}

void GameSceneBase::DoBeforeStart() {
  // The fade is spared because RunStart awaits FadeIn only after the player is placed; hiding it
  // here would uncover the scene too early.
  std::vector<UIBase*> keep;
  if (UIFade* fade = UIFade::Instance.Get()) keep.push_back(fade);
  UIBase::HideAllUIs(&keep);
  if (ZPMainCamera* cam = ZPMainCamera::Instance.Get()) cam->CheckFancyGraphics();
  ZPMainCamera::SetActive(true);
  PlayMusic("MatchLoop", false);
  if (StartLineObstacle && !StartLineObstacle->ActiveSelf()) StartLineObstacle->SetActive(true);
}

void GameSceneBase::SpawnLocalPlayer(zp::Vector3 position) {
  PlayerSpawnData data;
  data.name = ZPPlayerData::NickName();
  data.template_name = ZPResources::GetRandomZPTemplateName();
  // One random value picks the colour. The byte channels are scaled to 0..1, so 51 becomes 0.2.
  zp::Color32 c = ZPHelper::HSL2RGB(zp::Random::Value());
  data.color = zp::Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  LocalPlayer* p = PlayersManager::OnLocalPlayerConnected(data, position);
  MatchEvents::Emit("spawned", {{"user", ZPPlayerData::Identify()},
                                {"name", data.name},
                                {"model", data.template_name},
                                {"stage", StageNumber()}});
  (void)p;
  // Sends the same data the local player was built from, so the announced name, model and colour
  // match what is seen here.
  NetworkRoom::TriggerEventPlayerReady(data);
}

void GameSceneBase::OnDisconnected() {
  UIBase::HideAllUIs();
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("Error", false);
  const std::string title = L10nManager::Get("error");
  const std::string body = L10nManager::Get("error_disconnect");
  MatchEvents::Emit("popup", {{"title", "error"}, {"body", "error_disconnect"}});
  // The popup can stay open longer than the scene lives. The Ref turns up empty then and the fade
  // is skipped, where a captured raw pointer would dangle.
  zp::Ref<GameSceneBase> self(this);
  auto to_lobby = [self] {
    if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get())
      audio->Play2DSound("ButtonClick", false);
    if (GameSceneBase* s = self.Get()) s->StartRoutine(UIFade::FadeOut("Lobby"));
  };
  UIPopup::ShowNotificationWithAction(title, body, to_lobby, to_lobby);
}

void GameSceneBase::OnFrame() {
  zp::RenderSettings& rs = zp::RenderSettings::Current();
  // The angle is computed from the game time instead of being added up, so the turning speed does
  // not depend on the frame rate.
  if (rs.skybox) rs.skybox->SetFloat("_Rotation", 2 * zp::Time::GameTime());
}

void GameSceneBase::CountingDownAndStartGame() {
  // The flag is set before the coroutine starts and nothing resets it, so one scene object counts
  // down at most once, however often the start arrives.
  if (_countdown_begun || StageLogic::StageRunning(StageNumber())) return;
  _countdown_begun = true;
  if (UIGameHUD* hud = UIGameHUD::Instance.Get()) hud->HideTextInformation();
  PlayMusic("CountDown", true);
  StartRoutine(DoCountingDownAndStartGame());
}

zp::Routine GameSceneBase::DoCountingDownAndStartGame() {
  // Shows 3, 2 and 1 for a second each. The screen is looked up again after every wait because it
  // may have gone in the meantime.
  for (int n = 3; n >= 1; --n) {
    if (UICountDown* cd = UICountDown::Instance.Get()) cd->UpdateCountingDown(n);
    co_await zp::Seconds(1);
  }
  if (UICountDown* cd = UICountDown::Instance.Get()) cd->SetActive(false);
  PlayMusic("GameLoop" + std::to_string(zp::Random::Range(1, 4)), true);
  OnGameStart();
}

void GameSceneBase::OnGameStart() {
  if (StartLineObstacle) StartLineObstacle->SetActive(false);
}

// The client's own report goes out before the check of the others. Both RunStart loops end for
// good on false, so the fall checks stop with the reports.
bool GameSceneBase::PumpReports() {
  if (!NetworkConnector::IsConnected()) return false;
  NetworkRoom::TriggerEventPlayerUpdate();
  NetworkRoom::CheckAndTriggerEventPlayersUpdate();
  return true;
}

// ---- GameScene -------------------------------------------------------------------------------

void GameScene::OnCreate() {
  GameSceneBase::OnCreate();
  Instance = this;
}

void GameScene::OnDestroyed() {
  // Pooled cars hang below the persistent root and outlive this scene; without this they would
  // stay active in the next one.
  LVCarController::CleanAllInstances();
  LVRollingBallController::CleanAllInstances();
  if (Instance.Get() == this) Instance.Reset();
  GameSceneBase::OnDestroyed();
}

void GameScene::OnSceneStart() {
  // Skipped once stage two runs, so the real plane set by GameHexFallScene::OnGameStart is not
  // overwritten.
  if (!StageLogic::StageTwoStarted) StageLogic::StageTwoDeadPosition = {0, StageTwoDeadHeight, 0};
  MatchEvents::Emit("scene", {{"name", "Game"}});
  StartRoutine(RunStart());
}

zp::Routine GameScene::RunStart() {
  DoBeforeStart();
  zp::Vector3 spawn = StartLine ? StartLine->GetSpawnPosition() : zp::Vector3{0, 6, 0};
  // An index outside the list falls back to the start line. The offset of up to 4 in x and 1 in z
  // spreads out players who start at the same checkpoint.
  if (StartCheckpoint >= 0 && StartCheckpoint < static_cast<int>(RespawnPositions.size()))
    spawn = RespawnPositions[static_cast<size_t>(StartCheckpoint)]->Position() +
            zp::Vector3{zp::Random::Range(-4.0f, 4.0f), 0, zp::Random::Range(-1.0f, 1.0f)};
  SpawnLocalPlayer(spawn);
  if (LocalPlayer* p = PlayersManager::LocalPlayer()) p->Stage = 1;
  if (UIInputs* in = UIInputs::Instance.Get()) in->SetActive(true);
  UIGameHUD::ShowWithStage(1);
  co_await UIFade::FadeIn();
  while (true) {
    co_await zp::EndOfFrame();
    if (!PumpReports()) co_return;
    CheckFall();
    if (StageLogic::StageOneStarted)
      if (UIGameHUD* hud = UIGameHUD::Instance.Get(); hud && hud->Active())
        hud->UpdateProgress(StageLogic::StageOneNextRank - 1, StageLogic::StageTwoRequiredCapacity);
  }
}

zp::Vector3 GameScene::RespawnPoint(zp::Vector3 fallen, zp::Vector3 start_point) const {
  // Walks from the last checkpoint back and relies on their increasing z. With checkpoints at z
  // 10, 40 and 80, a fall at 55 returns the one at 40, and a fall at 5 returns start_point.
  for (size_t i = RespawnPositions.size(); i-- > 0;) {
    zp::Node* n = RespawnPositions[i];
    if (n && n->Position().z <= fallen.z) return n->Position();
  }
  return start_point;
}

bool GameSceneBase::Astray(zp::Vector3 at) {
  // Needed besides the range test: a comparison with NaN is false, so NaN would pass as inside the
  // level.
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return true;
  // The limit is nine tenths of the bound, so a figure is caught before its position reaches the
  // bound itself.
  return std::fabs(at.x) > RoomChecks::kLevelBound * 0.9f ||
         std::fabs(at.y) > RoomChecks::kLevelBound * 0.9f ||
         std::fabs(at.z) > RoomChecks::kLevelBound * 0.9f;
}

void GameSceneBase::StopFigure(LocalPlayer* p) {
  if (ZPController* c = p->Controller())
    for (zp::RigidBody* b : c->GetSceneObject()->GetComponentsInChildren<zp::RigidBody>(true)) {
      b->SetVelocity(zp::Vector3::Zero());
      b->SetAngularVelocity(zp::Vector3::Zero());
    }
}

bool GameScene::CheckFall() {
  LocalPlayer* p = PlayersManager::LocalPlayer();
  if (!p || !DeadPosition) return false;
  zp::Vector3 at = p->RealPosition();
  // A figure the physics flung out of the world (or to no number at all) counts as fallen: its
  // reports would be refused by every peer, and with them the master's decisions.
  const bool astray = Astray(at);
  // The unusable position is replaced by z 0 at the death height. RespawnPoint then has a number
  // to compare, and the event below carries no NaN.
  if (astray) at = {0, DeadPosition->Position().y, 0};
  const bool fell = astray || at.y <= DeadPosition->Position().y;
  // A racer off balance for seconds in a row (lying limp, wedged, tipped over) goes back to its
  // last checkpoint as after a fall.
  const bool racing = StageLogic::StageOneStarted && p->RankStage1 == 0;
  // Time off balance before the start or after the player's own finish must not count towards
  // being put back.
  if (!racing) _stuck_watch.Reset();
  const bool down = !fell && racing && _stuck_watch.Update(p->Controller(), zp::Time::GameTime());
  if (!fell && !down) return false;
  // Either kind of respawn starts a new count, so seconds gathered before it cannot trigger
  // another one.
  _stuck_watch.Reset();
  const zp::Vector3 start = StartLine ? StartLine->GetSpawnPosition() : zp::Vector3{0, 6, 0};
  const zp::Vector3 to = RespawnPoint(at, start);
  // Stopped on both sides of the move, so the figure arrives at rest whatever speed the move
  // leaves on its bodies.
  StopFigure(p);
  p->MoveToPositionInstantly(to);
  StopFigure(p);
  zp::Json e = {{"user", p->Identify()}, {"z", at.z}, {"to_z", to.z}};
  if (down) e["put_back"] = true;
  MatchEvents::Emit("fell", std::move(e));
  return true;
}

void GameScene::OnGameStart() {
  GameSceneBase::OnGameStart();
  // Set before the stage is started, since finishes are judged against this position; MatchResults
  // compares y and z with it.
  if (FinishPosition) StageLogic::StageOneEndPosition = FinishPosition->Position();
  StageLogic::OnStageOneStarted(Now());
}

// ---- GameHexFallScene ------------------------------------------------------------------------

void GameHexFallScene::OnCreate() {
  GameSceneBase::OnCreate();
  Instance = this;
}

void GameHexFallScene::OnSceneStart() {
  MatchEvents::Emit("scene", {{"name", "GameHexFall"}});
  StartRoutine(RunStart());
}

zp::Routine GameHexFallScene::RunStart() {
  DoBeforeStart();
  LocalPlayer* p = PlayersManager::LocalPlayer();
  // This scene's camera follows the player carried over from stage one.
  if (ZPCameraController* cam = ZPMainCamera::MainCameraController.Get())
    if (p && p->Controller() && p->Controller()->RootNode)
      cam->ZPRoot = p->Controller()->RootNode->GetSceneObject();
  if (p && HexFallMap) {
    zp::Vector3 spawn = HexFallMap->PlayerSpawnPosition();
    // With 5 floors 4 units apart, StartFloor 1 lowers the spawn by 4 x (5 - 1 - 1) = 12. The top
    // floor and values out of range leave it unchanged.
    if (StartFloor >= 0 && StartFloor < HexFallMap->Floors - 1)
      spawn.y -= HexFallMap->FloorHeight * static_cast<float>(HexFallMap->Floors - 1 - StartFloor);
    p->MoveToPositionInstantly(spawn);
  }
  // Has to come before the countdown below: the hex-tile watch and the player count in OnGameStart
  // both look for Stage 2.
  if (p) p->Stage = 2;
  if (UIInputs* in = UIInputs::Instance.Get()) in->SetActive(true);
  UIGameHUD::ShowWithStage(2);
  co_await UIFade::FadeIn();
  // A qualifier who arrives after the stage-two start joins the running stage.
  if (StageLogic::StageStartSeen(2)) CountingDownAndStartGame();
  while (true) {
    co_await zp::EndOfFrame();
    if (!PumpReports()) co_return;
    // A figure flung out of the world is out of stage two: it goes below the death plane.
    if (LocalPlayer* q = PlayersManager::LocalPlayer();
        q && DeadPosition && Astray(q->RealPosition())) {
      StopFigure(q);
      // With the plane at y -6 the figure ends up at -16, a finite height that compares as fallen,
      // which NaN never would.
      q->MoveToPositionInstantly(DeadPosition->Position() - zp::Vector3{0, 10, 0});
      StopFigure(q);
    }
  }
}

void GameHexFallScene::OnGameStart() {
  GameSceneBase::OnGameStart();
  if (HexFallMap) HexFallMap->IsGameStarted = true;
  // The plane is in place before the started flag goes up, so code that acts on the flag finds
  // this scene's height.
  if (DeadPosition) StageLogic::StageTwoDeadPosition = DeadPosition->Position();
  StageLogic::StageTwoStarted = true;
  MatchEvents::Emit(
      "stage_started",
      {{"stage", 2}, {"players", PlayersManager::GetPlayersMeetPredicateCount([](PlayerBase* q) {
                        return q->Stage == 2;
                      })}});
}
