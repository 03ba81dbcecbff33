#include "engine/render/text_mesh.h"

#include <algorithm>

namespace zp {

TextMesh::TextMesh() {
  SetSharedMaterial(GlyphAtlas::Get().GetMaterial());
  cast_shadows = false;
  receive_shadows = false;
}

void TextMesh::SetText(const std::string& utf8) {
  if (utf8 == text_ && GetMesh()) return;
  text_ = utf8;
  Rebuild();
}

void TextMesh::SetCharacterSize(float metres) {
  character_size_ = metres;
  Rebuild();
}

void TextMesh::SetAnchor(Anchor a) {
  anchor_ = a;
  Rebuild();
}

void TextMesh::SetLanguage(const std::string& code) {
  if (code == language_ && GetMesh()) return;
  language_ = code;
  form_ = CjkFormForLanguage(code);  // none for "" and languages without CJK forms
  Rebuild();
}

void TextMesh::OnFrame() {
  if (GetMesh() && GlyphAtlas::Get().Generation() != atlas_generation_) Rebuild();
}

void TextMesh::Rebuild() {
  GlyphAtlas& atlas = GlyphAtlas::Get();
  // Laying out may fill the atlas and start it over; then lay out once more on the fresh one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    atlas_generation_ = atlas.Generation();
    Layout();
    if (atlas.Generation() == atlas_generation_) return;
  }
}

void TextMesh::Layout() {
  GlyphAtlas& atlas = GlyphAtlas::Get();
  // The atlas may have been reset (statics) since this mesh took its material.
  if (SharedMaterial() != atlas.GetMaterial()) SetSharedMaterial(atlas.GetMaterial());
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "text";
  missing_ = 0;
  std::u32string cps = DecodeUtf8(text_);
  const float s = character_size_;
  const float line = atlas.LineHeight();
  // Lay out lines in em units first (pen at baseline, lines going down), then anchor.
  struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
  };
  std::vector<Quad> quads;
  std::vector<float> line_widths{0};
  std::vector<int> quad_line;
  float pen = 0;
  int line_index = 0;
  for (char32_t cp : cps) {
    if (cp == U'\n') {
      line_widths.push_back(0);
      ++line_index;
      pen = 0;
      continue;
    }
    const Glyph& g = form_ ? atlas.Find(cp, *form_) : atlas.Find(cp);
    if (!g.found) {
      if (cp != U' ') ++missing_;
      pen += 0.3f;
      line_widths.back() = pen;
      continue;
    }
    float base = -line * line_index;
    if (g.width > 0)
      quads.push_back({pen + g.bearing_x, base + g.bearing_y - g.height,
                       pen + g.bearing_x + g.width, base + g.bearing_y, g.u0, g.v0, g.u1, g.v1});
    if (g.width > 0) quad_line.push_back(line_index);
    pen += g.advance;
    line_widths.back() = pen;
  }
  int lines = static_cast<int>(line_widths.size());
  float width = *std::max_element(line_widths.begin(), line_widths.end());
  // Ascent about 0.76 em for these fonts; the block spans from the first ascent to the last
  // descent.
  float top = 0.76f, bottom = -line * (lines - 1) - 0.24f;
  float dy = 0;
  switch (anchor_) {
    case Anchor::kMiddleCenter:
    case Anchor::kMiddleLeft:
      dy = -(top + bottom) * 0.5f;
      break;
    case Anchor::kLowerCenter:
      dy = -bottom;
      break;
    case Anchor::kUpperCenter:
      dy = -top;
      break;
  }
  for (size_t q = 0; q < quads.size(); ++q) {
    const Quad& g = quads[q];
    float dx = anchor_ == Anchor::kMiddleLeft ? 0 : -line_widths[quad_line[q]] * 0.5f;
    float x0 = (g.x0 + dx) * s, x1 = (g.x1 + dx) * s, y0 = (g.y0 + dy) * s, y1 = (g.y1 + dy) * s;
    uint32_t b = static_cast<uint32_t>(mesh->vertices.size());
    Vector3 n = Vector3::Back();  // seen from -z
    mesh->vertices.push_back({{x0, y0, 0}, n, {g.u0, g.v1}});
    mesh->vertices.push_back({{x1, y0, 0}, n, {g.u1, g.v1}});
    mesh->vertices.push_back({{x1, y1, 0}, n, {g.u1, g.v0}});
    mesh->vertices.push_back({{x0, y1, 0}, n, {g.u0, g.v0}});
    // Cross(b - a, c - a) must point to -z: a, d, c then a, c, b.
    for (uint32_t i : {0u, 3u, 2u, 0u, 2u, 1u}) mesh->indices.push_back(b + i);
  }
  size_ = {width * s, (top - bottom) * s};
  SetMesh(mesh);
}

}  // namespace zp
