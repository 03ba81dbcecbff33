#pragma once
// A plain stage for trying the room out before the race and hex stages exist: on a floor, the
// local player is spawned at a random point and announced to the room, and each frame while
// connected the reports flow (the local report, then the master's broadcast). It also writes the
// figures' positions to the events file four times a second, so runs of several processes can
// be compared.
#include <functional>

#include "engine/core/handle.h"
#include "engine/core/object.h"

class TestStageScene : public zp::Component {
 public:
  static zp::Ref<TestStageScene> Instance;
  /// Runs each frame after the reports (tools and tests hook in here); skipped while empty.
  static std::function<void()> OnFrameHook;

  zp::Vector3 SpawnCentre{0, 2, 0};  ///< figures appear around this point
  float SpawnHalfWidth = 6;          ///< ... within this many units along x
  float PositionsInterval = 0.25f;   ///< real seconds between two "positions" events

  void OnCreate() override;
  /// Spawns and announces the local player (stage 1).
  void OnSceneStart() override;
  void OnFrame() override;

 private:
  double _next_positions = 0;
};
