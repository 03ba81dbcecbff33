/*
 * Collects quads into batches that can each be drawn with one texture and one clip, leaving out
 * quads that are fully transparent or outside the clip.
 */
#include "engine/ui/draw_list.h"

#include <algorithm>

namespace zp::ui {

void UiDrawList::AddQuad(const std::shared_ptr<Texture>& texture, const Vector2 p[4],
                         const Vector2 uv[4], Color c) {
  const Color colors[4] = {c, c, c, c};
  AddQuad(texture, p, uv, colors);
}

void UiDrawList::AddQuad(const std::shared_ptr<Texture>& texture, const Vector2 p[4],
                         const Vector2 uv[4], const Color colors[4]) {
  if (colors[0].a <= 0 && colors[1].a <= 0 && colors[2].a <= 0 && colors[3].a <= 0) return;
  if (clip) {
    // Quads wholly outside the clip are dropped here; the rest are cut by the GL scissor.
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < 4; ++i) {
      x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
      y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    if (x1 <= clip->x || x0 >= clip->XMax() || y1 <= clip->y || y0 >= clip->YMax()) return;
  }
  // Only the last batch is extended, never an earlier one that would also fit, because joining an
  // earlier batch would change what is painted over what.
  if (batches.empty() || batches.back().texture != texture || batches.back().clip != clip)
    batches.push_back({texture, {}, clip});
  auto& v = batches.back().vertices;
  // Two triangles share the diagonal from corner 0 to corner 2; QuadCount relies on these six
  // vertices per quad.
  for (int i : {0, 1, 2, 0, 2, 3}) {
    const Color& c = colors[i];
    v.push_back({p[i].x, p[i].y, uv[i].x, uv[i].y, c.r, c.g, c.b, c.a});
  }
}

int UiDrawList::QuadCount() const {
  size_t n = 0;
  for (auto& b : batches) n += b.vertices.size() / 6;
  return static_cast<int>(n);
}

}  // namespace zp::ui
