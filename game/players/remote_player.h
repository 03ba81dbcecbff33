#pragma once
// Another player of the room, simulated here by the same controller: each report sets a goal
// position, a facing and timed actions; each frame the figure is steered toward the goal while
// its integer cell differs from the reported one (teleported when far behind), and the actions
// are replayed with the spacing at which they were recorded.
#include <deque>
#include <functional>
#include <string>

#include "game/network/room_messages.h"
#include "game/players/player_base.h"

class RemotePlayer : public PlayerBase {
 public:
  /// Squared distance at or beyond which the figure is teleported (about 15.97 units).
  static float _instant_move_sqrt;
  /// Squared distance above which the figure is steered (0.2 units).
  static float _delta_move_sqrt;
  /// A replayed hex-tile fall (floor, row, column): the stage-two map's FallHexAtPosition.
  /// Skipped while empty.
  static std::function<void(int32_t floor, int32_t row, int32_t column)> FallHexAtPosition;
  /// Whether a copy of the local player's stage is simulated and shown (none: every one); a
  /// copy that is not stays hidden until it is again, then jumps to its reported position.
  static std::function<bool(const RemotePlayer&)> Simulated;

  std::string IdentifyString;
  float _lapsed_time = 0;  ///< replay clock, in the sender's seconds
  zp::Vector3Int _remote_position_fixed;
  zp::Vector3 RemotePosition;
  zp::Vector3 _remote_forward;
  std::deque<RpcDataPlayerUpdateAction> _remote_actions;

  std::string Identify() const override { return IdentifyString; }
  /// Applies one report of this player.
  void OnNetworkDataUpdate(const RpcDataPlayerUpdate& data);
  /// Steering, replay, then the controller's frame update.
  void UpdateZPPlayer() override;
  void FixedUpdateZPPlayer() override;

  /// The move input that steers a figure whose Root has `root_rotation` by the offset `d` to
  /// its goal: none within 0.2 units or for a purely vertical offset, proportional up to one
  /// unit, of length 1 beyond.
  static zp::Vector2 SteeringInput(zp::Vector3 d, zp::Quaternion root_rotation);

  /// Executes the server actions still waiting for their replay time (a leaving master's
  /// decisions) and drops the rest.
  void ExecutePendingServerActions();

 private:
  void Replay(const RpcDataPlayerUpdateAction& action);
};
