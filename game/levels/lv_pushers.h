#pragma once
// Pushers and pendulums: a block sliding to and fro across the course and hanging bodies
// swinging +-30 degrees, both timed from the local race start; their parts shove figures sideways.
#include "game/levels/lv_figures.h"
#include "game/ragdoll/zp_component.h"

/// Slides its Stone between local x = 0 and -_max_distance once every 2 pi / 1.8 s.
class LVTuiDaoController : public ZPComponent {
 public:
  zp::Node* Stone = nullptr;  ///< the sliding block (authored)
  float _max_distance = 16.5f;
  static constexpr float kRate = 1.8f;  ///< rad/s of the slide's sine

  void OnFrame() override;
  /// The block's local x at `seconds` after the race start.
  float StoneX(float seconds) const;
};

/// A pusher part that shoves figures toward world +x or -x on contact.
class LVTuiDaoZhuZiController : public ZPComponent {
 public:
  bool ForceRight = false;  ///< true: toward +x (authored)
  static constexpr float kPush = 400;
  /// Shoves a figure whose part touches it, once per figure per pass.
  void OnContactBegin(const zp::Contact& contact) override;

 private:
  lv::PushGate _pushed;
};

/// A pendulum: swings about its local z by 30 sin((t + index) 1.2) degrees.
class LVZhongBaiController : public ZPComponent {
 public:
  int index = 0;  ///< phase offset, s (authored)
  static constexpr float kAmplitude = 30, kRate = 1.2f, kPush = 400;

  void OnSceneStart() override;
  void OnFrame() override;
  void OnContactBegin(const zp::Contact& contact) override;
  /// Takes up the swing of the race clock now (what each frame does while the race runs).
  void Follow();
  /// The swing angle at `seconds` after the race start, degrees in [-30, 30].
  float SwingAt(float seconds) const;
  /// The signed swing angle set by the last frame, degrees (0 before the race).
  float SwingAngle() const { return _swing_angle; }

 private:
  zp::Node* _node_cached = nullptr;
  float _swing_angle = 0;
  lv::PushGate _pushed;
};

/// The start area: hands out random spawn points 6 units above it.
class LVStartLine : public ZPComponent {
 public:
  float DoorWidth = 0;
  int RegionWidth = 0;
  int RegionDepth = 0;
  float ValidRegionWidth = 0;  ///< extent along world x where players appear (authored)
  float ValidRegionDepth = 0;  ///< extent along world z (authored)
  float TileScale = 1;
  float WallScale = 1;
  static constexpr float kSpawnHeight = 6;

  void OnCreate() override { InitBaseComponent(); }
  /// The node's position plus (uniform x in +-width/2, 6, uniform z in +-depth/2), x drawn first.
  zp::Vector3 GetSpawnPosition();
};
