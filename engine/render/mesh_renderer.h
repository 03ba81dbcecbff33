#pragma once
// MeshRenderer: draws a mesh with a material at its node's world placement. It only holds data, so
// it works headless; the renderer reads every enabled renderer on an active object each frame.
#include <vector>

#include "engine/core/object.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace zp {

class MeshRenderer : public Component {
 public:
  MeshRenderer();
  MeshRenderer(MeshPtr mesh, MaterialPtr material);
  ~MeshRenderer() override;

  const MeshPtr& GetMesh() const { return mesh_; }
  void SetMesh(MeshPtr mesh) { mesh_ = std::move(mesh); }
  /// The material shared with other renderers (changing it changes them all).
  const MaterialPtr& SharedMaterial() const { return material_; }
  void SetSharedMaterial(MaterialPtr material);
  /// This renderer's own material: copied from the shared one on first use, then private.
  Material* GetMaterial();
  /// A per-renderer tint multiplied with the material colour; keeps instancing with others.
  Color Tint() const { return tint_; }
  void SetTint(Color c) { tint_ = c; }
  /// Extra placement of the mesh relative to the node (e.g. a capsule mesh sized to a collider).
  Vector3 mesh_offset = Vector3::Zero();
  Vector3 mesh_scale = Vector3::One();
  Quaternion mesh_rotation = Quaternion::Identity();
  bool cast_shadows = true;
  bool receive_shadows = true;
  /// A tint opacity below 1 is drawn as a screen door (a fine ordered pattern of dropped pixels)
  /// among the opaque shapes instead of blended: no extra draw call and no sorting, for shapes
  /// faded out of the way (figures between the camera and the player's own). Casts no shadow
  /// while below 1.
  bool screen_door = false;

  /// Drawn this frame: enabled and on an object active in the hierarchy, with a mesh.
  bool Visible() const;
  /// Every renderer that exists, in creation order (the renderer filters by Visible()).
  static const std::vector<MeshRenderer*>& All();

 private:
  MeshPtr mesh_;
  MaterialPtr material_;
  bool own_material_ = false;
  Color tint_ = Color::White();
};

}  // namespace zp
