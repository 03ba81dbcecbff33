#pragma once
// Authored assets referred to by name: a template is a named recipe (engine.h) that builds a fresh
// object tree; a picture is a named image that the renderer and the screen toolkit look up in their
// own registries.
#include <string>

#include "engine/core/engine.h"

namespace zp {

struct TemplateAsset {
  std::string name;
  /// Builds a fresh tree below `parent` (null: at the top level); null when no recipe has the name.
  SceneObject* Clone(Node* parent = nullptr) const {
    return Engine::Get().Instantiate(name, parent);
  }
  bool Exists() const { return Recipes::HasTemplate(name); }
  bool operator==(const TemplateAsset&) const = default;
};

struct PictureAsset {
  std::string name;
  bool operator==(const PictureAsset&) const = default;
};

}  // namespace zp
