#pragma once
// Triangle meshes held on the CPU. The renderer uploads a mesh the first time it draws it and
// keeps the upload until the mesh is gone, so meshes work with no GL context at all (headless).
// Renderers that share one Mesh and one Material are drawn together with instancing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace zp {

struct Vertex {
  Vector3 position;
  Vector3 normal;
  Vector2 uv;
};

/// Axis-aligned box in a mesh's own space (metres).
struct Bounds {
  Vector3 min, max;
  Vector3 Center() const { return (min + max) * 0.5f; }
  Vector3 Size() const { return max - min; }
};

class Mesh {
 public:
  Mesh();
  Mesh(std::string name, std::vector<Vertex> vertices, std::vector<uint32_t> indices);

  std::string name;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // triangles; Cross(b - a, c - a) points outward

  /// A process-unique number; changes when MarkChanged() is called so uploads are redone.
  uint64_t Version() const { return version_; }
  uint64_t Id() const { return id_; }
  /// Call after editing vertices or indices.
  void MarkChanged();
  /// Bounds of the vertices (all zero when empty); kept until the next MarkChanged().
  Bounds GetBounds() const;
  int TriangleCount() const { return static_cast<int>(indices.size() / 3); }
  /// Replaces the normals by area-weighted face normals (shared vertices are smoothed).
  void RecalculateNormals();
  /// A coarser copy of the same shape drawn in the shadow pass instead of this mesh (null: this
  /// mesh itself). The procedural round shapes come with one.
  std::shared_ptr<Mesh> shadow_mesh;

 private:
  uint64_t id_;
  uint64_t version_;
  mutable Bounds bounds_;
  mutable uint64_t bounds_version_ = 0;
};

using MeshPtr = std::shared_ptr<Mesh>;

/// Procedural makers. Each returns a shared mesh cached by its parameters, so renderers that use
/// the same shape share one mesh and batch together. Sizes are in metres; the shapes are centred
/// on the origin, long axes along +y.
namespace meshes {
/// A box of the given edge lengths.
MeshPtr Box(Vector3 size = Vector3::One());
/// The default tessellations are what a figure part needs from the follow camera on a phone (about
/// 170 triangles a sphere, 140 a capsule); the round shapes carry a coarser shadow_mesh.
/// A sphere of `radius` with `segments` around and `rings` from pole to pole.
MeshPtr Sphere(float radius = 0.5f, int segments = 12, int rings = 8);
/// A capsule along y: total height (caps included) and radius, as a capsule collider.
MeshPtr Capsule(float radius = 0.5f, float height = 2.0f, int segments = 12, int cap_rings = 3);
/// A closed cylinder along y of total height and radius.
MeshPtr Cylinder(float radius = 0.5f, float height = 2.0f, int segments = 12);
/// A hexagonal prism along y with corners on +-x; radius is centre to corner (metres).
MeshPtr HexPrism(float radius = 1.0f, float height = 0.5f);
/// A flat square in the xz plane facing +y, of edge `size`.
MeshPtr Plane(float size = 10.0f);
/// Drops the cache (tests; meshes still in use stay alive).
void ClearCache();
}  // namespace meshes

}  // namespace zp
