/*
 * Rasterises glyphs on demand into a one-channel atlas and keeps a registry of such fonts by name.
 * Registering only stores the face list; the first lookup by name opens the files. A glyph lookup
 * tries the cache, then the faces in order, then packs the bitmap into the atlas row by row. When
 * the atlas is full it is emptied and the generation counter goes up, so texture coordinates taken
 * earlier no longer hold.
 */
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/core/statics.h"

namespace zp::ui {
namespace {

// The opened flag tells a font not tried yet from one whose faces all failed; both have a null
// font, but the failed one is not retried until it is registered again.
struct Entry {
  std::vector<FontFaceSpec> faces;
  int pixels = 64;
  std::unique_ptr<Font> font;
  bool opened = false;
};

std::map<std::string, Entry>& Registry() {
  static std::map<std::string, Entry> r;
  return r;
}

}  // namespace

struct Font::Faces {
  FT_Library library = nullptr;
  std::vector<FT_Face> faces;
  // Faces belong to the library, so they must be released before it.
  ~Faces() {
    for (FT_Face f : faces) FT_Done_Face(f);
    if (library) FT_Done_FreeType(library);
  }
};

Font::Font(std::vector<FontFaceSpec> specs, int pixels, int atlas_size)
    : faces_(std::make_unique<Faces>()),
      pixels_(std::clamp(pixels, 8, 256)),
      size_(std::clamp(atlas_size, 64, 4096)) {
  texture_ = std::make_shared<Texture>(size_, size_, 1);
  if (FT_Init_FreeType(&faces_->library) != 0) return;
  for (const FontFaceSpec& spec : specs) {
    FT_Face face = nullptr;
    if (FT_New_Face(faces_->library, spec.path.c_str(), 0, &face) != 0) continue;
    if (!spec.family.empty()) {
      // Look through the collection for the face of that family.
      const FT_Long count = face->num_faces;
      // A family name matches when it starts with the one asked for ("Noto Sans CJK SC" finds
      // "Noto Sans CJK SC Black").
      auto matches = [&](FT_Face f) {
        return f->family_name && std::string(f->family_name).rfind(spec.family, 0) == 0;
      };
      bool found = matches(face);
      // Face 0 was tested above, so the search starts at 1. If no face matches, face 0 stays in
      // use.
      for (FT_Long i = 1; !found && i < count; ++i) {
        FT_Face other = nullptr;
        if (FT_New_Face(faces_->library, spec.path.c_str(), i, &other) != 0) continue;
        if (matches(other)) {
          FT_Done_Face(face);
          face = other;
          found = true;
        } else {
          FT_Done_Face(other);
        }
      }
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels_));
    faces_->faces.push_back(face);
  }
  // FreeType gives metrics in 1/64 pixel: a height of 5120 at 64 pixels per em is 80 pixels, or
  // 1.25 em.
  if (!faces_->faces.empty() && faces_->faces[0]->size)
    line_height_ = faces_->faces[0]->size->metrics.height / 64.0f / pixels_;
}

Font::~Font() = default;

int Font::FaceCount() const {
  return static_cast<int>(faces_->faces.size());
}

// Packs glyphs left to right on shelves, each as high as its tallest glyph. Returns false, with g
// untouched, when the bitmap does not fit in what is left of the atlas.
bool Font::Place(void* slot_ptr, Glyph& g) {
  auto* slot = static_cast<FT_GlyphSlot>(slot_ptr);
  const FT_Bitmap& bm = slot->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  // One pixel of padding keeps neighbours out of a glyph's filtered edge.
  if (pen_x_ + w + 2 > size_) {
    pen_x_ = 1;
    pen_y_ += shelf_h_ + 2;
    shelf_h_ = 0;
  }
  if (pen_y_ + h + 2 > size_ || w + 3 > size_) return false;
  // Rows are copied one at a time because the bitmap's pitch can differ from its width.
  for (int y = 0; y < h; ++y)
    std::memcpy(&texture_->pixels[static_cast<size_t>(pen_y_ + y) * size_ + pen_x_],
                bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, static_cast<size_t>(w));
  texture_->MarkChanged();
  const float n = static_cast<float>(size_);
  const float px = static_cast<float>(pixels_);
  g.found = true;
  g.u0 = pen_x_ / n;
  g.v0 = pen_y_ / n;
  g.u1 = (pen_x_ + w) / n;
  g.v1 = (pen_y_ + h) / n;
  g.width = static_cast<float>(w) / px;
  g.height = static_cast<float>(h) / px;
  g.bearing_x = static_cast<float>(slot->bitmap_left) / px;
  g.bearing_y = static_cast<float>(slot->bitmap_top) / px;
  g.advance = slot->advance.x / 64.0f / px;
  pen_x_ += w + 2;
  shelf_h_ = std::max(shelf_h_, h);
  return true;
}

// The reference points into the cache, so a later call that restarts the atlas invalidates it;
// copy the glyph to keep it longer.
const Glyph& Font::Find(uint32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return it->second;
  Glyph g{};
  FT_Face face = nullptr;
  for (FT_Face f : faces_->faces)
    if (FT_Get_Char_Index(f, cp) != 0) {
      face = f;
      break;
    }
  if (face && FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0) {
    if (!Place(face->glyph, g)) {
      // Full: start over with an empty atlas (labels see the new generation and lay out again).
      std::fill(texture_->pixels.begin(), texture_->pixels.end(), 0);
      glyphs_.clear();
      pen_x_ = pen_y_ = 1;
      shelf_h_ = 0;
      ++generation_;
      Place(face->glyph, g);
    }
    // A face without the em size of the first one is scaled to it (advance and bearings are em
    // units already).
  }
  // Misses are stored too, so an unknown code point does not search the faces on each call.
  return glyphs_[cp] = g;
}

void Fonts::Register(const std::string& name, std::vector<FontFaceSpec> faces, int pixels) {
  Entry& e = Registry()[name];
  e.faces = std::move(faces);
  e.pixels = pixels;
  // Destroys a font already opened under this name, so pointers Find returned for it end here.
  e.font.reset();
  e.opened = false;
}

Font* Fonts::Find(const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = Registry().find(name);
  if (it == Registry().end()) return nullptr;
  Entry& e = it->second;
  if (!e.opened) {
    e.opened = true;
    e.font = std::make_unique<Font>(e.faces, e.pixels);
    if (e.font->FaceCount() == 0) e.font.reset();
  }
  return e.font.get();
}

bool Fonts::Has(const std::string& name) {
  return Find(name) != nullptr;
}

void Fonts::Reset() {
  Registry().clear();
}

ZP_ON_STATICS_RESET(UiFonts) {
  Fonts::Reset();
}

}  // namespace zp::ui
