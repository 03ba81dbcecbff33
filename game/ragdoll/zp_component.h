#pragma once
// Base of the game's own components: caches its node and scene object once InitBaseComponent has
// run, and offers placement accessors on them.
#include <string>

#include "engine/core/object.h"

class ZPComponent : public zp::Component {
 public:
  /// Caches this component's node and scene object; everything below needs it to have run.
  virtual void InitBaseComponent();

  zp::Vector3 Position() const { return _node->Position(); }
  void SetPosition(zp::Vector3 p) { _node->SetPosition(p); }
  zp::Vector3 LocalPosition() const { return _node->LocalPosition(); }
  void SetLocalPosition(zp::Vector3 p) { _node->SetLocalPosition(p); }
  /// World forward axis; setting it turns the node to look along the vector.
  zp::Vector3 Forward() const { return _node->Forward(); }
  void SetForward(zp::Vector3 f) { _node->SetForward(f); }
  zp::Quaternion Rotation() const { return _node->Rotation(); }
  void SetRotation(zp::Quaternion q) { _node->SetRotation(q); }
  /// The own active flag of the scene object (not whether its parents are active).
  bool Active() const { return _sceneObject->ActiveSelf(); }
  void SetActive(bool active) { _sceneObject->SetActive(active); }

  void Normalize();
  zp::Node* CreateChild(const std::string& name);
  template <class T>
  T* CreateChild(const std::string& name);

 protected:
  zp::Node* _node = nullptr;
  zp::SceneObject* _sceneObject = nullptr;
};

#include "game/ragdoll/zp_helper.h"

template <class T>
T* ZPComponent::CreateChild(const std::string& name) {
  return ZPHelper::CreateChild<T>(_node, name);
}
