#pragma once
// A button: runs its click handlers when a pointer (mouse or touch) goes down and comes back up on
// it. Handlers added by code can be replaced: RemoveAllListeners then AddListener.
#include "engine/ui/selectable.h"
#include "engine/ui/ui_event.h"

namespace zp::ui {

class Button : public Selectable {
 public:
  /// The click handlers.
  UiEvent<>& OnClick() { return on_click_; }
  /// Clicks as a pointer would (when it takes input).
  void Press();
  /// A pointer click presses the button.
  void OnPointerClick(Vector2 pixel) override { Press(); }

 private:
  UiEvent<> on_click_;
};

}  // namespace zp::ui
