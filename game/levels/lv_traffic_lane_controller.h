#pragma once
// The road: lanes from a start node to an end node, at most one car on each. The master's lane-car
// actions put cars on lanes; each frame the cars move along and leave at their lane's far end.
// Cars are pooled per template name below the persistent root and never destroyed.
#include <map>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "game/levels/lv_figures.h"
#include "game/network/room_messages.h"
#include "game/ragdoll/zp_component.h"

class LVCarController : public ZPComponent {
 public:
  /// The "Cars" child of the persistent root; empty until the first car is cloned.
  static zp::Ref<zp::SceneObject> _cars_container;
  /// Every car ever cloned, per template name, in creation order.
  static std::map<std::string, std::vector<zp::Ref<LVCarController>>> _cached_instances;

  /// Wheel nodes, spun about their own x axis every frame (template).
  std::vector<zp::Node*> Wheels;
  /// Direction of the current trip: false from the lane start to its end, true the other way.
  bool IsInverted = false;
  /// Speed of the current trip, units/s.
  float MoveSpeed = 0;
  /// Wheel spin, degrees per second.
  static constexpr float kWheelDegreesPerSecond = 380;
  /// Push on a figure's Root when a contact begins, once per figure per pass: Forward x 400 +
  /// up x 20 (N s).
  static constexpr float kPushForward = 400, kPushUp = 20;

  /// An active car of template `name`: the first inactive pooled one, else a new clone. None for
  /// a name no car template has (which leaves no trace in the pool).
  static LVCarController* SpawnInstance(const std::string& name);
  /// Deactivates every pooled car (the pool keeps them).
  static void CleanAllInstances();
  /// Number of cars cloned for `name` so far.
  static size_t PoolSize(const std::string& name);

  void OnFrame() override;
  void OnContactBegin(const zp::Contact& contact) override;

 private:
  lv::PushGate _pushed;
};

class LVTrafficLaneController : public ZPComponent {
 public:
  /// The controller created last; empty once its object is gone.
  static zp::Ref<LVTrafficLaneController> Instance;
  /// Lane start points; the index is the lane number (authored).
  std::vector<zp::Node*> LanesStart;
  /// Lane end points, same length and order (authored).
  std::vector<zp::Node*> LanesEnd;
  /// Car speeds the schedule draws from, units/s; actions outside are dropped.
  static constexpr float kMinSpeed = 24, kMaxSpeed = 38;

  void OnCreate() override;
  void OnFrame() override;
  /// Puts a car on a lane from a lane-car action: lane `int_property`, from the lane end when
  /// `bool_property`, template `string_property`, speed `float_property`. Dropped when the lane
  /// is out of range or taken, or the speed is outside 24..38 or not finite.
  void HandleCreateTrafficEvent(const RpcDataPlayerUpdateAction& data);
  /// The car now on lane i, or null.
  LVCarController* LaneCar(int i) const;
  /// Whether a figure at `from` setting off `delay` s from now, walking at `speed` toward +z,
  /// crosses the lanes up to z1 without meeting a car that is on the road now (what a careful
  /// walker judges from what it sees).
  bool RoadClear(zp::Vector3 from, float z1, float speed, float delay) const;

 private:
  std::vector<zp::Ref<LVCarController>> _lane_cars;
};
