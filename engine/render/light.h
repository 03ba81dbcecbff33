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

  /// A warm sun; the sky's fill (RenderSettings) lights what it does not reach.
  Color color = Color(1, 0.93f, 0.8f, 1);
  float intensity = 0.62f;
  bool shadows = true;
  float shadow_strength = 0.85f;  // share of the sun a shadow takes away (the fill stays)
  float shadow_distance = 40;     // metres around the camera's focus that get shadows
  /// Shapes whose bounding sphere is smaller (metres) cast no shadow: a figure's eyes or buttons
  /// would cost the shadow pass their triangles for a speck.
  float min_caster_radius = 0.06f;

  /// The light used for drawing, or null.
  static DirectionalLight* Main();
};

/// Scene-wide lighting, fog and sky. Reset with the statics.
struct RenderSettings {
  /// Fill light of the sky on surfaces facing up, blending into `ground_ambient` on surfaces
  /// facing down (a hemisphere light): shade keeps its colour instead of turning brown or black.
  Color ambient = Color(0.64f, 0.7f, 0.82f, 1);
  Color ground_ambient = Color(0.62f, 0.57f, 0.5f, 1);
  /// Light added on the edges of lit shapes seen side-on (not on floors facing up), so figures
  /// stand out from the background; black for none.
  Color rim = Color(0.24f, 0.26f, 0.3f, 1);
  bool fog = true;
  /// The sky's horizon colour, so the far ground fades into it.
  Color fog_color = Color(0.494f, 0.784f, 1, 1);
  float fog_start = 60;  // metres from the camera where fog begins (the play area stays crisp)
  float fog_end = 300;   // metres where it is complete
  /// The sky's material (ShaderKind::kSky; float "_Rotation" in degrees); null: clear colour.
  MaterialPtr skybox;

  static RenderSettings& Current();
  /// A fresh sky material, #3D8BFF above to #7EC8FF at the horizon, with "_Rotation" 0.
  static MaterialPtr MakeDefaultSky();
};

}  // namespace zp
