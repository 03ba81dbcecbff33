#pragma once
// How a name label ("NameLabel", content/scenes/name_label.cpp) fits the view: nearer to the camera
// than the follow distance a label shrinks with its distance, so it keeps the size it has over the
// followed figure instead of growing over the screen (and the HUD); right in front of the camera
// it fades out, and far away too, so a crowd's names do not pile up over the course.
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/render/text_mesh.h"

namespace content {

/// Sizes and fades the label it sits on by its distance from the main camera, every frame.
class NameLabelFit : public zp::Component {
 public:
  static constexpr float kFullSizeDistance = 14;  ///< the follow camera's distance
  static constexpr float kSmallestScale = 0.3f;
  static constexpr float kNearFade[2] = {2.5f, 5};  ///< gone at the first, whole from the second
  static constexpr float kFarFade[2] = {32, 48};    ///< whole up to the first, gone from the second

  zp::Ref<zp::TextMesh> text, shadow;

  /// The label's scale at `distance` units from the camera.
  static float Scale(float distance);
  /// Its opacity there (0: not drawn).
  static float Opacity(float distance);

  void OnFrame() override;
};

}  // namespace content
