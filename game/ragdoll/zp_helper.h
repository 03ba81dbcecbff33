#pragma once
// Static operations on the scene hierarchy and the hue-to-colour conversion of player colours.
#include <string>

#include "engine/core/object.h"

struct ZPHelper {
  /// Sets the layer on the node's object and every descendant, inactive ones included.
  static void SetLayerForAllChildren(zp::Node* node, int layer);
  /// Local placement to the identity; then, with a parent, takes over the parent's layer.
  static void Normalize(zp::Node* node);
  /// Makes `parent` the parent (world placement kept), then Normalize.
  static void NormalizeToParent(zp::Node* node, zp::Node* parent);
  /// A new empty object at the parent's origin on the parent's layer; returns its node.
  static zp::Node* CreateChild(zp::Node* parent, const std::string& name);
  template <class T>
  static T* CreateChild(zp::Node* parent, const std::string& name) {
    return CreateChild(parent, name)->GetSceneObject()->AddComponent<T>();
  }
  /// Colour of hue h in [0, 1] at full saturation and half lightness; h = 1 gives mid grey.
  static zp::Color32 HSL2RGB(float h);
};
