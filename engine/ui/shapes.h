#pragma once
// Pictures of rounded shapes for panels and buttons, painted by the supersampling painter and
// drawn sliced (the corners keep their size however large the image): a rounded rectangle with an
// optional rim, a darker lip along its bottom edge (a button's depth) and a lighter top, and the
// soft shadow to lay under it. White and greys, so an image's colour tints them.
#include "engine/ui/pictures.h"

namespace zp::ui {

struct RoundedStyle {
  /// Side of the square picture (pixels); the slice borders come out of it.
  int size = 96;
  /// Corner radius (pixels).
  float radius = 28;
  /// Width of a rim inside the edge (pixels, 0: none) and its grey level (0 black .. 1 white).
  float rim = 0;
  float rim_level = 0.55f;
  /// Height of the darker lip along the bottom (pixels, 0: none) and its grey level.
  float lip = 0;
  float lip_level = 0.62f;
  /// How much lighter the top is than the bottom of the face (0..1 of the grey level).
  float gloss = 0.12f;
};

/// A rounded rectangle picture, sliced with borders of radius + lip.
Picture RoundedPicture(const RoundedStyle& style);
/// A soft black shape of the rounded rectangle, blurred by `blur` pixels (its alpha falls off
/// outward), sliced; lay it under a panel, moved down a little, as its drop shadow.
Picture RoundedShadowPicture(int size, float radius, float blur);
/// A ring arc (the loading spinner): `sweep` turns of a ring of width `width` (fractions of the
/// picture), fading from transparent at its tail to opaque at its head, head at the top.
Picture SpinnerPicture(int size, float width, float sweep);

/// Signed distance from (x, y) to a rounded rectangle centred at the origin with half size
/// (hx, hy) and corner radius r (negative inside).
float RoundedBoxDistance(float x, float y, float hx, float hy, float r);

}  // namespace zp::ui
