#pragma once
// The shared glyph atlas of 3D text: FreeType rasterises glyphs of DejaVu Sans, falling back to
// Noto Sans CJK, into one alpha texture, packed in shelves. Process-wide; reset with the statics.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/render/material.h"

struct FT_GlyphSlotRec_;

namespace zp {

struct Glyph {
  bool found = false;
  float u0, v0, u1, v1;        // atlas coordinates, v0 the top row
  float width, height;         // em units
  float bearing_x, bearing_y;  // em units from the pen to the glyph's left and top edges
  float advance;               // em units
};

class GlyphAtlas {
 public:
  /// The process's atlas (fonts open on first use).
  static GlyphAtlas& Get();
  /// The glyph of a code point, rasterised on first use.
  const Glyph& Find(uint32_t code_point);
  const std::shared_ptr<Texture>& GetTexture() const { return texture_; }
  /// The material all text shares (ShaderKind::kText with the atlas).
  const MaterialPtr& GetMaterial() const { return material_; }
  /// Line height in em units.
  float LineHeight() const { return line_height_; }
  /// True when at least the primary font opened.
  bool HasFonts() const;
  /// Forgets every glyph and closes the fonts; the next atlas is `atlas_size` pixels square.
  static void Reset(int atlas_size = 1024);
  /// Counts the times the atlas was full and started over; text made before must be rebuilt.
  uint64_t Generation() const { return generation_; }

  ~GlyphAtlas();

 private:
  explicit GlyphAtlas(int atlas_size);
  bool Place(FT_GlyphSlotRec_* slot, Glyph& g);
  struct Faces;
  std::unique_ptr<Faces> faces_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  std::shared_ptr<Texture> texture_;
  MaterialPtr material_;
  int size_;
  int pen_x_ = 1, pen_y_ = 1, shelf_h_ = 0;
  uint64_t generation_ = 0;
  float line_height_ = 1.2f;
};

/// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(const std::string& s);

}  // namespace zp
