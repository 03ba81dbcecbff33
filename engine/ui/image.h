#pragma once
// An image: a named picture (or a plain colour when it has none) drawn in its rectangle, tinted
// by its colour. Sliced images keep the picture's borders unscaled (button and panel shapes);
// filled images show only a share of the picture (a progress bar fills horizontally).
#include <string>

#include "engine/core/asset.h"
#include "engine/ui/graphic.h"

namespace zp::ui {

class Image : public Graphic {
 public:
  enum class Type { kSimple, kSliced, kFilled };
  enum class FillMethod { kHorizontal, kVertical };
  enum class FillOrigin { kStart, kEnd };  // left or bottom / right or top

  Image() = default;
  /// An image of the named picture.
  explicit Image(std::string picture) : picture_{std::move(picture)} {}

  /// The picture shown, by name; an empty name draws a plain colour rectangle.
  const PictureAsset& GetPicture() const { return picture_; }
  /// Shows another picture (by asset or by name).
  void SetPicture(const PictureAsset& p) { picture_ = p; }
  void SetPicture(const std::string& name) { picture_ = PictureAsset{name}; }

  Type type = Type::kSimple;
  FillMethod fill_method = FillMethod::kHorizontal;
  FillOrigin fill_origin = FillOrigin::kStart;
  /// Keeps the picture's width-to-height ratio inside the rectangle (simple images).
  bool preserve_aspect = false;
  /// Share of the picture shown by a filled image, 0..1.
  float FillAmount() const { return fill_amount_; }
  /// Sets the share shown, clamped to 0..1.
  void SetFillAmount(float f) { fill_amount_ = mathf::Clamp01(f); }

  /// Appends the image's quads (one, or nine when sliced).
  void Draw(UiDrawList& list, const Affine2& to_screen, float alpha) override;

 private:
  PictureAsset picture_;
  float fill_amount_ = 1;
};

}  // namespace zp::ui
