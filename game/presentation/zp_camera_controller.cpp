#include "game/presentation/zp_camera_controller.h"

#include <cmath>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "game/services/zp_player_data.h"

using zp::Vector3;

void ZPCameraController::OnCreate() {
  if (!_node) InitBaseComponent();
}

zp::Node* ZPCameraController::RootNode() const {
  zp::SceneObject* o = ZPRoot.Get();
  return o && !o->IsDestroying() ? o->GetNode() : nullptr;
}

Vector3 ZPCameraController::OrbitGoal(Vector3 centre) const {
  float a = _current_x * zp::kDeg2Rad, e = -_current_y * zp::kDeg2Rad;
  return centre + Vector3(-std::cos(e) * std::sin(a), std::sin(e), -std::cos(e) * std::cos(a)) *
                      _follow_distance;
}

Vector3 ZPCameraController::SmoothStep(Vector3 current, Vector3 goal, Vector3& velocity,
                                       float smooth_time, float dt) {
  return zp::mathf::SmoothDamp(current, goal, velocity, smooth_time, dt);
}

void ZPCameraController::OnFrame() {
  if (!_node) InitBaseComponent();
  _current_x += zp::Input::GetAxis("RotateX") * _rotate_speed;
  _current_y += zp::Input::GetAxis("RotateY") * _rotate_speed;
  _current_y = zp::mathf::Clamp(_current_y, _min_angle, _max_angle);
  zp::Node* root = RootNode();
  if (!root) return;
  Vector3 centre = root->Position();
  Vector3 goal = OrbitGoal(centre);
  _node->SetPosition(
      SmoothStep(_node->Position(), goal, _velocity, kSmoothTime, zp::Time::DeltaTime()));
  LookAtAndAvoid(centre);
}

void ZPCameraController::SetPositionInstantly() {
  if (!_node) InitBaseComponent();
  zp::Node* root = RootNode();
  if (!root) return;
  Vector3 centre = root->Position();
  _node->SetPosition(OrbitGoal(centre));
  LookAtAndAvoid(centre);
}

void ZPCameraController::LookAtAndAvoid(Vector3 root) {
  Vector3 to_root = root - _node->Position();
  if (to_root.SqrMagnitude() > 1e-10f)
    _node->SetRotation(zp::Quaternion::LookRotation(to_root, Vector3::Up()));
  Vector3 dir = (_node->Position() - root).Normalized();
  if (dir.SqrMagnitude() == 0) return;  // camera on the node: no line to test
  zp::RaycastHit hit;
  if (zp::Physics::Raycast(root, dir, _follow_distance,
                           static_cast<uint32_t>(ZPPlayerData::LayerGroundMask), &hit))
    _node->SetPosition(hit.point - dir * kObstacleMargin);
}
