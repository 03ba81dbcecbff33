#include "game/presentation/zp_camera_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_player_data.h"

using zp::Vector3;

bool ZPCameraController::Fades = true;

ZP_ON_STATICS_RESET(ZPCameraController) {
  ZPCameraController::Fades = true;
}

void ZPCameraController::OnCreate() {
  if (!_node) InitBaseComponent();
}

zp::Node* ZPCameraController::RootNode() const {
  zp::SceneObject* o = ZPRoot.Get();
  return o && !o->IsDestroying() ? o->GetNode() : nullptr;
}

Vector3 ZPCameraController::OrbitGoal(Vector3 centre, float min_elevation) const {
  float a = _current_x * zp::kDeg2Rad, e = std::max(-_current_y, min_elevation) * zp::kDeg2Rad;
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
  if (!root) {
    FadeOccluders(nullptr);  // nothing followed: whatever was see-through comes back
    return;
  }
  const Vector3 at = root->Position();
  const Vector3 centre = Centre(root, at);
  if (Watching(at)) {  // out of the match: the floor it left, from above
    _node->SetPosition(SmoothStep(_node->Position(), OrbitGoal(_stood_point, kWatchElevation),
                                  _velocity, kSmoothTime * 3, zp::Time::DeltaTime()));
    LookAtAndAvoid(_stood_point, _stood_point);
    FadeOccluders(&_stood_point);
    return;
  }
  Vector3 goal = OrbitGoal(centre);
  _node->SetPosition(
      SmoothStep(_node->Position(), goal, _velocity, kSmoothTime, zp::Time::DeltaTime()));
  LookAtAndAvoid(centre, at);
  FadeOccluders(&at);
}

bool ZPCameraController::Watching(Vector3 root) const {
  return root.y < _stood_height - kWatchDepth;
}

namespace {

void AddOnce(std::vector<ZPCameraController::Occluder>& list, zp::MeshRenderer* r, bool figure,
             float opacity) {
  if (std::none_of(list.begin(), list.end(),
                   [r](const ZPCameraController::Occluder& o) { return o.renderer == r; }))
    list.push_back({r, figure, opacity});
}

// Whether `o` is `top` or lies below it.
bool Within(const zp::SceneObject* o, const zp::SceneObject* top) {
  for (const zp::Node* n = o->GetNode(); n; n = n->Parent())
    if (n->GetSceneObject() == top) return true;
  return false;
}

}  // namespace

void ZPCameraController::FindOccluders(Vector3 root, std::vector<Occluder>& now) const {
  zp::SceneObject* own_root = ZPRoot.Get();
  // The followed figure as a whole (its parts hang below the figure's controller); without one,
  // whatever hangs below the followed object.
  ZPController* own_figure = own_root->GetComponentInParent<ZPController>();
  const zp::SceneObject* own = own_figure ? own_figure->GetSceneObject() : own_root;
  const uint32_t players = static_cast<uint32_t>(ZPPlayerData::LayerPlayersMask);
  std::vector<const ZPController*> figures;
  const auto add_object = [&](zp::SceneObject* o, float opacity) {
    if (Within(o, own)) return;
    if (ZPController* figure = o->GetComponentInParent<ZPController>()) {
      // Another player's figure: all of it, once (a little fainter than an obstacle).
      if (std::find(figures.begin(), figures.end(), figure) != figures.end()) return;
      figures.push_back(figure);
      for (zp::MeshRenderer* r :
           figure->GetSceneObject()->GetComponentsInChildren<zp::MeshRenderer>())
        AddOnce(now, r, true, std::min(opacity, kFigureOpacity));
      return;
    }
    if (o->Layer() >= 0 && o->Layer() < 32 && (players & (1u << o->Layer()))) return;
    for (zp::MeshRenderer* r : o->GetComponents<zp::MeshRenderer>())
      AddOnce(now, r, false, opacity);
  };
  const Vector3 eye = _node->Position();
  // Figures right in front of the lens first (a part near the camera, whether on the lines or
  // not): they fill much of the picture, so they fade further.
  const float reach2 = kLensReach * kLensReach;
  const uint32_t ground = static_cast<uint32_t>(ZPPlayerData::LayerGroundMask);
  for (zp::MeshRenderer* r : zp::MeshRenderer::All()) {
    zp::SceneObject* o = r->GetSceneObject();
    const int layer = o->Layer();
    const uint32_t bit = layer >= 0 && layer < 32 ? 1u << layer : 0;
    if (bit & ground) continue;
    if (bit & players) {
      if ((r->GetNode()->Position() - eye).SqrMagnitude() > reach2 || !r->Visible()) continue;
      if (o->GetComponentInParent<ZPController>()) add_object(o, kLensOpacity);
      continue;
    }
    // An obstacle of a few units swinging or driving past the lens (a pendulum's block, a car):
    // see-through like one on the line. Bigger shapes (walls, the sea) stay as they are.
    const zp::MeshPtr& mesh = r->GetMesh();
    if (!mesh || !r->SharedMaterial() || r->SharedMaterial()->kind != zp::ShaderKind::kLit)
      continue;
    const zp::Node* n = r->GetNode();
    const zp::Bounds b = mesh->GetBounds();
    const Vector3 scale = Vector3::Scale(n->LossyScale(), r->mesh_scale);
    const float radius = Vector3::Scale(b.Size(), scale).Magnitude() * 0.5f;
    if (radius > kLensObstacleSize) continue;
    const Vector3 centre =
        n->Position() + n->Rotation() * (Vector3::Scale(r->mesh_offset, n->LossyScale()) +
                                         r->mesh_rotation * Vector3::Scale(b.Center(), scale));
    const float d = (centre - eye).Magnitude() - radius;
    if (d >= kLensObstacleReach || !r->Visible()) continue;
    // Only a solid one: not a picture on the floor.
    const zp::Collider* solid = o->GetComponentInParent<zp::Collider>();
    if (!solid || solid->IsTrigger()) continue;
    const int solid_layer = solid->GetSceneObject()->Layer();
    if (solid_layer >= 0 && solid_layer < 32 && ((1u << solid_layer) & ground)) continue;
    add_object(o, kOccluderOpacity);
  }
  const uint32_t mask = ~static_cast<uint32_t>(ZPPlayerData::LayerGroundMask);
  // Lines from the camera to the figure's middle, its head and its shoulders, and back: a ray
  // that starts inside a collider does not hit it, and a pusher sweeps right over the camera.
  const auto cast = [&](Vector3 from, Vector3 to) {
    const Vector3 d = to - from;
    const float distance = d.Magnitude();
    if (distance < 0.6f) return;
    for (const zp::RaycastHit& hit : zp::Physics::RaycastAll(from, d, distance - 0.5f, mask)) {
      if (!hit.object || hit.collider->IsTrigger()) continue;
      add_object(hit.object, kOccluderOpacity);
    }
  };
  const Vector3 side = _node->Right() * 0.35f;
  for (Vector3 target : {root, root + Vector3::Up() * 0.9f, root + Vector3::Up() * 0.5f + side,
                         root + Vector3::Up() * 0.5f - side}) {
    cast(eye, target);
    cast(target, eye);
  }
}

void ZPCameraController::FadeOccluders(const Vector3* root) {
  if (!Fades || (!root && _faded.empty())) return;
  std::vector<Occluder> now;
  if (root) FindOccluders(*root, now);
  const float dt = zp::Time::DeltaTime();
  for (const Occluder& o : now) {
    zp::MeshRenderer* r = o.renderer;
    auto it = std::find_if(_faded.begin(), _faded.end(),
                           [r](const Faded& f) { return f.renderer.Get() == r; });
    if (it != _faded.end()) {
      it->hold = kFadeHold;
      it->target = o.opacity;
      continue;
    }
    const float a = r->Tint().a;
    _faded.push_back({r, a, a, 1, o.opacity, kFadeHold, r->screen_door});
    // A figure is many parts: drawn as a screen door it stays in the figures' own draw calls.
    if (o.figure) r->screen_door = true;
  }
  const float step = (1 - kOccluderOpacity) * dt / kFadeSeconds;
  std::erase_if(_faded, [&](Faded& f) {
    zp::MeshRenderer* r = f.renderer.Get();
    if (!r) return true;  // gone
    zp::Color c = r->Tint();
    // Someone else gave it a new opacity meanwhile: that is its own now.
    if (std::fabs(c.a - f.written) > 1e-6f) f.alpha = c.a;
    f.hold -= dt;
    const float target = f.hold > 0 ? f.target : 1.0f;
    f.level =
        f.level > target ? std::max(target, f.level - step) : std::min(target, f.level + step);
    if (f.hold <= 0) {
      if (f.level >= 1) {
        c.a = f.alpha;  // exactly its own again
        r->SetTint(c);
        r->screen_door = f.screen_door;
        return true;
      }
    }
    c.a = f.alpha * f.level;
    f.written = c.a;
    r->SetTint(c);
    return false;
  });
}

void ZPCameraController::OnDestroyed() {
  // The figures outlive the scene's camera (they go on to the next stage): as they were, at once.
  for (Faded& f : _faded) {
    zp::MeshRenderer* r = f.renderer.Get();
    if (!r) continue;
    zp::Color c = r->Tint();
    if (std::fabs(c.a - f.written) <= 1e-6f) c.a = f.alpha;
    r->SetTint(c);
    r->screen_door = f.screen_door;
  }
  _faded.clear();
}

Vector3 ZPCameraController::Centre(const zp::Node* node, Vector3 root) {
  if (node != _stood_node) {  // another figure (or the first): no height of its own yet
    _stood_node = node;
    _stood_height = -std::numeric_limits<float>::infinity();
  }
  if (zp::Physics::Raycast(root, Vector3::Down(), kSupportReach,
                           static_cast<uint32_t>(ZPPlayerData::LayerGroundMask))) {
    _stood_height = root.y;
    _stood_point = root;
  }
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
  if (Watching(at)) {
    _node->SetPosition(OrbitGoal(_stood_point, kWatchElevation));
    LookAtAndAvoid(_stood_point, _stood_point);
    return;
  }
  _node->SetPosition(OrbitGoal(centre));
  LookAtAndAvoid(centre, at);
}

void ZPCameraController::LookAtAndAvoid(Vector3 centre, Vector3 root) {
  // The line to test runs from the orbit's centre: from a falling node it would cross the floor
  // it fell from and pull the camera under it.
  Vector3 dir = (_node->Position() - centre).Normalized();
  if (dir.SqrMagnitude() > 0) {  // camera on the centre: no line to test
    const uint32_t ground = static_cast<uint32_t>(ZPPlayerData::LayerGroundMask);
    float arm = std::numeric_limits<float>::infinity();
    zp::RaycastHit hit;
    if (zp::Physics::Raycast(centre, dir, _follow_distance, ground, &hit)) arm = hit.distance;
    // Two lines alongside the arm, kLensRadius to either side: a wall the camera would pass
    // right beside (a rail, a slope's side wall) fills the picture, so the camera comes in front
    // of it too. A wall nearer the node than that is beside the node, not the arm: a line that
    // starts inside it (a crate the figure walks past) hits it at once, and taking that hit put
    // the camera in front of the figure, turning the way it walks.
    Vector3 side = Vector3::Cross(Vector3::Up(), dir);
    if (side.SqrMagnitude() > 1e-6f) {
      side = side.Normalized() * kLensRadius;
      for (const Vector3 from : {centre + side, centre - side})
        if (zp::Physics::Raycast(from, dir, _follow_distance, ground, &hit) &&
            hit.distance > kLensRadius)
          arm = std::min(arm, hit.distance);
    }
    if (arm <= _follow_distance) _node->SetPosition(centre + dir * (arm - kObstacleMargin));
  }
  // Deep in a fall (out of the match, through the last floor) the camera looks at the play it
  // holds above rather than after the figure into the void.
  root.y = std::max(root.y, centre.y - kFallLook);
  Vector3 to_root = root - _node->Position();
  if (to_root.SqrMagnitude() > 1e-10f)
    _node->SetRotation(zp::Quaternion::LookRotation(to_root, Vector3::Up()));
}
