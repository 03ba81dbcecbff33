#pragma once
// What the screens draw in one frame: batches of textured, coloured triangles in window pixels
// (origin top left, y down), in drawing order. The renderer's screen pass turns them into GL
// draws; tests read them headless.
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/ui/rect_transform.h"

namespace zp::ui {

struct UiVertex {
  float x, y;  // window pixels
  float u, v;  // texture coordinates, v = 0 the top row
  float r, g, b, a;
};

struct UiBatch {
  /// RGBA picture, single-channel glyph atlas (alpha), or null for plain colour.
  std::shared_ptr<Texture> texture;
  std::vector<UiVertex> vertices;  // three per triangle
  /// Pixels outside this rectangle (window pixels, y down) are not drawn, when set.
  std::optional<Rect> clip;
};

class UiDrawList {
 public:
  /// A quad of corners p[0..3] (counter-clockwise from the bottom left in layout terms) with
  /// texture corners uv[0..3]; appended to the last batch when it uses the same texture.
  void AddQuad(const std::shared_ptr<Texture>& texture, const Vector2 p[4], const Vector2 uv[4],
               Color color);
  /// The same with one colour per corner (gradients).
  void AddQuad(const std::shared_ptr<Texture>& texture, const Vector2 p[4], const Vector2 uv[4],
               const Color colors[4]);
  /// Drops every batch and the clip.
  void Clear() {
    batches.clear();
    clip.reset();
  }
  /// The clip rectangle later quads are drawn with (window pixels, y down); none: unclipped.
  std::optional<Rect> clip;
  /// Total quads in all batches.
  int QuadCount() const;
  std::vector<UiBatch> batches;
};

}  // namespace zp::ui
