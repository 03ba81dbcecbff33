#pragma once
// The frame of the two game scenes on this client: prepares the screens, camera and music, spawns
// or places the local player, keeps the player reports flowing while the scene is loaded, runs the
// three-second countdown when the stage start arrives and then opens the start gate and marks the
// stage as started for the stage logic. GameScene adds stage one (the start line, respawning at
// checkpoints after a fall, the progress bar, the finish), GameHexFallScene stage two (the player
// above the hex floors, the death plane). A connection lost without the player asking for it
// shows a popup that leads back to "Lobby".
#include <cstdint>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "game/levels/lv_stuck_watch.h"

class LVStartLine;
class LocalPlayer;
class LVHexFallMap;

class GameSceneBase : public zp::Component {
 public:
  // Authored.
  zp::SceneObject* StartLineObstacle = nullptr;  ///< the gate held shut until the stage starts
  zp::Node* MainCameraNode = nullptr;

  /// The loaded game scene of either kind; empty once its object is gone.
  static zp::Ref<GameSceneBase> Current;

  /// Hides every screen but the fade, camera on, "MatchLoop", gate shown.
  void DoBeforeStart();
  /// Creates the local player at `position` with a random model and colour and announces it.
  void SpawnLocalPlayer(zp::Vector3 position);
  /// Error popup whose button and close both fade to "Lobby".
  void OnDisconnected();
  /// The stage start reached this client: the countdown, then OnGameStart. A start that arrives
  /// while this scene counts down or its stage already runs is ignored.
  void CountingDownAndStartGame();
  zp::Routine DoCountingDownAndStartGame();
  /// The stage starts on this client: the gate goes away.
  virtual void OnGameStart();
  /// The stage this scene frames (1 or 2).
  virtual int32_t StageNumber() const = 0;
  /// A position no level has: not a number, or beyond what peers accept in a report.
  static bool Astray(zp::Vector3 at);
  /// Countdown begun (it may be over).
  bool CountdownBegun() const { return _countdown_begun; }

  void OnCreate() override;
  void OnFrame() override;
  void OnDestroyed() override;

 protected:
  /// One frame of the report pump; false once the client is no longer connected.
  static bool PumpReports();
  /// Every part of the local player's figure at rest.
  static void StopFigure(LocalPlayer* p);
  bool _countdown_begun = false;
};

class GameScene : public GameSceneBase {
 public:
  static zp::Ref<GameScene> Instance;
  /// Tools and tests: spawn at this checkpoint instead of the start line (-1: the start line).
  static int StartCheckpoint;
  // Authored.
  LVStartLine* StartLine = nullptr;
  zp::Node* DeadPosition = nullptr;
  /// Checkpoints in increasing z.
  std::vector<zp::Node*> RespawnPositions;
  zp::Node* FinishPosition = nullptr;
  /// Height of the stage-two death plane, which a master still in this scene ranks by.
  float StageTwoDeadHeight = -6;

  void OnCreate() override;
  void OnSceneStart() override;
  void OnGameStart() override;
  void OnDestroyed() override;
  int32_t StageNumber() const override { return 1; }

  /// Where a player who fell at `fallen` goes: the last checkpoint at or behind its z, else
  /// `start_point` (drawn by the caller from the start line on every fall).
  zp::Vector3 RespawnPoint(zp::Vector3 fallen, zp::Vector3 start_point) const;
  /// The fall check of one frame: respawns the local player when at or below DeadPosition, or
  /// when it has raced off balance for LVStuckWatch's seconds in a row (event "fell" with
  /// "put_back").
  bool CheckFall();

 private:
  zp::Routine RunStart();
  LVStuckWatch _stuck_watch;
};

class GameHexFallScene : public GameSceneBase {
 public:
  static zp::Ref<GameHexFallScene> Instance;
  /// Tools and tests: place the players above this floor (0: the lowest) instead of the top one
  /// (-1: the top one), so stage two plays on the floors from there down.
  static int StartFloor;
  // Authored.
  LVHexFallMap* HexFallMap = nullptr;
  zp::Node* DeadPosition = nullptr;

  void OnCreate() override;
  void OnSceneStart() override;
  void OnGameStart() override;
  int32_t StageNumber() const override { return 2; }

 private:
  zp::Routine RunStart();
};
