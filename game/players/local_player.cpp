/*
 * Turns the input of the player on this machine into controller commands and timed actions, and
 * packs those actions with the player's state into periodic reports. Actions queue up in
 * _regular_data; RegularData serializes the oldest of them without removing any, and
 * OnRegularDataSent then drops the ones that were packed. Without that second call the next report
 * carries the same actions again. The master client also queues server actions here and applies
 * them at once.
 */
#include "game/players/local_player.h"

#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "game/match/match_events.h"
#include "game/match/stage_logic.h"
#include "game/network/network_room.h"
#include "game/network/room_message_codec.h"
#include "game/presentation/zp_main_camera.h"
#include "game/services/zp_player_data.h"

namespace {
float Now() {
  return static_cast<float>(zp::Time::RealtimeSinceStartup());
}
}  // namespace

void LocalPlayer::InitLocalPlayer(const PlayerSpawnData& data, zp::Vector3 position) {
  InitPlayer(data);
  // The camera gets its root before the move below, which also repositions the camera.
  if (ZPCameraController* cam = ZPMainCamera::MainCameraController.Get())
    cam->ZPRoot = _zp_root_node;
  MoveToPositionInstantly(position);
}

void LocalPlayer::MoveToPositionInstantly(zp::Vector3 position) {
  PlayerBase::MoveToPositionInstantly(position);
  if (ZPCameraController* cam = ZPMainCamera::MainCameraController.Get())
    cam->SetPositionInstantly();
}

std::string LocalPlayer::Identify() const {
  return ZPPlayerData::Identify();
}

// Any time the caller put in the record is overwritten. _regular_data.actions must already hold a
// vector, even an empty one, since the optional is dereferenced directly here and in the other
// methods that use the queue.
void LocalPlayer::AddPlayerAction(RpcDataPlayerUpdateAction data) {
  data.occurred_time = Now();
  MatchEvents::Emit("action_recorded", {{"type", data.type}, {"occurred", data.occurred_time}});
  _regular_data.actions->push_back(std::move(data));
}

// Does nothing unless this client is the master. The type is forced to 255 first, because
// ExecuteServerData ignores every other type.
void LocalPlayer::AddAndExecuteServerData(RpcDataPlayerUpdateAction data) {
  if (!NetworkRoom::IsMasterClient()) return;
  data.occurred_time = Now();
  data.type = 255;
  _regular_data.actions->push_back(data);
  ExecuteServerData(data);
}

void LocalPlayer::ExecuteServerData(const RpcDataPlayerUpdateAction& data) {
  if (data.type != 255) return;
  switch (data.server_type) {
    case 1:
      StageLogic::HandleStageOneLaneCar(data);
      break;
    case 2:
      StageLogic::HandleStageOnePapoFallingBall(data);
      break;
    case 3:
      StageLogic::HandleTimerMirror(data);
      break;
    case 4:
      StageLogic::HandlePlayerFinishStageOne(data);
      break;
    case 5:
      StageLogic::HandlePlayerFinishStageTwo(data);
      break;
    // An unknown kind leaves before the event below, so "server_action" is emitted only after a
    // handler has run.
    default:
      return;
  }
  MatchEvents::Emit("server_action", {{"server_type", data.server_type},
                                      {"int", data.int_property},
                                      {"float", data.float_property}});
}

std::vector<uint8_t> LocalPlayer::RegularData() {
  RpcDataPlayerUpdate& r = _regular_data;
  r.stage = Stage;
  r.rank_stage_1 = RankStage1;
  r.rank_stage_2 = RankStage2;
  // Without a controller the three fixed coordinates keep the values of the previous report.
  if (ZPController* c = Controller()) {
    r.position_x_fixed = c->FixedPointPosition.x;
    r.position_y_fixed = c->FixedPointPosition.y;
    r.position_z_fixed = c->FixedPointPosition.z;
  }
  r.position = RealPosition();
  r.forward = ZPMainCamera::Forward();
  // Held back until OnRegularDataSent, so the report being packed still carries the time of the
  // previous one in lapsed_time.
  _report_time = Now();
  std::vector<RpcDataPlayerUpdateAction>& all = *r.actions;
  _actions_in_report = std::min(all.size(), kMaxActionsPerReport);
  if (_actions_in_report == all.size()) return RoomMessageCodec::Serialize(r);
  // More than one report carries: send the oldest now, keep the rest for the next one.
  std::vector<RpcDataPlayerUpdateAction> rest(all.begin() + _actions_in_report, all.end());
  // Serialize is given the whole record, so the queue is cut to the report's share for that call
  // and the rest is put back behind it. If the cap were 10 with 14 queued, 10 would travel and all
  // 14 would be queued again afterwards, in order.
  all.resize(_actions_in_report);
  std::vector<uint8_t> bytes = RoomMessageCodec::Serialize(r);
  all.insert(all.end(), rest.begin(), rest.end());
  return bytes;
}

void LocalPlayer::OnRegularDataSent() {
  auto& all = *_regular_data.actions;
  // New actions join at the end, so those packed are still at the front: with 3 packed and 2 added
  // since, the 2 remain. The minimum keeps the range valid if the queue has become shorter.
  all.erase(all.begin(), all.begin() + std::min(_actions_in_report, all.size()));
  // A repeated call then removes nothing more.
  _actions_in_report = 0;
  _regular_data.lapsed_time = _report_time;
}

// Without a controller the frame's input is neither applied nor recorded.
void LocalPlayer::UpdateZPPlayer() {
  ZPController* c = Controller();
  if (!c) return;
  c->FaceDirection = ZPMainCamera::Forward();
  c->InputMoveDirection = {zp::Input::GetAxisRaw("MoveX"), zp::Input::GetAxisRaw("MoveZ")};
  c->InputRotateDirection = {zp::Input::GetAxisRaw("RotateX"), zp::Input::GetAxisRaw("RotateY")};
  if (zp::Input::GetButtonDown("ButtonJump")) c->InputJumping = true;
  if (zp::Input::GetButtonDown("ButtonAttack")) {
    // One attack press throws a single punch, left or right with about even chance.
    if (zp::Random::Value() < 0.5f)
      c->InputPunchingLeft = true;
    else
      c->InputPunchingRight = true;
  }
  auto record = [&](uint8_t type) {
    RpcDataPlayerUpdateAction a;
    a.type = type;
    AddPlayerAction(a);
  };
  // Recording looks at the controller's flags rather than the buttons, and does so before
  // UpdateZPController gets to act on them. The numbers are the action types of
  // RpcDataPlayerUpdateAction.
  if (c->InputJumping) record(0);
  if (c->InputPunchingLeft) record(1);
  if (c->InputPunchingRight) record(2);
  c->UpdateZPController();
}

void LocalPlayer::FixedUpdateZPPlayer() {
  if (ZPController* c = Controller()) c->FixedUpdateZPController();
}
