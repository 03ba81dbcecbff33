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
constexpr int kAtlasSize = 1024;
std::unique_ptr<GlyphAtlas> g_atlas;

std::string FontPath(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v && *v ? v : fallback;
}
}  // namespace

struct GlyphAtlas::Faces {
  FT_Library library = nullptr;
  FT_Face primary = nullptr;
  FT_Face fallback = nullptr;
  ~Faces() {
    if (primary) FT_Done_Face(primary);
    if (fallback) FT_Done_Face(fallback);
    if (library) FT_Done_FreeType(library);
  }
};

GlyphAtlas& GlyphAtlas::Get() {
  if (!g_atlas) g_atlas.reset(new GlyphAtlas());
  return *g_atlas;
}

void GlyphAtlas::Reset() {
  g_atlas.reset();
}

GlyphAtlas::GlyphAtlas() : faces_(std::make_unique<Faces>()) {
  texture_ = std::make_shared<Texture>(kAtlasSize, kAtlasSize, 1);
  material_ = std::make_shared<Material>(ShaderKind::kText, Color::White());
  material_->texture = texture_;
  material_->cast_shadows = false;
  if (FT_Init_FreeType(&faces_->library) != 0) return;
  std::string primary =
      FontPath("ZP_FONT_PRIMARY", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  std::string fallback =
      FontPath("ZP_FONT_FALLBACK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  if (FT_New_Face(faces_->library, primary.c_str(), 0, &faces_->primary) == 0)
    FT_Set_Pixel_Sizes(faces_->primary, 0, kPixels);
  else
    faces_->primary = nullptr;
  if (FT_New_Face(faces_->library, fallback.c_str(), 0, &faces_->fallback) == 0)
    FT_Set_Pixel_Sizes(faces_->fallback, 0, kPixels);
  else
    faces_->fallback = nullptr;
  if (faces_->primary && faces_->primary->size)
    line_height_ = faces_->primary->size->metrics.height / 64.0f / kPixels;
}

GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::HasFonts() const {
  return faces_->primary != nullptr;
}

const Glyph& GlyphAtlas::Find(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g{};
  FT_Face face = nullptr;
  for (FT_Face f : {faces_->primary, faces_->fallback})
    if (f && FT_Get_Char_Index(f, cp) != 0) {
      face = f;
      break;
    }
  if (face && FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0) {
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (pen_x_ + w + 1 > kAtlasSize) {
      pen_x_ = 1;
      pen_y_ += shelf_h_ + 1;
      shelf_h_ = 0;
    }
    if (pen_y_ + h + 1 <= kAtlasSize) {
      for (int y = 0; y < h; ++y)
        std::memcpy(&texture_->pixels[static_cast<size_t>(pen_y_ + y) * kAtlasSize + pen_x_],
                    bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, w);
      texture_->MarkChanged();
      g.found = true;
      g.u0 = static_cast<float>(pen_x_) / kAtlasSize;
      g.v0 = static_cast<float>(pen_y_) / kAtlasSize;
      g.u1 = static_cast<float>(pen_x_ + w) / kAtlasSize;
      g.v1 = static_cast<float>(pen_y_ + h) / kAtlasSize;
      g.width = static_cast<float>(w) / kPixels;
      g.height = static_cast<float>(h) / kPixels;
      g.bearing_x = static_cast<float>(slot->bitmap_left) / kPixels;
      g.bearing_y = static_cast<float>(slot->bitmap_top) / kPixels;
      g.advance = slot->advance.x / 64.0f / kPixels;
      pen_x_ += w + 1;
      shelf_h_ = std::max(shelf_h_, h);
    }
  }
  return glyphs_[cp] = g;
}

std::u32string DecodeUtf8(const std::string& s) {
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    bool ok = extra >= 0 && i + extra < n;
    uint32_t cp = ok ? (extra == 0 ? c : (c & (0x3Fu >> extra))) : 0;
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char d = s[i + k];
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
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
