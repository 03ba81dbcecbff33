#include "engine/ui/draw_list.h"

namespace zp::ui {

void UiDrawList::AddQuad(const std::shared_ptr<Texture>& texture, const Vector2 p[4],
                         const Vector2 uv[4], Color c) {
  if (c.a <= 0.0f) return;
  if (batches.empty() || batches.back().texture != texture) batches.push_back({texture, {}});
  auto& v = batches.back().vertices;
  for (int i : {0, 1, 2, 0, 2, 3})
    v.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, c.r, c.g, c.b, c.a});
}

int UiDrawList::QuadCount() const {
  size_t n = 0;
  for (auto& b : batches) n += b.vertices.size() / 6;
  return static_cast<int>(n);
}

}  // namespace zp::ui
