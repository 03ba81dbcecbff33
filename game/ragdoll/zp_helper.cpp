/*
 * Resets nodes under a parent and turns a hue into an opaque colour. A new child is attached
 * first, then gets an identity local transform, and its subtree takes the parent's layer.
 */
#include "game/ragdoll/zp_helper.h"

#include <cmath>

void ZPHelper::SetLayerForAllChildren(zp::Node* node, int layer) {
  node->GetSceneObject()->Visit(true, [layer](zp::SceneObject* o) {
    o->SetLayer(layer);
    return true;
  });
}

void ZPHelper::Normalize(zp::Node* node) {
  node->SetLocalPosition(zp::Vector3::Zero());
  node->SetLocalRotation(zp::Quaternion::Identity());
  node->SetLocalScale(zp::Vector3::One());
  if (zp::Node* parent = node->Parent())
    SetLayerForAllChildren(node, parent->GetSceneObject()->Layer());
}

void ZPHelper::NormalizeToParent(zp::Node* node, zp::Node* parent) {
  // Attach before normalising: Normalize reads the layer from the current parent.
  node->SetParent(parent, true);
  Normalize(node);
}

zp::Node* ZPHelper::CreateChild(zp::Node* parent, const std::string& name) {
  zp::SceneObject* o = zp::SceneObject::Create(name);
  NormalizeToParent(o->GetNode(), parent);
  return o->GetNode();
}

// The hue circle is cut into six sectors, with f the position inside one. For h = 0.25, s = 1.5,
// so i = 1 and f = 0.5, giving (128, 255, 0).
zp::Color32 ZPHelper::HSL2RGB(float h) {
  float s = h * 6.0f;
  int i = static_cast<int>(s);  // truncation toward zero
  float f = s - static_cast<float>(i);
  float r, g, b;
  switch (i) {
    case 0:
      r = 1, g = f, b = 0;
      break;
    case 1:
      r = 1 - f, g = 1, b = 0;
      break;
    case 2:
      r = 0, g = 1, b = f;
      break;
    case 3:
      r = 0, g = 1 - f, b = 1;
      break;
    case 4:
      r = f, g = 0, b = 1;
      break;
    case 5:
      r = 1, g = 0, b = 1 - f;
      break;
    // h = 1 gives i = 6 and ends here as grey, not red.
    default:
      r = g = b = 0.5f;
      break;
  }
  // Inputs below zero (never passed by the game) give negative channels: they clamp to 0.
  auto byte = [](float c) {
    float v = std::nearbyint(c * 255.0f);  // halves to the even neighbour
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  return {byte(r), byte(g), byte(b), 255};
}
