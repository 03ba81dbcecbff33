/*
 * Decides how visible each name label is, so that a crowd of players stays readable. Every ZPHud
 * registers itself in a shared list, and the first one to call CrowdOpacity in a frame lays out
 * all of them. The layout projects the labels to screen rectangles, ranks them by distance and
 * gives each a target opacity, toward which the shown value then fades.
 */
#include "game/players/zp_hud.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_system.h"
#include "game/presentation/ui_game_hud.h"

std::vector<ZPHud*> ZPHud::all_;
long ZPHud::laid_out_frame_ = -1;

ZPHud::ZPHud() {
  all_.push_back(this);
}

ZPHud::~ZPHud() {
  // The list holds plain pointers, so a label that stayed in it would be used after its
  // destruction.
  std::erase(all_, this);
}

void ZPHud::SetHUD(const std::string& nick_name, zp::Color color, bool is_local_player) {
  _is_local = is_local_player;
  if (zp::TextMesh* t = TextShadow.Get()) t->SetText(nick_name);
  if (zp::TextMesh* t = Text.Get()) {
    t->SetText(nick_name);
    t->SetColor(color);
  }
  if (zp::SceneObject* o = LocalPlayerIndicator.Get()) o->SetActive(is_local_player);
}

float ZPHud::CrowdOpacity(float own) {
  // Stored before the layout, which reads it. Labels that have not asked yet this frame are judged
  // by the value from their last call.
  _own = own;
  if (laid_out_frame_ != zp::Time::FrameCount()) LayOutCrowd();
  // Negative marks a label that no layout has covered yet, such as one created after this frame's
  // layout; it shows in full.
  return _crowd < 0 ? 1 : _crowd;
}

namespace {

bool Overlap(const zp::ui::Rect& a, const zp::ui::Rect& b, float margin) {
  return a.x < b.XMax() + margin && b.x < a.XMax() + margin && a.y < b.YMax() + margin &&
         b.y < a.YMax() + margin;
}

}  // namespace

void ZPHud::LayOutCrowd() {
  laid_out_frame_ = zp::Time::FrameCount();
  const zp::Camera* camera = zp::Camera::Main();
  const float w = static_cast<float>(zp::ui::UI::ScreenWidth());
  const float h = static_cast<float>(zp::ui::UI::ScreenHeight());
  struct Entry {
    ZPHud* hud;
    float distance;
  };
  std::vector<Entry> order;
  for (ZPHud* hud : all_) {
    // Labels skipped below keep these defaults: full opacity as target and no room taken.
    hud->_target = 1;
    hud->_screen_rect = {};
    zp::TextMesh* text = hud->Text.Get();
    const zp::SceneObject* o = hud->GetSceneObject();
    if (!camera || w <= 0 || h <= 0 || !text || !o || !o->ActiveInHierarchy()) continue;
    const zp::Node* n = o->GetNode();
    const zp::Node* eye = camera->GetNode();
    // The text stands on the label's point, upright, across the view.
    const zp::Vector2 size = text->Size() * n->LossyScale().x;
    const zp::Vector3 at = n->Position();
    const zp::Vector3 right = eye->Right() * (size.x * 0.5f);
    const zp::Vector3 up = zp::Vector3::Up() * size.y;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool in_front = true;
    for (const zp::Vector3 p : {at - right, at + right, at - right + up, at + right + up}) {
      const zp::Vector3 v = camera->WorldToViewportPoint(p, w / h);
      // A corner at or behind the near plane has no usable projection, so the whole label counts
      // as out of view.
      if (v.z <= camera->near_clip) in_front = false;
      x0 = std::min(x0, v.x * w);
      x1 = std::max(x1, v.x * w);
      // Viewport height grows upward and screen height downward: 0.9 on a 1000 pixel screen is 100
      // pixels from the top.
      y0 = std::min(y0, (1 - v.y) * h);
      y1 = std::max(y1, (1 - v.y) * h);
    }
    if (!in_front) {
      hud->_target = hud->_is_local ? 1 : 0;
      continue;
    }
    hud->_screen_rect = {x0, y0, x1 - x0, y1 - y0};
    // A label faded out by its own fit (right at the lens, far away) takes no room.
    if (hud->_own <= 0.01f) continue;
    order.push_back({hud, (at - eye->Position()).Magnitude()});
  }
  // Nearest first, the own label before all.
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (a.hud->_is_local != b.hud->_is_local) return a.hud->_is_local;
    return a.distance < b.distance;
  });
  // The HUD's top band (the stage title, the progress bar, the leave button) is theirs: no label
  // starts above the lowest of them.
  float band = 0;
  if (UIGameHUD* hud = UIGameHUD::Instance.Get()) {
    for (const zp::SceneObject* o :
         {hud->Progress, hud->TextStage ? hud->TextStage->GetSceneObject() : nullptr}) {
      if (!o || !o->ActiveInHierarchy()) continue;
      if (auto* r = o->GetComponent<zp::ui::RectTransform>())
        band = std::max(band, r->ScreenBounds().YMax() + kCrowdMargin);
    }
  }
  std::vector<zp::ui::Rect> clear;
  for (const Entry& e : order) {
    const zp::ui::Rect& r = e.hud->_screen_rect;
    if (!e.hud->_is_local) {
      const bool cut = r.x < 0 || r.y < band || r.XMax() > w || r.YMax() > h;
      // The own label counts toward kMaxClear too. Once the limit is reached the remaining labels
      // are hidden, overlapping or not.
      if (cut || clear.size() >= kMaxClear) {
        e.hud->_target = 0;
        continue;
      }
      if (std::any_of(clear.begin(), clear.end(),
                      [&](const zp::ui::Rect& c) { return Overlap(r, c, kCrowdMargin); })) {
        // A faint label is not added to the clear ones, so it does not push back those behind it.
        e.hud->_target = kOverlapOpacity;
        continue;
      }
    }
    // The own label gets here untested and first, so the others give way to it.
    clear.push_back(r);
  }
  // A full fade between 0 and 1 takes kCrowdFadeSeconds.
  const float step = zp::Time::DeltaTime() / kCrowdFadeSeconds;
  for (ZPHud* hud : all_) {
    if (hud->_crowd < 0) {
      hud->_crowd = hud->_target;  // the first layout shows at once
      continue;
    }
    // The clamp stops at the target: from 0.3 toward 0 with a step of 0.4 gives 0, not -0.1, which
    // would read as not laid out.
    hud->_crowd = hud->_crowd > hud->_target ? std::max(hud->_target, hud->_crowd - step)
                                             : std::min(hud->_target, hud->_crowd + step);
  }
}
