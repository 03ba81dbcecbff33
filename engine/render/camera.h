#pragma once
// Cameras and their post-processing layer. A camera draws the scene from its node (looking along
// the node's +z, +x to the right of the picture) into the whole window, after cameras of lower
// depth. A PostProcessLayer on the same object, while enabled, runs the post pass for that camera.
#include <vector>

#include "engine/core/object.h"
#include "engine/render/matrix.h"

namespace zp {

class Camera : public Component {
 public:
  Camera();
  ~Camera() override;

  float field_of_view = 60;  // vertical, degrees
  float near_clip = 0.3f;    // metres
  float far_clip = 1000;     // metres
  /// Cleared to this colour when there is no sky (or clear_with_sky is false).
  Color background = Color(0.494f, 0.784f, 1, 1);
  bool clear_with_sky = true;
  int depth = 0;

  /// World to eye space.
  Matrix4 ViewMatrix() const;
  /// Eye to clip space for a picture of this aspect (width / height).
  Matrix4 ProjectionMatrix(float aspect) const;
  /// A world point as viewport coordinates: x right and y up in [0, 1], z metres in front.
  Vector3 WorldToViewportPoint(Vector3 world, float aspect) const;

  /// The active, enabled camera of the highest depth (the first of those), or null.
  static Camera* Main();
  static const std::vector<Camera*>& All();
};

/// The switchable post pass of a camera: tone mapping, bloom, vignette and edge smoothing. It keeps
/// the scene's colours: the tone curve leaves every colour whose brightest channel is below 0.8 as
/// it is and rolls brighter ones off toward 1 keeping their hue and saturation (only light far
/// above 1, like the sun, goes toward white); the bloom is a soft glow of what is brighter than
/// the threshold.
class PostProcessLayer : public Component {
 public:
  bool tone_mapping = true;
  float exposure = 1;  // multiplies the scene before the tone curve
  bool bloom = true;
  float bloom_threshold = 1;  // brightest channel above which pixels glow (a soft knee below it)
  float bloom_intensity = 0.3f;
  bool vignette = true;
  float vignette_strength = 0.15f;
  bool antialiasing = true;  // FXAA-style edge smoothing
};

}  // namespace zp
