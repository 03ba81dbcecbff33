#pragma once
// The picture registry: named RGBA pictures the screens show (flags, icons, button shapes). The
// built-in set is drawn by our own generator (picture_gen.cpp, flags.cpp) the first time any
// picture is looked up; more can be registered by name. Process-wide; reset with the statics.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/asset.h"
#include "engine/render/material.h"

namespace zp::ui {

struct Picture {
  std::shared_ptr<Texture> texture;  // RGBA
  /// Edges kept unscaled when the picture is drawn sliced: left, bottom, right, top (pixels).
  float border[4] = {0, 0, 0, 0};
  int Width() const { return texture ? texture->width : 0; }
  int Height() const { return texture ? texture->height : 0; }
};

struct Pictures {
  /// Registers (or replaces) a picture under a name.
  static void Register(const std::string& name, Picture picture);
  /// The picture of that name, or null.
  static const Picture* Find(const std::string& name);
  static const Picture* Find(const PictureAsset& asset) { return Find(asset.name); }
  static bool Has(const std::string& name) { return Find(name) != nullptr; }
  /// Every registered name, sorted.
  static std::vector<std::string> Names();
  /// Forgets every picture; the built-in set is drawn again on the next lookup.
  static void Reset();
};

/// Names of the built-in flags: the four regions and the nine languages (codes shared between
/// them name one flag).
const std::vector<std::string>& FlagNames();
/// The nine language codes, each of which also has a "<code>_gray" flag.
const std::vector<std::string>& LanguageCodes();

/// Draws the built-in pictures into the registry (called on first lookup).
void GenerateBuiltinPictures();

// The generator's pieces (picture_gen.cpp, flags.cpp).
namespace gen {
/// A w x h RGBA picture whose pixel colours come from `shade(u, v)` with u, v in [0, 1] (v = 0 the
/// top row), averaged over 4 x 4 samples per pixel for smooth edges.
template <class F>
std::shared_ptr<Texture> Paint(int w, int h, F&& shade);
/// The flag of a code drawn at w x h pixels; null for an unknown code.
std::shared_ptr<Texture> Flag(const std::string& code, int w, int h);
/// A grey twin of a picture (luminance, a little lighter and flatter).
std::shared_ptr<Texture> Desaturate(const Texture& source);
/// Whether (x, y) lies inside a five-pointed star centred at (cx, cy) with outer radius r,
/// turned by `degrees` (0: a point straight up; y down).
bool InStar(float x, float y, float cx, float cy, float r, float degrees = 0);
}  // namespace gen

}  // namespace zp::ui

#include "engine/ui/picture_paint.h"
