#pragma once
// Obstacles far along the course from the figure a client plays leave its physics world, for a
// client that sees nothing but its own figure (a headless bot; LevelHooks::LeanWatch says where
// that figure is). Nothing far away can touch the figure, and each obstacle comes back where it
// would have been: pendulums and pushers follow the race clock, the turning tables keep turning
// their nodes while out of the world. Cars and balls are not started far from where they run
// (LVTrafficLaneController, LVPapoController: see Far below).
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "game/ragdoll/zp_component.h"

class LVZhongBaiController;

class LVFarProps : public ZPComponent {
 public:
  /// An obstacle joins the world once the watched figure is within this distance along z of
  /// its extent, and leaves it beyond the second (units).
  static constexpr float kWakeDistance = 30, kSleepDistance = 40;
  /// A figure covers at most this much of the course per second, units/s (walking 6-8; a car's
  /// throw carries it further for a moment).
  static constexpr float kFigureTopSpeed = 10;

  /// True when a watched figure exists and stands further than `margin` along z outside
  /// [z0, z1]; false on a client that simulates everything.
  static bool Far(float z0, float z1, float margin);

  void OnSceneStart() override;
  void OnFrame() override;

  /// Obstacles out of the world now, and all that can leave it.
  int Asleep() const;
  int Count() const { return static_cast<int>(_props.size()); }

 private:
  struct Prop {
    zp::Ref<zp::SceneObject> object;         // carries the body; inactive while asleep
    zp::Ref<LVZhongBaiController> pendulum;  // posed from the race clock as it wakes
    float z0 = 0, z1 = 0;
    bool asleep = false;
  };
  void Collect();
  std::vector<Prop> _props;
  bool _collected = false;
};
