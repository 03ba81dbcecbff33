/*
 * Drives pooled cars along the lanes, with one slot per lane. HandleCreateTrafficEvent checks an
 * action, takes a car from SpawnInstance and stores it in the lane's slot with its direction and
 * speed. OnFrame moves it in a straight line and, once it reaches the far end, switches it off and
 * empties the slot; an inactive car is free for reuse under its template name. OnCreate sizes the
 * slots, so events that come before it are dropped.
 */
#include "game/levels/lv_traffic_lane_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/core/asset.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/levels/level_hooks.h"
#include "game/levels/lv_far_props.h"
#include "game/levels/lv_figures.h"
#include "game/ragdoll/zp_controller.h"
#include "game/ragdoll/zp_helper.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_resources.h"

using zp::Vector3;

zp::Ref<zp::SceneObject> LVCarController::_cars_container;
std::map<std::string, std::vector<zp::Ref<LVCarController>>> LVCarController::_cached_instances;
zp::Ref<LVTrafficLaneController> LVTrafficLaneController::Instance;

ZP_ON_STATICS_RESET(LVTrafficLaneController) {
  LVCarController::_cars_container.Reset();
  LVCarController::_cached_instances.clear();
  LVTrafficLaneController::Instance.Reset();
}

LVCarController* LVCarController::SpawnInstance(const std::string& name) {
  LVCarController* car = nullptr;
  if (auto it = _cached_instances.find(name); it != _cached_instances.end())
    for (const auto& ref : it->second)
      if (LVCarController* c = ref.Get(); c && !c->Active()) {
        car = c;
        break;
      }
  if (!car) {
    // An unknown name adds nothing: a peer naming templates this build lacks cannot grow the
    // pool's map.
    const std::optional<zp::TemplateAsset> t = ZPResources::GetCarTemplate(name);
    if (!t) return nullptr;
    if (!_cars_container) {
      ZPPersistent* root = ZPPersistent::Instance.Get();
      if (!root) return nullptr;
      _cars_container = ZPHelper::CreateChild(root->GetNode(), "Cars")->GetSceneObject();
    }
    zp::SceneObject* clone = t->Clone(_cars_container->GetNode());
    if (!clone) return nullptr;
    car = clone->GetComponent<LVCarController>();
    if (!car) {
      zp::Destroy(clone);
      return nullptr;
    }
    car->InitBaseComponent();
    ZPHelper::Normalize(clone->GetNode());
    _cached_instances[name].push_back(car);
  }
  // Place, heading and speed are not reset here; a reused car keeps its last ones until the caller
  // sets them.
  car->SetActive(true);
  return car;
}

// Lane slots still refer to these cars afterwards; the controller's OnFrame empties them.
void LVCarController::CleanAllInstances() {
  for (auto& [name, list] : _cached_instances)
    for (const auto& ref : list)
      if (LVCarController* c = ref.Get()) c->SetActive(false);
}

size_t LVCarController::PoolSize(const std::string& name) {
  auto it = _cached_instances.find(name);
  return it == _cached_instances.end() ? 0 : it->second.size();
}

// The wheels turn at a fixed rate, whatever the car's MoveSpeed.
void LVCarController::OnFrame() {
  const float deg = kWheelDegreesPerSecond * zp::Time::DeltaTime();
  for (zp::Node* w : Wheels)
    if (w) w->SetLocalRotation(w->LocalRotation() * zp::Quaternion::Euler(deg, 0, 0));
}

void LVCarController::OnContactBegin(const zp::Contact& contact) {
  if (ZPController* figure = lv::FigureOf(contact);
      figure && _pushed.Allow(figure, zp::Time::GameTime())) {
    figure->Root().AddForce(Forward() * kPushForward + Vector3::Up() * kPushUp);
    LevelHooks::FigureStruck(figure, contact.point);
  }
}

void LVTrafficLaneController::OnCreate() {
  InitBaseComponent();
  Instance = this;
  _lane_cars.assign(LanesStart.size(), nullptr);
  LevelHooks::SetupStageOneLanes(LanesStart, LanesEnd);
}

LVCarController* LVTrafficLaneController::LaneCar(int i) const {
  if (i < 0 || i >= static_cast<int>(_lane_cars.size())) return nullptr;
  return _lane_cars[static_cast<size_t>(i)].Get();
}

// Predicts whether a walker going straight along z from `from` would meet a car. `speed` is a
// divisor and must be positive. With from.z 0, a lane at z 8, speed 4 and delay 0.5, the walker
// arrives at 2.5 s; a car less than 5.5 units from from.x at a sampled time blocks the road.
bool LVTrafficLaneController::RoadClear(zp::Vector3 from, float z1, float speed,
                                        float delay) const {
  for (size_t i = 0; i < LanesStart.size(); ++i) {
    LVCarController* car = LaneCar(static_cast<int>(i));
    if (!car) continue;
    const float lane_z = LanesStart[i]->Position().z;
    if (lane_z < from.z - 1 || lane_z > z1) continue;
    const float t = delay + (lane_z - from.z) / speed;
    // The samples span 0.7 s either side of the arrival, and times before now are clamped to 0. A
    // car at 10 units/s moves 3.5 units between samples, well inside the 11-unit window.
    for (float dt : {-0.7f, -0.35f, 0.0f, 0.35f, 0.7f}) {
      const float tt = std::max(0.0f, t + dt);
      const float x = car->Position().x + car->Forward().x * car->MoveSpeed * tt;
      if (std::fabs(x - from.x) < 5.5f) return false;
    }
  }
  return true;
}

void LVTrafficLaneController::HandleCreateTrafficEvent(const RpcDataPlayerUpdateAction& data) {
  const int i = data.int_property;
  // The two lists may differ in length, and a lane needs both of its ends.
  const int lanes = static_cast<int>(std::min(LanesStart.size(), LanesEnd.size()));
  if (i < 0 || i >= lanes || i >= static_cast<int>(_lane_cars.size())) return;
  LVCarController* existing = _lane_cars[static_cast<size_t>(i)].Get();
  if (existing && existing->Active()) return;
  const float speed = data.float_property;
  // NaN would slip through both comparisons, so it needs its own test.
  if (!std::isfinite(speed) || speed < kMinSpeed || speed > kMaxSpeed) return;
  zp::Node* start = LanesStart[static_cast<size_t>(i)];
  zp::Node* end = LanesEnd[static_cast<size_t>(i)];
  if (!start || !end) return;
  // A client that leaves far obstacles unsimulated starts no car its figure cannot reach
  // before the car has left the lane.
  const float lane_z = start->Position().z;
  const float trip = (end->Position() - start->Position()).Magnitude() / speed;
  if (LVFarProps::Far(lane_z, lane_z,
                      LVFarProps::kWakeDistance + LVFarProps::kFigureTopSpeed * trip))
    return;
  LVCarController* car = LVCarController::SpawnInstance(data.string_property.value_or(""));
  if (!car) return;
  _lane_cars[static_cast<size_t>(i)] = car;
  const Vector3 s = start->Position(), e = end->Position();
  Vector3 dir = data.bool_property ? s - e : e - s;
  dir.y = 0;
  car->SetPosition(data.bool_property ? e : s);
  // Ends that coincide horizontally give no direction, so the car then keeps the heading it had.
  if (dir.SqrMagnitude() > 1e-12f) car->SetForward(dir.Normalized());
  car->IsInverted = data.bool_property;
  car->MoveSpeed = speed;
}

void LVTrafficLaneController::OnFrame() {
  const float dt = zp::Time::DeltaTime();
  for (size_t i = 0; i < _lane_cars.size() && i < LanesStart.size() && i < LanesEnd.size(); ++i) {
    LVCarController* car = _lane_cars[i].Get();
    if (!car) continue;
    if (!car->Active()) {  // the pool was cleaned under it
      // An emptied slot keeps this lane from driving the car once the pool hands it to another
      // lane.
      _lane_cars[i].Reset();
      continue;
    }
    const Vector3 target = (car->IsInverted ? LanesStart[i] : LanesEnd[i])->Position();
    Vector3 before = target - car->Position();
    before.y = 0;
    car->SetPosition(car->Position() + car->Forward() * car->MoveSpeed * dt);
    Vector3 after = target - car->Position();
    after.y = 0;
    // The target is reached or passed once the two vectors no longer point the same way: 0.2 units
    // short with a step of 0.5 gives 0.2 and -0.3, a negative product. A plain distance threshold
    // could be jumped over in a long frame.
    if (Vector3::Dot(before, after) <= 0) {
      car->SetActive(false);
      _lane_cars[i].Reset();
    }
  }
}
