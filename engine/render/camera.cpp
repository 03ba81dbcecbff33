/*
 * Cameras enter a shared list on construction and leave it on destruction, and Main() scans that
 * list on each call. The matrices are computed afresh from the node and the public fields, so
 * changes take effect at once.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

namespace zp {
namespace {
std::vector<Camera*>& Cameras() {
  static std::vector<Camera*> all;
  return all;
}
}  // namespace

Camera::Camera() {
  Cameras().push_back(this);
}
Camera::~Camera() {
  auto& all = Cameras();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Matrix4 Camera::ViewMatrix() const {
  const Node* n = GetNode();
  if (!n) return Matrix4::View(Vector3::Zero(), Quaternion::Identity());
  return Matrix4::View(n->Position(), n->Rotation());
}

Matrix4 Camera::ProjectionMatrix(float aspect) const {
  return Matrix4::Perspective(field_of_view, aspect > 0 ? aspect : 1, near_clip, far_clip);
}

Vector3 Camera::WorldToViewportPoint(Vector3 world, float aspect) const {
  Vector3 eye = ViewMatrix().MultiplyPoint(world);
  float w;
  Vector3 clip = ProjectionMatrix(aspect).MultiplyPoint(eye, w);
  // A point level with the camera has w near 0; the tiny divisor avoids dividing by zero.
  if (std::fabs(w) < 1e-9f) w = 1e-9f;
  // Maps clip range [-1, 1] to [0, 1]: 0.5 becomes 0.75. Eye space looks along -z, hence the sign
  // flip for the distance.
  return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, -eye.z};
}

Camera* Camera::Main() {
  Camera* best = nullptr;
  for (Camera* c : Cameras())
    if (c->IsActiveAndEnabled() && (!best || c->depth > best->depth)) best = c;
  return best;
}

const std::vector<Camera*>& Camera::All() {
  return Cameras();
}

}  // namespace zp
