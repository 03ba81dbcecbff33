/*
 * Works out how many window pixels a canvas unit covers, and what an object inherits from its
 * ancestors. Scale and rectangle come from the screen size held by UI, so they follow a resize.
 * The Effective functions share one walk from the object up to the root.
 */
#include "engine/ui/canvas.h"

#include <cmath>

#include "engine/ui/ui_system.h"

namespace zp::ui {

float Canvas::ScaleFactor(int width, int height) const {
  if (width <= 0 || height <= 0 || reference_resolution.x <= 0 || reference_resolution.y <= 0)
    return 1;
  float lw = std::log2(width / reference_resolution.x);
  float lh = std::log2(height / reference_resolution.y);
  // Blending in log space gives a geometric mean: a 3840x1080 window against 1920x1080 has lw = 1
  // and lh = 0, so a match of 0.5 yields 2^0.5, about 1.41.
  return std::exp2(mathf::Lerp(lw, lh, match_width_or_height));
}

float Canvas::CurrentScale() const {
  return ScaleFactor(UI::ScreenWidth(), UI::ScreenHeight());
}

Rect Canvas::CanvasRect() const {
  float k = CurrentScale();
  return {0, 0, UI::ScreenWidth() / k, UI::ScreenHeight() / k};
}

Canvas* FindCanvas(SceneObject* object) {
  return object ? object->GetComponentInParent<Canvas>() : nullptr;
}

namespace {
template <class F>
void ForGroups(SceneObject* object, F&& f) {
  for (Node* n = object ? object->GetNode() : nullptr; n; n = n->Parent())
    for (CanvasGroup* g : n->GetSceneObject()->GetComponents<CanvasGroup>())
      if (g->Enabled()) f(*g);
}
}  // namespace

float EffectiveAlpha(SceneObject* object) {
  float a = 1;
  ForGroups(object, [&](CanvasGroup& g) { a *= g.Alpha(); });
  return a;
}

bool EffectiveInteractable(SceneObject* object) {
  bool on = true;
  ForGroups(object, [&](CanvasGroup& g) { on = on && g.interactable; });
  return on;
}

bool EffectiveBlocksRaycasts(SceneObject* object) {
  bool on = true;
  ForGroups(object, [&](CanvasGroup& g) { on = on && g.blocks_raycasts; });
  return on;
}

}  // namespace zp::ui
