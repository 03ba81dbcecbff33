#pragma once
// The shared glyph atlas of 3D text and the screens: FreeType rasterises glyphs of DejaVu Sans,
// falling back to Noto Sans CJK, into one alpha texture, packed in shelves. Process-wide; reset
// with the statics.
//
// Chinese, Japanese and Korean share code points whose customary glyph forms differ (直, 骨, 角):
// the CJK collection holds one face per form, and a lookup names the form to draw. Callers that
// name none get the atlas's default form, Japanese unless SetDefaultCjkForm() changed it.
#include <cstdint>
#include <memory>
#include <optional>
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

/// The glyph forms of the CJK collection, numbered as its faces.
enum class CjkForm : uint8_t {
  kJapanese = 0,
  kKorean = 1,
  kSimplifiedChinese = 2,
  kTraditionalChinese = 3,
};

/// The form of a language code: "cn" Simplified Chinese, "kr" Korean, "jp" Japanese, "tw" and
/// "hk" Traditional Chinese; none for other languages (their text keeps the default form).
std::optional<CjkForm> CjkFormForLanguage(const std::string& language);

class GlyphAtlas {
 public:
  /// The process's atlas (fonts open on first use).
  static GlyphAtlas& Get();
  /// The glyph of a code point in the default CJK form, rasterised on first use.
  const Glyph& Find(uint32_t code_point) { return Find(code_point, default_form_); }
  /// The glyph of a code point drawn in `form` where the CJK collection has it (glyphs of the
  /// primary font look the same in every form and are kept once).
  const Glyph& Find(uint32_t code_point, CjkForm form);
  /// The form of lookups that name none. Text laid out before keeps its glyphs until it is laid
  /// out again.
  void SetDefaultCjkForm(CjkForm form) { default_form_ = form; }
  CjkForm DefaultCjkForm() const { return default_form_; }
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
  // Keyed by code point, with the form above bit 32 for glyphs of the CJK collection.
  std::unordered_map<uint64_t, Glyph> glyphs_;
  CjkForm default_form_ = CjkForm::kJapanese;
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
