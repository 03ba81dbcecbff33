#pragma once
// Materials: a shader kind, a main colour and named float and colour properties. The sky's
// material reads the float "_Rotation" (degrees about the world up).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace zp {

class Texture;

enum class ShaderKind {
  kLit,    // diffuse with the directional light, shadows, ambient and fog
  kUnlit,  // flat colour, fog
  kText,   // alpha from a glyph atlas times colour, unlit, no depth write
  kSky,    // vertical gradient "_SkyTint" to "_GroundColor" with "_HorizonColor", "_Rotation"
};

class Material {
 public:
  explicit Material(ShaderKind kind = ShaderKind::kLit, Color color = Color::White());
  /// A copy has the same properties and its own batching identity.
  Material(const Material& other);
  Material& operator=(const Material& other);

  ShaderKind kind;
  /// The main colour ("_Color"); alpha < 1 draws the material blended after opaque ones.
  Color color = Color::White();
  /// Optional texture multiplied with the colour (the text atlas for kText).
  std::shared_ptr<Texture> texture;
  /// Drawn in the shadow pass (kLit only).
  bool cast_shadows = true;

  /// Named float properties, e.g. "_Rotation" on the sky, "_Glossiness" on lit ones.
  float GetFloat(const std::string& name, float fallback = 0) const;
  void SetFloat(const std::string& name, float value);
  bool HasFloat(const std::string& name) const { return floats_.count(name) != 0; }
  /// Named colours; "_Color" is the main colour.
  Color GetColor(const std::string& name = "_Color") const;
  void SetColor(const std::string& name, Color value);
  void SetColor(Color value) { color = value; }
  bool Transparent() const { return color.a < 0.999f || kind == ShaderKind::kText; }
  /// A process-unique number for batching.
  uint64_t Id() const { return id_; }

 private:
  std::map<std::string, float> floats_;
  std::map<std::string, Color> colors_;
  uint64_t id_;
};

using MaterialPtr = std::shared_ptr<Material>;

/// An RGBA8 or single-channel picture held on the CPU and uploaded when first drawn.
class Texture {
 public:
  Texture(int width, int height, int channels);
  int width, height, channels;  // channels 1 (alpha) or 4 (RGBA)
  bool repeat = false;          // wrap coordinates outside [0, 1] (tiled ground)
  std::vector<uint8_t> pixels;  // rows top first
  /// Call after editing pixels.
  void MarkChanged() { ++version_; }
  uint64_t Version() const { return version_; }

 private:
  uint64_t version_ = 1;
};

}  // namespace zp
