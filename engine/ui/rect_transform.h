#pragma once
// Layout rectangles. A RectTransform places its object's rectangle inside the parent's rectangle:
// the anchors (fractions of the parent, (0, 0) bottom left, (1, 1) top right) give a box in the
// parent; the pivot (fractions of the own rectangle) sits at the anchors' reference point plus
// the anchored position; the size is the anchor box's size plus the size delta. Units are canvas
// units (the reference resolution's pixels), y up. The node's local scale (x, y) and rotation
// about z apply around the pivot, so code that scales or spins a node scales or spins its picture.
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace zp::ui {

/// An axis-aligned rectangle: corner (x, y) bottom left, width and height.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float XMax() const { return x + width; }
  float YMax() const { return y + height; }
  Vector2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.x <= XMax() && p.y >= y && p.y <= YMax(); }
  bool operator==(const Rect&) const = default;
};

/// A 2D affine map: (x, y) -> (a x + c y + tx, b x + d y + ty).
struct Affine2 {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  /// This map after `o` (first o, then this).
  Affine2 operator*(const Affine2& o) const;
  /// The inverse map (identity when singular).
  Affine2 Inverse() const;
  static Affine2 Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Affine2 Scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  /// Counter-clockwise by degrees with y up.
  static Affine2 Rotate(float degrees);
};

class RectTransform : public Component {
 public:
  /// Lower-left anchor, fractions of the parent.
  Vector2 AnchorMin() const { return anchor_min_; }
  /// Sets the lower-left anchor.
  void SetAnchorMin(Vector2 v) { anchor_min_ = v; }
  /// Upper-right anchor, fractions of the parent.
  Vector2 AnchorMax() const { return anchor_max_; }
  /// Sets the upper-right anchor.
  void SetAnchorMax(Vector2 v) { anchor_max_ = v; }
  /// Both anchors at once.
  void SetAnchors(Vector2 min, Vector2 max) { anchor_min_ = min, anchor_max_ = max; }
  /// The pivot's offset from the anchors' reference point (canvas units).
  Vector2 AnchoredPosition() const { return anchored_position_; }
  /// Sets the pivot's offset (canvas units).
  void SetAnchoredPosition(Vector2 v) { anchored_position_ = v; }
  /// Size minus the anchor box's size (canvas units); the size itself when both anchors meet.
  Vector2 SizeDelta() const { return size_delta_; }
  /// Sets the size delta (canvas units).
  void SetSizeDelta(Vector2 v) { size_delta_ = v; }
  /// The pivot, fractions of the own rectangle ((0.5, 0.5) the centre).
  Vector2 Pivot() const { return pivot_; }
  /// Sets the pivot.
  void SetPivot(Vector2 v) { pivot_ = v; }
  /// The rectangle's size (canvas units).
  Vector2 Size() const {
    Rect r = LocalRect();
    return {r.width, r.height};
  }
  /// Sets the size by adjusting the size delta (the anchors stay).
  void SetSize(Vector2 size);
  /// Stretches to the parent's rectangle inset by `left, bottom, right, top` (canvas units).
  void StretchToParent(float left = 0, float bottom = 0, float right = 0, float top = 0);
  /// Anchors and pivot at one point of the parent (fractions), with a fixed size and offset.
  void Place(Vector2 anchor, Vector2 anchored_position, Vector2 size, Vector2 pivot = {0.5f, 0.5f});

  /// The parent rectangle this one is laid out in: the parent's RectTransform, or the canvas.
  Rect ParentRect() const;
  /// The own rectangle in its local frame (pivot at the origin), canvas units.
  Rect LocalRect() const;
  /// Where the pivot sits in the parent's local frame.
  Vector2 PivotInParent() const;
  /// Local frame to window pixels (origin top left, y down).
  Affine2 ToScreen() const;
  /// Whether a window point (pixels) falls inside the rectangle.
  bool ContainsScreenPoint(Vector2 pixel) const;
  /// The rectangle's bounding box in window pixels, y down (x, y is the top-left corner).
  Rect ScreenBounds() const;

  /// While one lives, rectangles remember their computed frames (nothing may move meanwhile):
  /// drawing and hit tests walk many rectangles whose parents are shared.
  struct MemoScope {
    MemoScope();
    ~MemoScope();
  };

 private:
  Rect ComputeLocalRect() const;
  Affine2 ComputeToScreen() const;
  bool MemoValid() const;
  mutable uint64_t memo_epoch_ = 0;
  mutable bool memo_has_local_ = false, memo_has_screen_ = false;
  mutable Rect memo_local_;
  mutable Affine2 memo_screen_;
  Vector2 anchor_min_{0.5f, 0.5f}, anchor_max_{0.5f, 0.5f};
  Vector2 anchored_position_;
  Vector2 size_delta_{100, 100};
  Vector2 pivot_{0.5f, 0.5f};
};

/// The RectTransform of an object, added when missing.
RectTransform* EnsureRect(SceneObject* object);

}  // namespace zp::ui
