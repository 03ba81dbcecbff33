/*
 * Builds the simple coloured shapes the levels are made of. The look functions add a renderer to
 * an object, scaling a unit mesh and tinting one shared material, and add no collision. Block
 * combines a box look with a matching collider, and Slab turns floor edges and a top height into a
 * Block. Decal is a look without collider or shadow, and Marker is a bare named node that other
 * code finds by its path.
 */
#include "content/levels/level_kit.h"
#include "game/services/zp_layers.h"

#include <cmath>

#include "engine/core/layers.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh.h"
#include "game/services/zp_layers.h"

namespace content::kit {

using zp::Vector3;

// Made on first use and shared by all looks, so a change to it shows on every one; colours belong
// in the tint.
zp::MaterialPtr SharedMaterial() {
  static zp::MaterialPtr m;
  if (!m) m = std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color::White());
  return m;
}

zp::MeshRenderer* BoxLook(zp::SceneObject* o, Vector3 size, zp::Color color, Vector3 offset) {
  auto* r = o->AddComponent<zp::MeshRenderer>(zp::meshes::Box(Vector3::One()), SharedMaterial());
  r->mesh_scale = size;
  r->mesh_offset = offset;
  r->SetTint(color);
  return r;
}

zp::MeshRenderer* CylinderLook(zp::SceneObject* o, float radius, float height, zp::Color color,
                               Vector3 offset, zp::Quaternion rotation) {
  auto* r =
      o->AddComponent<zp::MeshRenderer>(zp::meshes::Cylinder(0.5f, 1.0f, 16), SharedMaterial());
  // The mesh has radius 0.5 and height 1, so the scale is the diameter across and the plain height
  // along y.
  r->mesh_scale = {2 * radius, height, 2 * radius};
  r->mesh_offset = offset;
  r->mesh_rotation = rotation;
  r->SetTint(color);
  return r;
}

zp::MeshRenderer* SphereLook(zp::SceneObject* o, float radius, zp::Color color, Vector3 offset) {
  auto* r = o->AddComponent<zp::MeshRenderer>(zp::meshes::Sphere(0.5f, 14, 8), SharedMaterial());
  r->mesh_scale = Vector3::One() * (2 * radius);
  r->mesh_offset = offset;
  r->SetTint(color);
  return r;
}

zp::SceneObject* Block(const std::string& name, zp::Node* parent, Vector3 center, Vector3 size,
                       zp::Color color, int layer) {
  zp::SceneObject* o = zp::SceneObject::Create(name, parent);
  // A negative layer stands for the ground layer.
  o->SetLayer(layer < 0 ? ZPLayers::GROUND : layer);
  o->GetNode()->SetLocalPosition(center);
  auto* box = o->AddComponent<zp::BoxCollider>();
  box->SetSize(size);
  box->SetFriction(0.8f);
  BoxLook(o, size, color);
  return o;
}

zp::SceneObject* Slab(const std::string& name, zp::Node* parent, float x0, float x1, float z0,
                      float z1, float top, float thickness, zp::Color color) {
  // Callers give the top, not the centre: top 0 and thickness 10 put the centre at y = -5.
  return Block(name, parent, {(x0 + x1) / 2, top - thickness / 2, (z0 + z1) / 2},
               {std::fabs(x1 - x0), thickness, std::fabs(z1 - z0)}, color);
}

zp::SceneObject* Decal(const std::string& name, zp::Node* parent, Vector3 center, Vector3 size,
                       zp::Color color) {
  zp::SceneObject* o = zp::SceneObject::Create(name, parent);
  o->GetNode()->SetLocalPosition(center);
  auto* r = BoxLook(o, size, color);
  r->cast_shadows = false;
  return o;
}

zp::Node* Marker(const std::string& name, zp::Node* parent, Vector3 at) {
  zp::SceneObject* o = zp::SceneObject::Create(name, parent);
  o->GetNode()->SetLocalPosition(at);
  return o->GetNode();
}

// Returns two points per segment, centred on the origin, for a convex hull: 20 segments give 40
// points.
std::vector<Vector3> CylinderPoints(float radius, float height, int segments) {
  std::vector<Vector3> pts;
  for (int i = 0; i < segments; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(segments);
    for (float y : {-height / 2, height / 2})
      pts.push_back({radius * std::cos(a), y, radius * std::sin(a)});
  }
  return pts;
}

}  // namespace content::kit
