#pragma once
// The rules and the process-wide state of a match: capacities, whether each stage runs, the
// stage-one finish corner and the stage-two death plane, the ranks to give next, the lane timers
// and the next ball time. Its per-frame step runs on every client; everything random or ranking
// is decided by the master client alone and travels as server actions inside its reports, so
// every client runs the handlers below with the same values.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/match/stage_timer.h"
#include "game/network/room_messages.h"

class StageLogic : public zp::Component {
 public:
  static float _stage_one_waiting_seconds;  ///< 90: stage-one waiting room, seconds
  static float _stage_two_waiting_seconds;  ///< 120: stage-two waiting room from the first finish
  static int32_t StageOneRequiredCapacity;  ///< players that start stage one at once (24)
  static int32_t StageTwoRequiredCapacity;  ///< qualifying places, and stage-two start count (12)
  static StageTimer Timer;                  ///< the waiting-room clock
  static bool StageOneStarted;
  static float StageOneStartedTime;        ///< real time at which stage one started here
  static zp::Vector3 StageOneEndPosition;  ///< finish corner: y and z at or beyond it finish
  static int32_t StageOneNextRank;
  static std::optional<std::vector<float>> _stage_one_lanes_length;
  static std::optional<std::vector<float>> _stage_one_lanes_freeze_time;  ///< <= 0: free
  static float _stage_one_next_time_spawn_ball;  ///< real time from which a ball may come
  static bool StageTwoStarted;
  static zp::Vector3 StageTwoDeadPosition;  ///< only y is used
  static int32_t StageTwoNextRank;          ///< -1 until the master counted stage-two players

  // Where the match reaches components written elsewhere; each is skipped while empty.
  /// The traffic lanes' car event (LVTrafficLaneController::Instance).
  static std::function<void(const RpcDataPlayerUpdateAction&)> CreateTrafficEvent;
  /// The ball slope's ball event (LVPapoController::Instance).
  static std::function<void(const RpcDataPlayerUpdateAction&)> CreateRollingBallEvent;
  /// The loaded game scene of a stage runs its countdown and start; false when no scene of that
  /// stage is loaded.
  static std::function<bool(int32_t stage)> CountingDownAndStartGame;

  /// Resets the match state for a new room: capacities, timer stage 1 with 90 s, ranks.
  static void CleanStageLogic();
  /// Lane lengths from the lanes' end points (full 3D distance); every lane free.
  static void SetupStageOneLanes(const std::vector<zp::Node*>& starts,
                                 const std::vector<zp::Node*>& ends);
  /// The per-frame step: timer, then the master's finish ranks, cars and balls.
  void OnFrame() override;

  /// Ends the waiting room and starts the stage's countdown in its scene.
  static void HandleStageMatchStart(int32_t stage);
  /// Server action 1: closes the lane for the car's travel plus 2 s and spawns the car.
  static void HandleStageOneLaneCar(const RpcDataPlayerUpdateAction& action);
  /// Server action 2: next ball in 3 s, spawns the ball.
  static void HandleStageOnePapoFallingBall(const RpcDataPlayerUpdateAction& action);
  /// Server action 4: a stage-one rank (and whether it qualifies).
  static void HandlePlayerFinishStageOne(const RpcDataPlayerUpdateAction& action);
  /// Server action 5: a stage-two rank, counting down.
  static void HandlePlayerFinishStageTwo(const RpcDataPlayerUpdateAction& action);

  /// The master's decisions of one frame (the per-frame step after its connection test).
  static void MasterStep(float frame_time);
  /// Back to the values at class initialisation (statics reset).
  static void ResetStatics();
};
