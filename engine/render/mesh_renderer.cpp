/*
 * Keeps a registry of living renderers, joined on construction and left on destruction, and
 * replaces a null material with a default one.
 */
#include "engine/render/mesh_renderer.h"

#include <algorithm>

namespace zp {
namespace {
std::vector<MeshRenderer*>& Registry() {
  static std::vector<MeshRenderer*> all;
  return all;
}
}  // namespace

MeshRenderer::MeshRenderer() : material_(std::make_shared<Material>()) {
  Registry().push_back(this);
}

MeshRenderer::MeshRenderer(MeshPtr mesh, MaterialPtr material)
    : mesh_(std::move(mesh)),
      material_(material ? std::move(material) : std::make_shared<Material>()) {
  Registry().push_back(this);
}

MeshRenderer::~MeshRenderer() {
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void MeshRenderer::SetSharedMaterial(MaterialPtr material) {
  material_ = material ? std::move(material) : std::make_shared<Material>();
  // Makes the next GetMaterial() copy again, so the newly shared material is not edited through
  // it.
  own_material_ = false;
}

Material* MeshRenderer::GetMaterial() {
  if (!own_material_) {
    // The copy has its own id, so this renderer no longer batches with the others. The renderer
    // owns it; SetSharedMaterial() may free it.
    material_ = std::make_shared<Material>(*material_);
    own_material_ = true;
  }
  return material_.get();
}

bool MeshRenderer::Visible() const {
  return mesh_ && !mesh_->indices.empty() && Enabled() && GetSceneObject() &&
         GetSceneObject()->ActiveInHierarchy() && !GetSceneObject()->IsDestroying();
}

// This is the live list: creating or destroying a renderer while looping over it invalidates the
// iterators.
const std::vector<MeshRenderer*>& MeshRenderer::All() {
  return Registry();
}

}  // namespace zp
