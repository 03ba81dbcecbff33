#pragma once
// The picture registry: named RGBA pictures the screens show. The toolkit draws its own shapes
// (picture_gen.cpp: "white", "button", "panel", "frame", "close", "glow"), and whoever owns other
// pictures adds a generator that draws them; every generator runs the first time any picture is
// looked up. Pictures can also be registered one by one. Process-wide; reset with the statics.
#include <functional>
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
  /// Forgets every picture; the toolkit's shapes and every generator's pictures are drawn again
  /// on the next lookup.
  static void Reset();
  /// Adds a generator, a function that registers pictures, under a name (adding the same name
  /// again replaces it). It runs on the first lookup (at once when that has happened) and again
  /// after every Reset; generators are kept across resets, like recipes.
  static void AddGenerator(const std::string& name, std::function<void()> generate);
};

/// Draws the toolkit's shapes, then runs every generator (called on first lookup).
void GenerateBuiltinPictures();

// The painter's pieces (picture_paint.h, picture_gen.cpp).
namespace gen {
/// A w x h RGBA picture whose pixel colours come from `shade(u, v)` with u, v in [0, 1] (v = 0 the
/// top row), averaged over 4 x 4 samples per pixel for smooth edges.
template <class F>
std::shared_ptr<Texture> Paint(int w, int h, F&& shade);
/// A grey twin of a picture (luminance, a little lighter and flatter).
std::shared_ptr<Texture> Desaturate(const Texture& source);
/// Whether (x, y) lies inside a five-pointed star centred at (cx, cy) with outer radius r,
/// turned by `degrees` (0: a point straight up; y down).
bool InStar(float x, float y, float cx, float cy, float r, float degrees = 0);
/// 0 below edge0, 1 above edge1, a smooth step between.
float Smooth(float edge0, float edge1, float x);
/// Signed distance from (x, y) to a rounded rectangle centred at the origin with half size
/// (hx, hy) and corner radius r (negative inside).
float RoundedBox(float x, float y, float hx, float hy, float r);
/// Distance from (px, py) to the segment from (ax, ay) to (bx, by).
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by);
/// A picture drawn stretched (no border).
Picture Plain(std::shared_ptr<Texture> texture);
/// A picture drawn sliced with the same border on all four edges (pixels).
Picture Sliced(std::shared_ptr<Texture> texture, float border);
/// A 64 x 64 white rounded square of half size `half` and corner `radius`, filled or (ring > 0)
/// an outline of that width, darker toward the bottom by `shade_drop`, drawn sliced at `border`.
Picture RoundedShape(float half, float radius, float ring, float shade_drop, float border);
}  // namespace gen

}  // namespace zp::ui

#include "engine/ui/picture_paint.h"
