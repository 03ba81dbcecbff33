#pragma once
// The base of every screen. A screen is a component on its root scene object, which also carries
// the opacity group that fades the whole screen; there is one instance of each screen class,
// registered in the class's static `Instance` (a handle that reads as empty once the screen is
// gone). Screens are built shown below the persistent root, so their creation step runs at load:
// it caches the object and the opacity group, calls OnAwake (where the class stores its
// Instance) and hides the screen. Showing a screen runs DoBeforeShown, starts the opacity at
// 0.01 and ramps it to 1 (6.5 per second of game time), and pops its panel when it has one.
#include <vector>

#include "engine/core/object.h"
#include "engine/ui/canvas.h"

class UIBase : public zp::Component {
 public:
  /// Creation step: caches the screen's object and opacity group (a screen without one is a
  /// construction error: std::logic_error), calls OnAwake, then hides the screen.
  void OnCreate() override;
  /// The opacity ramp, the panel's pop and then OnUpdate, while shown.
  void OnFrame() override;

  /// Whether the screen is shown.
  virtual bool Active() const;
  /// Shows (DoBeforeShown, opacity 0.01, activate; also when already shown) or hides.
  virtual void SetActive(bool active);

  /// Hides every shown screen below the persistent root, in hierarchy order, except those in
  /// `exepts` (may be null or empty).
  static void HideAllUIs(const std::vector<UIBase*>* exepts = nullptr);

  /// The panel that pops in when the screen is shown (none: nothing pops). Set by the recipe.
  zp::Node* PopPanel = nullptr;

 protected:
  /// Stores the screen in its class's Instance; nothing else.
  virtual void OnAwake() = 0;
  /// Refreshes texts and state before the screen becomes visible (every show).
  virtual void DoBeforeShown() {}
  /// Per-frame work while shown.
  virtual void OnUpdate() {}

  zp::SceneObject* _game_object = nullptr;
  zp::ui::CanvasGroup* _root_canvas_group = nullptr;
  /// Seconds of game time since the panel started to pop (negative: not popping).
  float _pop_time = -1;
};
