/*
 * Draws nothing; each Render() resets the stats and counts the visible mesh renderers.
 */
#include "engine/render/null_renderer.h"

#include "engine/render/mesh_renderer.h"

namespace zp {

void NullRenderer::Render() {
  stats_ = {};
  for (MeshRenderer* m : MeshRenderer::All())
    if (m->Visible()) ++stats_.instances;
}

}  // namespace zp
