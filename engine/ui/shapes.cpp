/*
 * Paints rounded boxes, their shadows and a spinner through gen::Paint and wraps the textures as
 * pictures. Each shader turns its (u, v) sample into a distance and passes that through Smooth for
 * soft edges. The rounded pictures get slice borders that cover their corners, while the spinner
 * keeps a zero border.
 */
#include "engine/ui/shapes.h"

#include <algorithm>
#include <cmath>

namespace zp::ui {
namespace {

float Smooth(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Picture SlicedPicture(std::shared_ptr<Texture> t, float border) {
  Picture p;
  p.texture = std::move(t);
  std::fill(std::begin(p.border), std::end(p.border), border);
  return p;
}

}  // namespace

float RoundedBoxDistance(float x, float y, float hx, float hy, float r) {
  // Folds the point into one quadrant and measures from the corner circle's centre. With hx = hy =
  // 10 and r = 4, (13, 0) gives qx = 7, qy = -6 and 7 + 0 - 4 = 3; the origin gives 0 - 6 - 4 =
  // -10.
  const float qx = std::fabs(x) - hx + r, qy = std::fabs(y) - hy + r;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

Picture RoundedPicture(const RoundedStyle& st) {
  const int n = std::max(8, st.size);
  const float half = n * 0.5f, r = std::clamp(st.radius, 0.0f, half - 1);
  auto tex = gen::Paint(n, n, [&](float u, float v) {
    const float x = u * n - half, y = v * n - half;  // y down
    const float d = RoundedBoxDistance(x, y, half - 0.5f, half - 0.5f, r);
    const float alpha = 1 - Smooth(-1, 0, d);
    // The face stops `lip` pixels above the bottom; below it the darker lip shows.
    const float face_d =
        RoundedBoxDistance(x, y + st.lip * 0.5f, half - 0.5f, half - 0.5f - st.lip * 0.5f, r);
    const float on_face = st.lip > 0 ? 1 - Smooth(-1, 0, face_d) : 1;
    float level = 1 - st.gloss * v;
    level = level * on_face + st.lip_level * (1 - on_face);
    if (st.rim > 0) {
      const float on_rim = Smooth(-st.rim - 0.8f, -st.rim + 0.4f, d);
      level = level * (1 - on_rim) + st.rim_level * on_rim;
    }
    return Color{level, level, level, alpha};
  });
  return SlicedPicture(std::move(tex), r + st.lip + 1);
}

Picture RoundedShadowPicture(int size, float radius, float blur) {
  const int n = std::max(8, size);
  const float half = n * 0.5f, b = std::max(1.0f, blur);
  const float r = std::clamp(radius, 0.0f, half - b);
  auto tex = gen::Paint(n, n, [&](float u, float v) {
    // The box is inset by the blur so that the fade, which spans b on both sides of its edge,
    // reaches zero at the picture's border instead of being cut off.
    const float d = RoundedBoxDistance(u * n - half, v * n - half, half - b, half - b, r);
    const float a = 1 - Smooth(-b, b, d);
    return Color{0, 0, 0, a * a};
  });
  return SlicedPicture(std::move(tex), r + 2 * b);
}

Picture SpinnerPicture(int size, float width, float sweep) {
  const int n = std::max(8, size);
  auto tex = gen::Paint(n, n, [&](float u, float v) {
    const float x = u - 0.5f, y = 0.5f - v;  // y up
    const float dist = std::sqrt(x * x + y * y);
    // One pixel is left free outside the ring, so its soft outer edge ends within the picture.
    const float ro = 0.5f - 1.0f / n, ri = ro - width;
    const float px = 1.0f / n;
    const float in_ring = Smooth(ri - px, ri + px, dist) * (1 - Smooth(ro - px, ro + px, dist));
    // The tail trails clockwise behind the head at the top (the spinner turns counter-clockwise).
    float turn = std::atan2(x, y) / 6.2831853f;  // 0 at the top, growing clockwise
    if (turn < 0) turn += 1;
    const float share = 1 - turn;
    // With sweep 0.75, a quarter turn clockwise from the head has share 0.75 and alpha (0.75 -
    // 0.25) / 0.75, about 0.67; shares below 0.25 stay transparent.
    const float a = share >= 1 - sweep ? (share - (1 - sweep)) / sweep : 0;
    return Color{1, 1, 1, in_ring * a};
  });
  Picture p;
  p.texture = std::move(tex);
  return p;
}

}  // namespace zp::ui
