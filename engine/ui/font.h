#pragma once
// Named fonts for text labels besides the shared glyph atlas: each font is a stack of faces (the
// first face that has a code point draws it), rasterised by FreeType into the font's own alpha
// atlas. A face can be picked out of a collection by its family name ("Noto Sans CJK SC" inside
// NotoSansCJK-Black.ttc), so each language gets its own shapes. A label whose `font` names no
// registered font uses the shared atlas (DejaVu Sans, Noto Sans CJK). Process-wide; the registry
// is emptied with the statics.
//
//   Fonts::Register("display", {{"/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf"},
//                               {"/usr/share/fonts/opentype/noto/NotoSansCJK-Black.ttc",
//                                "Noto Sans CJK JP"}});
//   label->font = "display";
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/glyph_atlas.h"
#include "engine/render/material.h"

namespace zp::ui {

/// One face of a font: a font file and, for a collection, the family name the face wanted starts
/// with (empty: the file's first face).
struct FontFaceSpec {
  std::string path;
  std::string family;
};

class Font {
 public:
  /// Opens the faces that exist (missing files are skipped); `pixels` is the em size rasterised.
  explicit Font(std::vector<FontFaceSpec> faces, int pixels = 64, int atlas_size = 1024);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// The glyph of a code point, rasterised on first use (not found when no face has it).
  const Glyph& Find(uint32_t code_point);
  const std::shared_ptr<Texture>& GetTexture() const { return texture_; }
  /// Line height of the first face, in em units.
  float LineHeight() const { return line_height_; }
  /// Faces that opened.
  int FaceCount() const;
  /// Counts the times the atlas was full and started over (layouts made before are stale).
  uint64_t Generation() const { return generation_; }

 private:
  bool Place(void* slot, Glyph& g);
  struct Faces;
  std::unique_ptr<Faces> faces_;
  std::unordered_map<uint32_t, Glyph> glyphs_;
  std::shared_ptr<Texture> texture_;
  int pixels_, size_;
  int pen_x_ = 1, pen_y_ = 1, shelf_h_ = 0;
  uint64_t generation_ = 0;
  float line_height_ = 1.2f;
};

struct Fonts {
  /// Registers (or replaces) a font under a name; its faces open on first use.
  static void Register(const std::string& name, std::vector<FontFaceSpec> faces, int pixels = 64);
  /// The font of that name, or null (none registered, or none of its faces opened).
  static Font* Find(const std::string& name);
  static bool Has(const std::string& name);
  /// Forgets every font.
  static void Reset();
};

}  // namespace zp::ui
