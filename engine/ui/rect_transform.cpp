/*
 * Turns anchors, pivot, size delta and the node's transform into rectangles and maps to window
 * pixels. Both results recurse upward: LocalRect needs ParentRect, which asks the parent's
 * LocalRect, and ToScreen multiplies onto the parent's ToScreen, until a canvas or a missing
 * parent rectangle ends the chain. Hit tests and bounds are built on these two. Inside a MemoScope
 * each object keeps both results for the current epoch, so shared parents are worked out once.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"
#include "engine/ui/ui_system.h"

namespace zp::ui {

Affine2 Affine2::operator*(const Affine2& o) const {
  return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
          b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

Affine2 Affine2::Inverse() const {
  float det = a * d - b * c;
  if (std::fabs(det) < 1e-12f) return {};
  float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Affine2 Affine2::Rotate(float degrees) {
  float r = degrees * 3.14159265358979f / 180.0f;
  float cs = std::cos(r), sn = std::sin(r);
  return {cs, sn, -sn, cs, 0, 0};
}

void RectTransform::StretchToParent(float left, float bottom, float right, float top) {
  anchor_min_ = {0, 0};
  anchor_max_ = {1, 1};
  pivot_ = {0.5f, 0.5f};
  // With the anchors in the parent's corners, the delta is minus the summed insets and the centred
  // pivot moves by half their difference: left 10 and right 30 make it 40 narrower and shift it by
  // -10.
  size_delta_ = {-(left + right), -(bottom + top)};
  anchored_position_ = {(left - right) * 0.5f, (bottom - top) * 0.5f};
}

void RectTransform::SetSize(Vector2 size) {
  Rect p = ParentRect();
  // Solves ComputeLocalRect's size formula for the delta at the parent's present size: anchors 0
  // to 1 in a parent 400 wide and a wanted width of 300 store -100. With such anchors a later
  // resize of the parent still changes the width.
  size_delta_ = {size.x - p.width * (anchor_max_.x - anchor_min_.x),
                 size.y - p.height * (anchor_max_.y - anchor_min_.y)};
}

void RectTransform::Place(Vector2 anchor, Vector2 anchored_position, Vector2 size, Vector2 pivot) {
  anchor_min_ = anchor_max_ = anchor;
  anchored_position_ = anchored_position;
  size_delta_ = size;
  pivot_ = pivot;
}

namespace {
// Looks at the direct parent node only; null makes the callers fall back to the canvas frame.
RectTransform* ParentRectTransform(const RectTransform* r) {
  Node* p = r->GetNode() ? r->GetNode()->Parent() : nullptr;
  if (!p) return nullptr;
  // A canvas restarts the layout at the window.
  if (r->GetSceneObject()->GetComponent<Canvas>()) return nullptr;
  return p->GetSceneObject()->GetComponent<RectTransform>();
}
}  // namespace

Rect RectTransform::ParentRect() const {
  if (RectTransform* p = ParentRectTransform(this)) return p->LocalRect();
  if (Canvas* c = FindCanvas(GetSceneObject())) return c->CanvasRect();
  return {0, 0, static_cast<float>(UI::ScreenWidth()), static_cast<float>(UI::ScreenHeight())};
}

namespace {
// A g_epoch of 0 means remembering is off. g_next_epoch only counts up, so frames kept from an
// earlier scope cannot match a later one.
uint64_t g_epoch = 0, g_next_epoch = 0;
int g_memo_depth = 0;
}  // namespace

RectTransform::MemoScope::MemoScope() {
  // Nested scopes share the outermost one's epoch, so frames already remembered stay usable inside
  // them.
  if (g_memo_depth++ == 0) g_epoch = ++g_next_epoch;
}

RectTransform::MemoScope::~MemoScope() {
  if (--g_memo_depth == 0) g_epoch = 0;
}

bool RectTransform::MemoValid() const {
  if (g_epoch == 0) return false;
  // The first query in a new epoch drops both old frames, so opening a scope need not visit the
  // objects.
  if (memo_epoch_ != g_epoch) {
    memo_epoch_ = g_epoch;
    memo_has_local_ = memo_has_screen_ = false;
  }
  return true;
}

Rect RectTransform::LocalRect() const {
  if (!MemoValid()) return ComputeLocalRect();
  if (!memo_has_local_) {
    memo_local_ = ComputeLocalRect();
    memo_has_local_ = true;
  }
  return memo_local_;
}

Affine2 RectTransform::ToScreen() const {
  if (!MemoValid()) return ComputeToScreen();
  if (!memo_has_screen_) {
    memo_screen_ = ComputeToScreen();
    memo_has_screen_ = true;
  }
  return memo_screen_;
}

Rect RectTransform::ComputeLocalRect() const {
  // A canvas is centred on its origin whatever its pivot, to match the frame ComputeToScreen gives
  // it.
  if (GetSceneObject()->GetComponent<Canvas>()) {
    Rect c = GetSceneObject()->GetComponent<Canvas>()->CanvasRect();
    return {-c.width * 0.5f, -c.height * 0.5f, c.width, c.height};
  }
  Rect p = ParentRect();
  // Anchors 0.25 to 0.75 in a parent 800 wide with a delta of -20 give w = 380; a pivot of 0.5
  // then puts the left edge at -190.
  float w = p.width * (anchor_max_.x - anchor_min_.x) + size_delta_.x;
  float h = p.height * (anchor_max_.y - anchor_min_.y) + size_delta_.y;
  return {-pivot_.x * w, -pivot_.y * h, w, h};
}

Vector2 RectTransform::PivotInParent() const {
  Rect p = ParentRect();
  // The reference point is the pivot's fraction of the anchor box: anchors 0 to 1 across -400..400
  // with pivot 0.25 give -200, before the anchored position is added.
  float x0 = p.x + p.width * anchor_min_.x, x1 = p.x + p.width * anchor_max_.x;
  float y0 = p.y + p.height * anchor_min_.y, y1 = p.y + p.height * anchor_max_.y;
  return {x0 + (x1 - x0) * pivot_.x + anchored_position_.x,
          y0 + (y1 - y0) * pivot_.y + anchored_position_.y};
}

Affine2 RectTransform::ComputeToScreen() const {
  const Node* n = GetNode();
  Vector3 s = n->LocalScale();
  float angle = n->LocalRotation().EulerAngles().z;
  if (Canvas* c = GetSceneObject()->GetComponent<Canvas>()) {
    // The canvas frame: origin at the window's centre, y up, canvas units.
    float k = c->CurrentScale();
    return Affine2{k, 0, 0, -k, UI::ScreenWidth() * 0.5f, UI::ScreenHeight() * 0.5f};
  }
  Affine2 parent;
  if (RectTransform* p = ParentRectTransform(this)) {
    parent = p->ToScreen();
  } else {
    Canvas* c = FindCanvas(GetSceneObject());
    float k = c ? c->CurrentScale() : 1.0f;
    Rect cr = ParentRect();
    // Canvas frame with the parent rect's centre at the origin.
    parent = Affine2{k, 0, 0, -k, UI::ScreenWidth() * 0.5f, UI::ScreenHeight() * 0.5f} *
             Affine2::Translate(-cr.width * 0.5f - cr.x, -cr.height * 0.5f - cr.y);
  }
  Vector2 pv = PivotInParent();
  // Applied right to left: scale and then rotate about the own pivot, move the pivot to its place
  // in the parent, then map as the parent does. Rotating before an uneven scale would skew the
  // rectangle.
  return parent * Affine2::Translate(pv.x, pv.y) * Affine2::Rotate(angle) *
         Affine2::Scale(s.x, s.y);
}

bool RectTransform::ContainsScreenPoint(Vector2 pixel) const {
  Vector2 local = ToScreen().Inverse().Apply(pixel);
  return LocalRect().Contains(local);
}

Rect RectTransform::ScreenBounds() const {
  Affine2 m = ToScreen();
  Rect r = LocalRect();
  // Rotation and the y flip can make any corner the outermost, so all four are mapped before
  // taking the extremes.
  Vector2 pts[4] = {m.Apply({r.x, r.y}), m.Apply({r.XMax(), r.y}), m.Apply({r.XMax(), r.YMax()}),
                    m.Apply({r.x, r.YMax()})};
  float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
  for (auto& p : pts) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

RectTransform* EnsureRect(SceneObject* object) {
  if (auto* r = object->GetComponent<RectTransform>()) return r;
  return object->AddComponent<RectTransform>();
}

}  // namespace zp::ui
