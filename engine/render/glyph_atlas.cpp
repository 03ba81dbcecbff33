/*
 * Rasterises glyphs on demand into one square texture and decodes the UTF-8 text that names them.
 * Find() looks in its cache, then in the primary font, then in the fallback face for the requested
 * form, and Place() copies the bitmap into the atlas. When the atlas is full, Find() empties it
 * and raises the generation, which makes earlier texture coordinates stale. Get() builds the atlas
 * lazily, and Reset() destroys it and sets the size of the next one.
 */
#include "engine/render/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/statics.h"

namespace zp {
namespace {
constexpr int kPixels = 48;  // rasterisation size of one em
std::unique_ptr<GlyphAtlas> g_atlas;
// Lives outside the atlas because Reset() destroys that one, and the next is built only at the
// following Get().
int g_next_size = 1024;

std::string FontPath(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v && *v ? v : fallback;
}
}  // namespace

constexpr int kForms = 4;

// The collection's face for a form, opened on first use; the first face when the fallback font
// has no such face (a single-face font named by ZP_FONT_FALLBACK).
struct GlyphAtlas::Faces {
  FT_Library library = nullptr;
  FT_Face primary = nullptr;
  std::string fallback_path;
  FT_Face fallback[kForms] = {};
  bool tried[kForms] = {};
  FT_Face Fallback(CjkForm form) {
    int i = static_cast<int>(form);
    if (i < 0 || i >= kForms) i = 0;
    if (!tried[i]) {
      // Set before opening, so a face that fails is not tried again on each lookup.
      tried[i] = true;
      if (library && FT_New_Face(library, fallback_path.c_str(), i, &fallback[i]) == 0)
        FT_Set_Pixel_Sizes(fallback[i], 0, kPixels);
      else
        fallback[i] = nullptr;
    }
    // Ends after one step, since the Japanese form is index 0.
    if (!fallback[i] && i != 0) return Fallback(CjkForm::kJapanese);
    return fallback[i];
  }
  ~Faces() {
    // Faces belong to the library, so they are closed before it.
    if (primary) FT_Done_Face(primary);
    for (FT_Face f : fallback)
      if (f) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }
};

std::optional<CjkForm> CjkFormForLanguage(const std::string& language) {
  if (language == "cn") return CjkForm::kSimplifiedChinese;
  if (language == "kr") return CjkForm::kKorean;
  if (language == "jp") return CjkForm::kJapanese;
  if (language == "tw" || language == "hk") return CjkForm::kTraditionalChinese;
  return std::nullopt;
}

GlyphAtlas& GlyphAtlas::Get() {
  if (!g_atlas) g_atlas.reset(new GlyphAtlas(g_next_size));
  return *g_atlas;
}

void GlyphAtlas::Reset(int atlas_size) {
  g_next_size = std::clamp(atlas_size, 16, 4096);
  g_atlas.reset();
}

GlyphAtlas::GlyphAtlas(int atlas_size) : faces_(std::make_unique<Faces>()), size_(atlas_size) {
  texture_ = std::make_shared<Texture>(size_, size_, 1);
  material_ = std::make_shared<Material>(ShaderKind::kText, Color::White());
  material_->texture = texture_;
  material_->cast_shadows = false;
  // Texture and material already exist here, so their getters return objects even when no font can
  // be opened.
  if (FT_Init_FreeType(&faces_->library) != 0) return;
  std::string primary =
      FontPath("ZP_FONT_PRIMARY", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  faces_->fallback_path =
      FontPath("ZP_FONT_FALLBACK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (FT_New_Face(faces_->library, primary.c_str(), 0, &faces_->primary) == 0)
    FT_Set_Pixel_Sizes(faces_->primary, 0, kPixels);
  else
    faces_->primary = nullptr;
  // FreeType metrics are in 1/64 pixel: a height of 3584 is 56 pixels, or about 1.17 em at 48
  // pixels per em. Without a primary font the default of 1.2 stays.
  if (faces_->primary && faces_->primary->size)
    line_height_ = faces_->primary->size->metrics.height / 64.0f / kPixels;
}

GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::HasFonts() const {
  return faces_->primary != nullptr;
}

// Fills shelves left to right with a one-pixel gap, so filtering does not pick up a neighbour. In
// a 1024 atlas a glyph 30 wide at pen_x_ 1000 would need 1031, so it opens a new shelf below the
// tallest glyph of the current one.
bool GlyphAtlas::Place(FT_GlyphSlotRec_* slot, Glyph& g) {
  const FT_Bitmap& bm = slot->bitmap;
  int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (pen_x_ + w + 1 > size_) {
    pen_x_ = 1;
    pen_y_ += shelf_h_ + 1;
    shelf_h_ = 0;
  }
  if (pen_y_ + h + 1 > size_ || w + 2 > size_) return false;
  // Copied row by row because the bitmap's pitch can differ from its width.
  for (int y = 0; y < h; ++y)
    std::memcpy(&texture_->pixels[static_cast<size_t>(pen_y_ + y) * size_ + pen_x_],
                bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, w);
  texture_->MarkChanged();
  const float n = static_cast<float>(size_);
  g.found = true;
  g.u0 = pen_x_ / n;
  g.v0 = pen_y_ / n;
  g.u1 = (pen_x_ + w) / n;
  g.v1 = (pen_y_ + h) / n;
  g.width = static_cast<float>(w) / kPixels;
  g.height = static_cast<float>(h) / kPixels;
  g.bearing_x = static_cast<float>(slot->bitmap_left) / kPixels;
  g.bearing_y = static_cast<float>(slot->bitmap_top) / kPixels;
  g.advance = slot->advance.x / 64.0f / kPixels;
  pen_x_ += w + 1;
  shelf_h_ = std::max(shelf_h_, h);
  return true;
}

// The returned reference is valid until the atlas starts over or is reset. A code point neither
// font has is cached as not found.
const Glyph& GlyphAtlas::Find(uint32_t cp, CjkForm form) {
  const uint64_t shared_key = cp;
  auto it = glyphs_.find(shared_key);
  if (it != glyphs_.end()) return it->second;
  // The form is stored plus one so that Japanese, 0, differs from the shared key: U+76F4 in Korean
  // becomes 0x2000076F4.
  const uint64_t form_key = shared_key | (static_cast<uint64_t>(form) + 1) << 32;
  it = glyphs_.find(form_key);
  if (it != glyphs_.end()) return it->second;
  Glyph g{};
  FT_Face face = nullptr;
  uint64_t key = shared_key;
  if (faces_->primary && FT_Get_Char_Index(faces_->primary, cp) != 0) {
    face = faces_->primary;
  } else if (FT_Face f = faces_->Fallback(form); f && FT_Get_Char_Index(f, cp) != 0) {
    face = f;
    key = form_key;
  }
  if (face && FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0 && !Place(face->glyph, g)) {
    // Full: start over with an empty atlas (text made before rebuilds on its generation).
    std::fill(texture_->pixels.begin(), texture_->pixels.end(), 0);
    glyphs_.clear();
    pen_x_ = pen_y_ = 1;
    shelf_h_ = 0;
    ++generation_;
    // The face's slot still holds the rendered bitmap, so no second load is needed.
    Place(face->glyph, g);  // a glyph larger than the whole atlas stays missing
  }
  return glyphs_[key] = g;
}

std::u32string DecodeUtf8(const std::string& s) {
  // Smallest code point for each sequence length; anything lower is an overlong form, such as C0
  // 80 for 0.
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    bool ok = extra >= 0 && i + extra < n;
    // The mask keeps the lead byte's payload: for E7 9B B4 it is 0x0F, giving 7, and the next two
    // bytes extend it to 0x76F4.
    uint32_t cp = ok ? (extra == 0 ? c : (c & (0x3Fu >> extra))) : 0;
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char d = s[i + k];
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      // Skips just one byte, so a valid character right after a broken lead byte is still decoded.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

ZP_ON_STATICS_RESET(GlyphAtlas) {
  GlyphAtlas::Reset();
}

}  // namespace zp
