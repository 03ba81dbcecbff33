/*
 * Takes a screen from creation through showing to its frame steps. Creation caches the root object
 * and its opacity group, which the later steps rely on; showing resets the opacity and the pop,
 * and the frame step advances both before it hands over to the subclass. Showing and hiding go
 * through the virtual SetActive, so a subclass's override also serves the first hide and
 * HideAllUIs.
 */
#include "game/presentation/ui_base.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/time.h"
#include "game/presentation/ui_theme.h"
#include "game/services/zp_persistent.h"

void UIBase::OnCreate() {
  _game_object = GetSceneObject();
  _root_canvas_group = _game_object->GetComponent<zp::ui::CanvasGroup>();
  if (!_root_canvas_group)
    throw std::logic_error("screen \"" + _game_object->Name() +
                           "\" has no opacity group (CanvasGroup) on its root object");
  // The object must be cached by now: the base SetActive returns early without it, which would
  // leave the new screen showing.
  OnAwake();
  SetActive(false);
}

bool UIBase::Active() const {
  return _game_object && _game_object->ActiveSelf();
}

void UIBase::SetActive(bool active) {
  if (!_game_object) return;  // before its creation step a screen has nothing to show
  if (!active) {
    _game_object->SetActive(false);
    return;
  }
  UITheme::Refresh(_game_object);  // the language may have changed while hidden
  DoBeforeShown();
  _root_canvas_group->SetAlpha(0.01f);
  if (PopPanel) {
    _pop_time = 0;
    PopPanel->SetLocalScale({UITheme::kPopFrom, UITheme::kPopFrom, 1});
  }
  _game_object->SetActive(true);
}

void UIBase::OnFrame() {
  const float dt = zp::Time::DeltaTime();
  // From 0.01 the ramp takes 0.99 / 6.5, about 0.15 s; the cap keeps a long frame from passing 1.
  if (_root_canvas_group->Alpha() < 1)
    _root_canvas_group->SetAlpha(std::min(1.0f, _root_canvas_group->Alpha() + dt * 6.5f));
  if (PopPanel && _pop_time >= 0) {
    _pop_time += dt;
    const float s = UITheme::PopScale(_pop_time);
    PopPanel->SetLocalScale({s, s, 1});
    // Tested after the scale is written, so the frame that reaches kPopTime still sets its scale,
    // and the panel keeps it.
    if (_pop_time >= UITheme::kPopTime) _pop_time = -1;
  }
  OnUpdate();
}

void UIBase::HideAllUIs(const std::vector<UIBase*>* exepts) {
  ZPPersistent* root = ZPPersistent::Instance.Get();
  if (!root) return;
  std::vector<UIBase*> shown;
  root->GetSceneObject()->Visit(true, [&](zp::SceneObject* o) {
    for (UIBase* ui : o->GetComponents<UIBase>())
      if (ui->Active()) shown.push_back(ui);
    return true;
  });
  // Hiding waits until the walk is over, so the active flags do not change under Visit.
  for (UIBase* ui : shown) {
    if (exepts && std::find(exepts->begin(), exepts->end(), ui) != exepts->end()) continue;
    ui->SetActive(false);
  }
}
