/*
 * Stores named material properties in maps and gives each constructed material, copies included,
 * its own id from one atomic counter; textures start as zero-filled pixel arrays.
 */
#include "engine/render/material.h"

#include <atomic>

namespace zp {
namespace {
std::atomic<uint64_t> g_next_material{1};
}

Material::Material(ShaderKind k, Color c) : kind(k), color(c), id_(g_next_material++) {}

Material::Material(const Material& o)
    : kind(o.kind),
      color(o.color),
      texture(o.texture),
      cast_shadows(o.cast_shadows),
      floats_(o.floats_),
      colors_(o.colors_),
      id_(g_next_material++) {}

// id_ is not assigned, so the target keeps its own number. The texture is shared, not duplicated.
Material& Material::operator=(const Material& o) {
  kind = o.kind;
  color = o.color;
  texture = o.texture;
  cast_shadows = o.cast_shadows;
  floats_ = o.floats_;
  colors_ = o.colors_;
  return *this;
}

float Material::GetFloat(const std::string& name, float fallback) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? fallback : it->second;
}

void Material::SetFloat(const std::string& name, float value) {
  floats_[name] = value;
}

Color Material::GetColor(const std::string& name) const {
  // The main colour lives in its own field and never enters colors_; SetColor makes the same
  // split.
  if (name == "_Color") return color;
  auto it = colors_.find(name);
  return it == colors_.end() ? Color::White() : it->second;
}

void Material::SetColor(const std::string& name, Color value) {
  if (name == "_Color")
    color = value;
  else
    colors_[name] = value;
}

// Casting first computes the product in size_t; 32768 x 32768 x 4 would overflow int.
Texture::Texture(int w, int h, int c)
    : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c, 0) {}

}  // namespace zp
