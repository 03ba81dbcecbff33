#pragma once
// The player on this device: turns the input layer into the figure's inputs, records the
// player's actions, builds the periodic report for the master client, and records and executes
// the master's server actions.
#include <cstdint>
#include <vector>

#include "game/network/room_messages.h"
#include "game/players/player_base.h"

class LocalPlayer : public PlayerBase {
 public:
  /// Most actions one report carries; what is left waits for the next report.
  static constexpr size_t kMaxActionsPerReport = 32;

  /// InitPlayer, the camera follows the Root part, then the figure goes to `position`.
  void InitLocalPlayer(const PlayerSpawnData& data, zp::Vector3 position);
  /// The base teleport, then the camera jumps along without smoothing.
  void MoveToPositionInstantly(zp::Vector3 position) override;
  /// ZPPlayerData::Identify().
  std::string Identify() const override;
  /// Stamps the action with the real time and adds it to the next report.
  void AddPlayerAction(RpcDataPlayerUpdateAction data);
  /// On the master client only: stamps, marks as server action (255), records and executes it.
  /// Does nothing at all on any other client.
  void AddAndExecuteServerData(RpcDataPlayerUpdateAction data);
  /// Executes a server action (type 255) by its server_type; anything else does nothing.
  void ExecuteServerData(const RpcDataPlayerUpdateAction& data);
  /// The report's bytes: stage, ranks, fixed-point and real position, facing, and the oldest
  /// recorded actions (at most kMaxActionsPerReport). Nothing is emptied until
  /// OnRegularDataSent() says the report was accepted for sending.
  std::vector<uint8_t> RegularData();
  /// The report taken by RegularData() was accepted: its actions leave the list and the clock
  /// of this report becomes the next report's lapsed_time.
  void OnRegularDataSent();
  /// The actions recorded since the last sent report (tests, tools).
  const std::vector<RpcDataPlayerUpdateAction>& PendingActions() const {
    return *_regular_data.actions;
  }

  void UpdateZPPlayer() override;
  void FixedUpdateZPPlayer() override;

 private:
  RpcDataPlayerUpdate _regular_data = [] {
    RpcDataPlayerUpdate r;
    r.actions.emplace();
    return r;
  }();
  size_t _actions_in_report = 0;  ///< actions the last RegularData() put in its bytes
  float _report_time = 0;         ///< real time at which RegularData() was last taken
};
