/*
 * Drives another player's figure from its network reports. OnNetworkDataUpdate stores the goal
 * position and facing, queues the timed actions and decides whether the figure is shown. Each
 * frame UpdateZPPlayer steers or teleports toward the goal, replays the actions that have come due
 * and then runs the controller on the resulting inputs. The queue and the replay clock are shared
 * by both paths and use the sender's time.
 */
#include "game/players/remote_player.h"

#include <charconv>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/match/match_events.h"
#include "game/players/players_manager.h"
#include "game/ragdoll/zp_math.h"

float RemotePlayer::_instant_move_sqrt = 255;
float RemotePlayer::_delta_move_sqrt = 0.04f;
std::function<void(int32_t, int32_t, int32_t)> RemotePlayer::FallHexAtPosition;
std::function<bool(const RemotePlayer&)> RemotePlayer::Simulated;

ZP_ON_STATICS_RESET(RemotePlayer) {
  RemotePlayer::_instant_move_sqrt = 255;
  RemotePlayer::_delta_move_sqrt = 0.04f;
  RemotePlayer::FallHexAtPosition = nullptr;
  RemotePlayer::Simulated = nullptr;
}

void RemotePlayer::OnNetworkDataUpdate(const RpcDataPlayerUpdate& data) {
  Stage = data.stage;
  // Zero means no rank yet, so a report without one does not wipe a rank already known.
  if (data.rank_stage_1 > 0) RankStage1 = data.rank_stage_1;
  if (data.rank_stage_2 > 0) RankStage2 = data.rank_stage_2;
  // Sets the replay clock to the start of the report. With 10.0 here, actions at 10.1 and 10.3 and
  // frames of 0.04 s, the first runs on the third frame (10.12) and the second on the eighth
  // (10.32).
  _lapsed_time = data.lapsed_time;
  _remote_position_fixed = {data.position_x_fixed, data.position_y_fixed, data.position_z_fixed};
  RemotePosition = data.position;
  _remote_forward = data.forward;
  if (data.actions)
    for (const auto& a : *data.actions) _remote_actions.push_back(a);
  LocalPlayer* local = PlayersManager::LocalPlayer();
  if (!local) return;
  const bool simulate = Stage == local->Stage && (!Simulated || Simulated(*this));
  if (!Active() && simulate) {
    // Moved before it is shown, so the figure does not appear at the place where it was hidden.
    MoveToPositionInstantly(RemotePosition);
    SetActive(true);
  }
  if (Active() && !simulate) SetActive(false);
}

zp::Vector2 RemotePlayer::SteeringInput(zp::Vector3 d, zp::Quaternion root_rotation) {
  if (d.SqrMagnitude() <= _delta_move_sqrt) return {0, 0};
  zp::Vector3 h{d.x, 0, d.z};
  if (ZPMath::IsZero(h.SqrMagnitude())) return {0, 0};
  // An offset of (3, 0, 4) becomes (0.6, 0, 0.8), while (0.3, 0, 0) stays as it is, so the figure
  // slows down near its goal.
  if (h.SqrMagnitude() > 1) h = h.Normalized();
  // Turns the world offset into the Root's own frame, in which the move input is given.
  zp::Vector3 l = zp::Quaternion::Inverse(root_rotation) * h;
  return {l.x, l.z};
}

void RemotePlayer::UpdateZPPlayer() {
  ZPController* c = Controller();
  const bool active = Active();
  if (active && c) {
    c->FaceDirection = _remote_forward;
    c->InputMoveDirection = {0, 0};
    // A replayed jump stays set until a physics step takes it (a frame may have none).
    c->InputPunchingLeft = c->InputPunchingRight = false;
    zp::Vector3Int cell = c->FixedPointPosition;
    if (cell.x != _remote_position_fixed.x || cell.y != _remote_position_fixed.y ||
        cell.z != _remote_position_fixed.z) {
      zp::Vector3 d = RemotePosition - RealPosition();
      // Both sides are squared: 16 units off gives 256 and teleports, 15 units gives 225 and
      // steers.
      if (d.SqrMagnitude() >= _instant_move_sqrt) {
        SetFigureKinematic(true);
        if (zp::Node* root = RootNode()) root->SetPosition(RemotePosition);
        SetFigureKinematic(false);
      } else if (zp::Node* root = RootNode()) {
        c->InputMoveDirection = SteeringInput(d, root->Rotation());
      }
    }
  }

  // The clock and the queue also run for a hidden player, since its server actions and tile falls
  // still have to take effect here.
  _lapsed_time += zp::Time::DeltaTime();
  while (!_remote_actions.empty() && _remote_actions.front().occurred_time <= _lapsed_time) {
    RpcDataPlayerUpdateAction a = std::move(_remote_actions.front());
    // Leaves the queue before it runs, so anything the replay triggers cannot find and execute it
    // a second time.
    _remote_actions.pop_front();
    Replay(a);
  }

  if (Active() && c) c->UpdateZPController();
}

void RemotePlayer::Replay(const RpcDataPlayerUpdateAction& a) {
  ZPController* c = Controller();
  const bool active = Active() && c;
  if (a.type <= 2 && active)
    MatchEvents::Emit("action_replayed",
                      {{"user", IdentifyString}, {"type", a.type}, {"occurred", a.occurred_time}});
  switch (a.type) {
    case 0:
      if (active) c->InputJumping = true;
      break;
    case 1:
      if (active) c->InputPunchingLeft = true;
      break;
    case 2:
      if (active) c->InputPunchingRight = true;
      break;
    case 3: {
      // A tile falls on every client in stage two, also under a figure this one leaves
      // unsimulated.
      if (Stage != 2 || !a.string_property || !FallHexAtPosition) break;
      // Holds "row,column", and anything after a second comma is ignored: "4,7,x" gives row 4,
      // column 7.
      const std::string& s = *a.string_property;
      size_t comma = s.find(',');
      if (comma == std::string::npos) break;
      size_t end = s.find(',', comma + 1);
      std::string_view first(s.data(), comma);
      std::string_view second(s.data() + comma + 1,
                              (end == std::string::npos ? s.size() : end) - comma - 1);
      int32_t row = 0, column = 0;
      auto r1 = std::from_chars(first.data(), first.data() + first.size(), row);
      auto r2 = std::from_chars(second.data(), second.data() + second.size(), column);
      // Each number must fill its whole field and fit 32 bits, so "4a,7" and "4, 7" are dropped.
      if (r1.ec != std::errc() || r1.ptr != first.data() + first.size() || r2.ec != std::errc() ||
          r2.ptr != second.data() + second.size())
        break;
      FallHexAtPosition(a.int_property, row, column);
      break;
    }
    case 255:
      if (LocalPlayer* local = PlayersManager::LocalPlayer()) local->ExecuteServerData(a);
      break;
    default:
      break;
  }
}

void RemotePlayer::ExecutePendingServerActions() {
  std::deque<RpcDataPlayerUpdateAction> pending;
  // Emptying the queue first keeps the loop on a fixed list whatever the executed actions do. They
  // run in recorded order without waiting for their time.
  pending.swap(_remote_actions);
  LocalPlayer* local = PlayersManager::LocalPlayer();
  for (const RpcDataPlayerUpdateAction& a : pending)
    if (a.type == 255 && local) local->ExecuteServerData(a);
}

void RemotePlayer::FixedUpdateZPPlayer() {
  if (!Active()) return;
  if (ZPController* c = Controller()) c->FixedUpdateZPController();
}
