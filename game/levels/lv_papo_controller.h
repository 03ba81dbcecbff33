#pragma once
// The ball slope: the master's rolling-ball actions drop balls at the top of the slope, the
// physics rolls them down, and they return to their pool once past the bottom, after a time limit
// or when they come to rest. Balls are pooled per template name below the persistent root.
#include <map>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "game/levels/lv_figures.h"
#include "game/network/room_messages.h"
#include "game/ragdoll/zp_component.h"

class LVRollingBallController : public ZPComponent {
 public:
  /// The "Balls" child of the persistent root; empty until the first ball is cloned.
  static zp::Ref<zp::SceneObject> _balls_container;
  /// Every ball ever cloned, per template name, in creation order.
  static std::map<std::string, std::vector<zp::Ref<LVRollingBallController>>> _cached_instances;
  /// Push on a figure's Root when a contact begins, once per figure per pass: world back x 500.
  static constexpr float kPush = 500;

  /// An active ball of template `name`, at rest with identity rotation: the first inactive pooled
  /// one, else a new clone. None for a name no ball template has (the pool is left as it was).
  static LVRollingBallController* SpawnInstance(const std::string& name);
  /// Deactivates every pooled ball (the pool keeps them).
  static void CleanAllInstances();
  static size_t PoolSize(const std::string& name);

  void OnContactBegin(const zp::Contact& contact) override;

  /// Game time at which the ball was placed, s.
  float SpawnedAt = 0;
  /// Game time since which the ball has been slower than the rest speed, s; negative: moving.
  float RestingSince = -1;

 private:
  lv::PushGate _pushed;
};

class LVPapoController : public ZPComponent {
 public:
  /// The controller created last; empty once its object is gone.
  static zp::Ref<LVPapoController> Instance;
  /// Where balls appear, at the top of the slope (authored).
  zp::Node* BallSpawnPosition = nullptr;
  /// Balls at or below its height, or at or behind its z, are done (authored).
  zp::Node* BallFinishPosition = nullptr;
  /// Largest sideways offset of a spawn, units: the half width of the slope's lane (authored).
  float MaxOffset = 3;
  /// A ball still rolling after this long is taken back, s (authored).
  float BallLifetime = 15;
  /// Slower than this counts as resting, units/s; resting this long takes it back, s (authored).
  float RestSpeed = 0.3f, RestSeconds = 2;
  /// Most balls rolling at once; further spawns are dropped (authored).
  int MaxActiveBalls = 10;

  void OnCreate() override;
  void OnFrame() override;
  /// Drops a ball of template `string_property` at the spawn point moved `float_property` units
  /// along world x. Dropped when the offset is beyond MaxOffset or not finite, or at the cap.
  void HandleCreateRollingBallEvent(const RpcDataPlayerUpdateAction& data);
  /// The balls rolling now, in spawn order.
  std::vector<LVRollingBallController*> ActiveBalls() const;

 private:
  std::vector<zp::Ref<LVRollingBallController>> _actived_balls;
};
