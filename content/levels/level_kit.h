#pragma once
// Building blocks of the levels: solid shapes with a collider and a look. Looks share one unit
// mesh per shape and one material, each renderer scaled and tinted, so a whole level draws in a
// handful of instanced batches.
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"

namespace content::kit {

/// The level palette.
namespace colors {
inline const zp::Color kRed{1.0f, 0.30f, 0.30f, 1}, kYellow{1.0f, 0.82f, 0.25f, 1},
    kBlue{0.24f, 0.55f, 1.0f, 1}, kPink{1.0f, 0.44f, 0.71f, 1}, kGreen{0.24f, 0.86f, 0.52f, 1},
    kPurple{0.61f, 0.36f, 1.0f, 1}, kOrange{1.0f, 0.58f, 0.22f, 1}, kWhite{1, 1, 1, 1},
    kRoad{0.42f, 0.48f, 0.64f, 1}, kFloor{1.0f, 0.84f, 0.58f, 1}, kFloor2{0.98f, 0.72f, 0.50f, 1},
    kGrass{0.52f, 0.86f, 0.45f, 1}, kDark{0.22f, 0.24f, 0.32f, 1};
}

/// The shared white lit material the tints colour.
zp::MaterialPtr SharedMaterial();

/// Adds a look of the unit box scaled to `size` at `offset` in the object's space.
zp::MeshRenderer* BoxLook(zp::SceneObject* o, zp::Vector3 size, zp::Color color,
                          zp::Vector3 offset = zp::Vector3::Zero());
/// A cylinder look along the object's y (or rotated by `rotation`).
zp::MeshRenderer* CylinderLook(zp::SceneObject* o, float radius, float height, zp::Color color,
                               zp::Vector3 offset = zp::Vector3::Zero(),
                               zp::Quaternion rotation = zp::Quaternion::Identity());
zp::MeshRenderer* SphereLook(zp::SceneObject* o, float radius, zp::Color color,
                             zp::Vector3 offset = zp::Vector3::Zero());

/// A static box on the ground layer, centred at `center` (parent's space), with its look.
zp::SceneObject* Block(const std::string& name, zp::Node* parent, zp::Vector3 center,
                       zp::Vector3 size, zp::Color color, int layer = -1);
/// A slab whose top face is at height `top`, spanning x0..x1 and z0..z1, `thickness` deep.
zp::SceneObject* Slab(const std::string& name, zp::Node* parent, float x0, float x1, float z0,
                      float z1, float top, float thickness, zp::Color color);
/// A look-only box (no collider): markings, stripes, decoration.
zp::SceneObject* Decal(const std::string& name, zp::Node* parent, zp::Vector3 center,
                       zp::Vector3 size, zp::Color color);
/// An empty marker node at `at` (parent's space).
zp::Node* Marker(const std::string& name, zp::Node* parent, zp::Vector3 at);
/// Points of a cylinder of `segments` sides along y, centred at the origin (convex colliders).
std::vector<zp::Vector3> CylinderPoints(float radius, float height, int segments = 16);

}  // namespace content::kit
