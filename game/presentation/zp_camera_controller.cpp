#include "game/presentation/zp_camera_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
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
  const Vector3 at = root->Position();
  const Vector3 centre = Centre(root, at);
  Vector3 goal = OrbitGoal(centre);
  _node->SetPosition(
      SmoothStep(_node->Position(), goal, _velocity, kSmoothTime, zp::Time::DeltaTime()));
  LookAtAndAvoid(centre, at);
  FadeOccluders(at);
}

void ZPCameraController::FadeOccluders(Vector3 root) {
  std::vector<zp::MeshRenderer*> now;
  const uint32_t mask =
      ~static_cast<uint32_t>(ZPPlayerData::LayerGroundMask | ZPPlayerData::LayerPlayersMask);
  const Vector3 eye = _node->Position();
  // Lines from the camera to the figure's middle and its head, and back: a ray that starts inside
  // a collider does not hit it, and a pusher sweeps right over the camera.
  const auto cast = [&](Vector3 from, Vector3 to) {
    const Vector3 d = to - from;
    const float distance = d.Magnitude();
    if (distance < 0.6f) return;
    for (const zp::RaycastHit& hit : zp::Physics::RaycastAll(from, d, distance - 0.5f, mask)) {
      if (!hit.object || hit.collider->IsTrigger()) continue;
      for (zp::MeshRenderer* r : hit.object->GetComponents<zp::MeshRenderer>())
        if (std::find(now.begin(), now.end(), r) == now.end()) now.push_back(r);
    }
  };
  for (Vector3 target : {root, root + Vector3::Up() * 0.9f}) {
    cast(eye, target);
    cast(target, eye);
  }
  // Back to their own opacity: the ones no longer in the way (or gone).
  std::erase_if(_faded, [&](Faded& f) {
    zp::MeshRenderer* r = f.renderer.Get();
    if (r && std::find(now.begin(), now.end(), r) != now.end()) return false;
    if (r) {
      zp::Color c = r->Tint();
      c.a = f.alpha;
      r->SetTint(c);
    }
    return true;
  });
  for (zp::MeshRenderer* r : now) {
    const bool faded = std::any_of(_faded.begin(), _faded.end(),
                                   [r](const Faded& f) { return f.renderer.Get() == r; });
    if (faded) continue;
    zp::Color c = r->Tint();
    _faded.push_back({r, c.a});
    c.a *= kOccluderOpacity;
    r->SetTint(c);
  }
}

Vector3 ZPCameraController::Centre(const zp::Node* node, Vector3 root) {
  if (node != _stood_node) {  // another figure (or the first): no height of its own yet
    _stood_node = node;
    _stood_height = -std::numeric_limits<float>::infinity();
  }
  if (zp::Physics::Raycast(root, Vector3::Down(), kSupportReach,
                           static_cast<uint32_t>(ZPPlayerData::LayerGroundMask)))
    _stood_height = root.y;
  Vector3 centre = root;
  centre.y = std::max(root.y, _stood_height - kFallHold);
  return centre;
}

void ZPCameraController::SetPositionInstantly() {
  if (!_node) InitBaseComponent();
  zp::Node* root = RootNode();
  if (!root) return;
  const Vector3 at = root->Position();
  const Vector3 centre = Centre(root, at);
  _node->SetPosition(OrbitGoal(centre));
  LookAtAndAvoid(centre, at);
}

void ZPCameraController::LookAtAndAvoid(Vector3 centre, Vector3 root) {
  // The line to test runs from the orbit's centre: from a falling node it would cross the floor
  // it fell from and pull the camera under it.
  Vector3 dir = (_node->Position() - centre).Normalized();
  zp::RaycastHit hit;
  if (dir.SqrMagnitude() > 0 &&  // camera on the centre: no line to test
      zp::Physics::Raycast(centre, dir, _follow_distance,
                           static_cast<uint32_t>(ZPPlayerData::LayerGroundMask), &hit))
    _node->SetPosition(hit.point - dir * kObstacleMargin);
  Vector3 to_root = root - _node->Position();
  if (to_root.SqrMagnitude() > 1e-10f)
    _node->SetRotation(zp::Quaternion::LookRotation(to_root, Vector3::Up()));
}
