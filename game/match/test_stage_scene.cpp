/*
 * Spawns the local player, announces it to the room and then keeps the reports flowing each frame.
 * OnSceneStart must create the figure before the ready event, since the same spawn data serves
 * both. OnFrame sends reports only while connected, but runs the hook regardless, and writes a
 * positions event when the events file is open and the interval has passed.
 */
#include "game/match/test_stage_scene.h"

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/match_events.h"
#include "game/network/network_connector.h"
#include "game/network/network_room.h"
#include "game/players/players_manager.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"

zp::Ref<TestStageScene> TestStageScene::Instance;
std::function<void()> TestStageScene::OnFrameHook;

ZP_ON_STATICS_RESET(TestStageScene) {
  TestStageScene::Instance.Reset();
  TestStageScene::OnFrameHook = nullptr;
}

namespace {
zp::Json Xyz(zp::Vector3 v) {
  return zp::Json::array({v.x, v.y, v.z});
}
}  // namespace

void TestStageScene::OnCreate() {
  Instance = this;
}

void TestStageScene::OnSceneStart() {
  PlayerSpawnData data;
  data.name = ZPPlayerData::NickName();
  data.template_name = ZPResources::GetRandomZPTemplateName();
  // The factor keeps the hue just below a full turn even for a draw of 1.
  zp::Color32 c = ZPHelper::HSL2RGB(zp::Random::Value() * 0.999f);
  data.color = zp::Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1);
  zp::Vector3 at = SpawnCentre;
  at.x += zp::Random::Range(-SpawnHalfWidth, SpawnHalfWidth);
  LocalPlayer* p = PlayersManager::OnLocalPlayerConnected(data, at);
  // The waiting-room line is shown only when the timer's stage equals the player's, and the finish
  // check looks only at stage 1.
  p->Stage = 1;
  MatchEvents::Emit("spawned", {{"user", ZPPlayerData::Identify()},
                                {"name", data.name},
                                {"model", data.template_name},
                                {"pos", Xyz(p->RealPosition())}});
  NetworkRoom::TriggerEventPlayerReady(data);
}

void TestStageScene::OnFrame() {
  if (NetworkConnector::IsConnected()) {
    NetworkRoom::TriggerEventPlayerUpdate();
    NetworkRoom::CheckAndTriggerEventPlayersUpdate();
  }
  if (OnFrameHook) OnFrameHook();

  const double now = zp::Time::RealtimeSinceStartup();
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!local || now < _next_positions || !MatchEvents::IsOpen()) return;
  // Counted from now rather than from the missed time, so a long frame is followed by one event,
  // not a burst.
  _next_positions = now + PositionsInterval;
  zp::Json others = zp::Json::array();
  // Both positions are written for each remote figure: where it stands here and where its owner
  // last reported it.
  for (RemotePlayer* r : PlayersManager::RemotePlayers.Players()) {
    others.push_back({{"user", r->IdentifyString},
                      {"active", r->Active()},
                      {"pos", Xyz(r->RealPosition())},
                      {"reported", Xyz(r->RemotePosition)}});
  }
  MatchEvents::Emit("positions", {{"user", local->Identify()},
                                  {"pos", Xyz(local->RealPosition())},
                                  {"master", NetworkRoom::IsMasterClient()},
                                  {"remotes", others}});
}
