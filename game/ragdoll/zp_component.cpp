/*
 * Caches raw pointers that the accessors and the ZPHelper forwards use without a null check.
 */
#include "game/ragdoll/zp_component.h"

void ZPComponent::InitBaseComponent() {
  _node = GetNode();
  _sceneObject = GetSceneObject();
}

void ZPComponent::Normalize() {
  ZPHelper::Normalize(_node);
}

zp::Node* ZPComponent::CreateChild(const std::string& name) {
  return ZPHelper::CreateChild(_node, name);
}
