/*
 * Fills an RGBA texture by calling the caller's shader at 16 evenly spaced points in each pixel
 * and storing their alpha-weighted mean as 8-bit straight alpha.
 */
#pragma once
// The supersampling painter behind gen::Paint (a template, so it sits in a header).
#include <algorithm>
#include <cmath>

#include "engine/ui/pictures.h"

namespace zp::ui::gen {

template <class F>
std::shared_ptr<Texture> Paint(int w, int h, F&& shade) {
  auto t = std::make_shared<Texture>(w, h, 4);
  t->pixels.assign(static_cast<size_t>(w) * h * 4, 0);
  constexpr int kSub = 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          float u = (x + (sx + 0.5f) / kSub) / w, v = (y + (sy + 0.5f) / kSub) / h;
          Color c = shade(u, v);
          // Premultiplied accumulation keeps transparent edges from darkening.
          acc[0] += c.r * c.a, acc[1] += c.g * c.a, acc[2] += c.b * c.a, acc[3] += c.a;
        }
      uint8_t* p = &t->pixels[(static_cast<size_t>(y) * w + x) * 4];
      float a = acc[3] / (kSub * kSub);
      for (int k = 0; k < 3; ++k) {
        // Dividing by the summed alpha undoes the weighting: 4 opaque red samples of 16 give 4 / 4
        // = 1 for red and 4 / 16 for alpha, stored as 255 and 64. A pixel with no coverage would
        // divide by zero, so it becomes black.
        float v = acc[3] > 0 ? acc[k] / acc[3] : 0;
        p[k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
      }
      p[3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
    }
  return t;
}

}  // namespace zp::ui::gen
