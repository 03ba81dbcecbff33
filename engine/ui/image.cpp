/*
 * Turns an image's rectangle into textured quads. Draw picks one of three paths by type: nine
 * pieces for a sliced picture, a cropped quad for a filled one, otherwise a single quad that may
 * be narrowed to the picture's shape. A sliced image whose picture is not found falls through to
 * one plain quad.
 */
#include "engine/ui/image.h"

#include <algorithm>

#include "engine/ui/pictures.h"

namespace zp::ui {
namespace {

// Empty pieces are dropped here, so callers need not check for zero borders or a vanished middle.
void Emit(UiDrawList& list, const std::shared_ptr<Texture>& tex, const Affine2& m, float x0,
          float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c) {
  if (x1 <= x0 || y1 <= y0) return;
  // Layout y runs up; picture rows run down, so the top edge (y1) takes v0.
  Vector2 p[4] = {m.Apply({x0, y0}), m.Apply({x1, y0}), m.Apply({x1, y1}), m.Apply({x0, y1})};
  Vector2 uv[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
  list.AddQuad(tex, p, uv, c);
}

}  // namespace

void Image::Draw(UiDrawList& list, const Affine2& m, float alpha) {
  Rect r = GetRectTransform()->LocalRect();
  Color c = DrawColor(alpha);
  const Picture* pic = picture_.name.empty() ? nullptr : Pictures::Find(picture_);
  std::shared_ptr<Texture> tex = pic ? pic->texture : nullptr;
  float x0 = r.x, y0 = r.y, x1 = r.XMax(), y1 = r.YMax();

  if (type == Type::kSliced && pic) {
    // Nine pieces: borders in canvas units equal to the picture's pixels, shrunk to fit.
    float w = static_cast<float>(pic->Width()), h = static_cast<float>(pic->Height());
    float l = pic->border[0], b = pic->border[1], rt = pic->border[2], t = pic->border[3];
    // Borders of 20 + 20 in a rectangle 30 wide give kx = 0.75, so each is drawn 15 wide and the
    // middle disappears. The small minimum avoids dividing by zero without borders.
    float kx = std::min(1.0f, r.width / std::max(l + rt, 1e-3f));
    float ky = std::min(1.0f, r.height / std::max(b + t, 1e-3f));
    float xs[4] = {x0, x0 + l * kx, x1 - rt * kx, x1};
    float ys[4] = {y0, y0 + b * ky, y1 - t * ky, y1};
    float us[4] = {0, l / w, 1 - rt / w, 1};
    float vs[4] = {1, 1 - b / h, t / h, 0};  // v of each y line (bottom row is v = 1)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        Emit(list, tex, m, xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j + 1], us[i + 1], vs[j],
             c);
    return;
  }
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  if (type == Type::kFilled) {
    float f = fill_amount_;
    if (f <= 0) return;
    if (fill_method == FillMethod::kHorizontal) {
      // Rectangle and texture range are cut by the same share, so the picture is cropped, not
      // squeezed: 0.25 of a width of 200 shows its left quarter, 50 wide.
      if (fill_origin == FillOrigin::kStart) {
        x1 = x0 + (x1 - x0) * f;
        u1 = f;
      } else {
        x0 = x1 - (x1 - x0) * f;
        u0 = 1 - f;
      }
    } else {
      if (fill_origin == FillOrigin::kStart) {
        y1 = y0 + (y1 - y0) * f;
        // v runs down, so filling from the bottom keeps the range 1 - f to 1.
        v0 = 1 - f;
      } else {
        y0 = y1 - (y1 - y0) * f;
        v1 = f;
      }
    }
  } else if (preserve_aspect && pic && pic->Height() > 0 && r.height > 0) {
    // A 200x100 picture in a 300x100 rectangle has pa = 2 and ra = 3, so it is drawn 200 wide and
    // centred, with 50 free on each side.
    float pa = static_cast<float>(pic->Width()) / pic->Height(), ra = r.width / r.height;
    if (ra > pa) {
      float w = r.height * pa, cx = r.Center().x;
      x0 = cx - w / 2, x1 = cx + w / 2;
    } else {
      float h = r.width / pa, cy = r.Center().y;
      y0 = cy - h / 2, y1 = cy + h / 2;
    }
  }
  Emit(list, tex, m, x0, y0, x1, y1, u0, v0, u1, v1, c);
}

}  // namespace zp::ui
