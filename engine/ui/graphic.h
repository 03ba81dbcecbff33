#pragma once
// The base of what a screen draws (images and text labels): a colour multiplied into the
// picture, and whether the graphic catches pointer presses.
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/rect_transform.h"

namespace zp::ui {

class Graphic : public Component {
 public:
  /// The graphic's own colour.
  Color GetColor() const { return color_; }
  /// Sets the colour multiplied into the picture (alpha included).
  void SetColor(Color c) { color_ = c; }
  /// True: presses on its rectangle reach the control it belongs to and stop there.
  bool raycast_target = true;
  /// A colour multiplied on top of the own colour by a control (a button's pressed state).
  Color state_tint = Color::White();

  /// Appends the graphic's quads; `to_screen` maps its local frame to pixels, alpha is the
  /// opacity of its groups.
  virtual void Draw(UiDrawList& list, const Affine2& to_screen, float alpha) = 0;
  /// The graphic's layout rectangle (added when missing).
  RectTransform* GetRectTransform() { return EnsureRect(GetSceneObject()); }

 protected:
  Color DrawColor(float alpha) const {
    Color c = color_ * state_tint;
    c.a *= alpha;
    return c;
  }
  Color color_ = Color::White();
};

}  // namespace zp::ui
