#pragma once
// The directional light (one per scene: the first active, enabled one is used), ambient light,
// fog and the sky. The light shines along its node's forward axis.
#include "engine/core/object.h"
#include "engine/render/material.h"

namespace zp {

class DirectionalLight : public Component {
 public:
  DirectionalLight();
  ~DirectionalLight() override;

  Color color = Color(1, 0.96f, 0.9f, 1);
  float intensity = 1;
  bool shadows = true;
  float shadow_strength = 0.8f;  // 0 no darkening, 1 black shadows
  float shadow_distance = 40;    // metres around the camera's focus that get shadows

  /// The light used for drawing, or null.
  static DirectionalLight* Main();
};

/// Scene-wide lighting, fog and sky. Reset with the statics.
struct RenderSettings {
  Color ambient = Color(0.32f, 0.35f, 0.42f, 1);
  bool fog = true;
  Color fog_color = Color(0.68f, 0.79f, 0.92f, 1);
  float fog_start = 40;  // metres from the camera where fog begins
  float fog_end = 160;   // metres where it is complete
  /// The sky's material (ShaderKind::kSky; float "_Rotation" in degrees); null: clear colour.
  MaterialPtr skybox;

  static RenderSettings& Current();
  /// A fresh blue-to-haze sky material with "_Rotation" 0.
  static MaterialPtr MakeDefaultSky();
};

}  // namespace zp
