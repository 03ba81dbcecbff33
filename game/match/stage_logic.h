#pragma once
// The rules and the process-wide state of a match: capacities, whether each stage runs, the
// stage-one finish corner and the stage-two death plane, the ranks to give next, the lane timers
// and the next ball time. Its per-frame step runs on every client; everything random or ranking
// is decided by the master client alone and travels as server actions inside its reports, so
// every client runs the handlers below with the same values.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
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
  /// A smaller room for tools and tests (0: the room capacity); taken by CleanStageLogic.
  static int32_t CapacityOverride;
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

  // Match facts this client holds besides the stage flags.
  /// The start of stage 1 or 2 was sent (master) or received here: from then on a newcomer learns
  /// the match as started, a stage-one finisher no longer qualifies, and the stage's timer
  /// mirror is ignored.
  static bool _stage_start_seen[3];
  /// Real time from which the master ranks stage-two falls (the start plus the countdown).
  static float _stage_two_ranking_from;
  /// StageOneStartedTime came from the master's answer (a late joiner): the own countdown's end
  /// keeps it, so the pushers and pendulums swing in phase with the room.
  static bool _stage_one_time_from_master;
  /// Players at the master's first frame of stage two.
  static int32_t _stage_two_players_at_start;
  /// Identities whose finish of each stage was executed here, and the ranks given.
  static std::set<std::string> _stage_one_ranked, _stage_two_ranked;
  static std::set<int32_t> _stage_two_ranks_given;
  /// Seconds of the countdown between a start and the race.
  static constexpr float kCountdownSeconds = 3;
  /// A race nobody has finished this long after its start ends: the stage-two start goes out (with
  /// no qualifier, everyone's match is over), so a match always ends.
  static constexpr float kStageOneLimitSeconds = 300;
  /// A stage two that began with one player: how long after its start that player has won.
  static constexpr float kLoneQualifierWaitSeconds = 5;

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

  /// Server action 3: the master's waiting-room clock; ignored once that stage's start was seen.
  static void HandleTimerMirror(const RpcDataPlayerUpdateAction& action);
  /// The master sends the start of a stage (before the broadcast goes out).
  static void OnStartSent(int32_t stage);
  /// This client became the room's master: its next stage-one rank follows every rank it knows.
  static void OnBecameMaster();
  /// Stage one starts on this client (the end of its countdown), at real time `now`.
  static void OnStageOneStarted(float now);
  /// A late joiner's start time from the master's answer (kept through its own countdown).
  static void TakeMasterStartTime(float started_time);
  /// Whether a newcomer is told the match runs, and the race's age it is told.
  static bool MatchStartedForNewcomers();
  static bool StageRunning(int32_t stage);
  static bool StageStartSeen(int32_t stage);
  /// A rank a server action may carry: 1 .. the room capacity.
  static bool ValidRank(int32_t rank);

  /// The master's decisions of one frame (the per-frame step after its connection test).
  static void MasterStep(float frame_time);
  /// Back to the values at class initialisation (statics reset).
  static void ResetStatics();
};
