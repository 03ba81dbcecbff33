#pragma once
// Canvases and opacity groups. A Canvas is the root of a screen's tree of rectangles: it covers the
// window and measures it in canvas units, scaled from a reference resolution so a layout made for
// one size looks right on phones in landscape and on desktop windows. Canvases draw in order of
// their sort order (then hierarchy order), each above the 3D view; a higher sort order is drawn
// later, above. A Canvas below another one starts a separate draw slot of its own.
// A CanvasGroup multiplies its alpha into everything below it and can make its subtree ignore
// input (interactable) or let pointer presses through (blocks_raycasts).
#include "engine/core/object.h"
#include "engine/ui/rect_transform.h"

namespace zp::ui {

class Canvas : public Component {
 public:
  /// Sort order among canvases; the fade cover uses kTopMost.
  int sort_order = 0;
  /// The layout's design size in canvas units.
  Vector2 reference_resolution{1920, 1080};
  /// 0 matches the window's width to the reference, 1 its height; values between blend the two
  /// in log space (0.5 suits both landscape phones and desktop windows).
  float match_width_or_height = 0.5f;
  /// Its controls take a game controller's focus (navigation.h): menus, not a match's HUD.
  bool navigable = false;
  static constexpr int kTopMost = 30000;

  /// Window pixels per canvas unit for a window of width x height pixels.
  float ScaleFactor(int width, int height) const;
  /// The canvas rectangle in canvas units for the current screen size.
  Rect CanvasRect() const;
  /// The current screen scale (pixels per canvas unit).
  float CurrentScale() const;
};

class CanvasGroup : public Component {
 public:
  /// Opacity multiplied into the subtree, 0..1.
  float Alpha() const { return alpha_; }
  /// Sets the opacity, clamped to 0..1.
  void SetAlpha(float a) { alpha_ = mathf::Clamp01(a); }
  /// False: controls below ignore the pointer and keys (they still draw).
  bool interactable = true;
  /// False: pointer presses pass through the subtree to what lies below.
  bool blocks_raycasts = true;

 private:
  float alpha_ = 1;
};

/// Clips what is drawn below its object (the object included) to the object's rectangle, and
/// keeps presses outside it from reaching what lies there. Rotation is ignored: the clip is the
/// rectangle's bounding box on screen.
class RectMask : public Component {};

/// The canvas an object draws in (its own, or its nearest ancestor's), or null.
Canvas* FindCanvas(SceneObject* object);
/// Product of the CanvasGroup alphas from the object up to the top.
float EffectiveAlpha(SceneObject* object);
/// False when any CanvasGroup above (or on) the object is not interactable.
bool EffectiveInteractable(SceneObject* object);
/// False when any CanvasGroup above (or on) the object does not block raycasts.
bool EffectiveBlocksRaycasts(SceneObject* object);

}  // namespace zp::ui
