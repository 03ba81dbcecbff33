#pragma once
// Scene objects, their nodes and their components.
//
// A scene object has a name, an own active flag, a layer, components and a node. It is active in
// the hierarchy when it and all its parents are. An object owns its components and, through its
// node, its children. Objects are made with SceneObject::Create and go away with zp::Destroy, which
// takes effect at the end of the frame (engine.h). Components get the engine's hooks only while
// their object is active in the hierarchy and they are enabled.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace zp {

class Component;
class SceneObject;
struct Contact;  // defined by engine/physics
class Routine;
class RoutineHandle;
void DontDestroyOnLoad(SceneObject* object);

/// A place in the scene hierarchy: parent, ordered children, local and world placement.
class Node {
 public:
  SceneObject* GetSceneObject() const { return owner_; }
  const std::string& Name() const;

  Node* Parent() const { return parent_; }
  /// Re-parents the node (nullptr: to the top level). With keep_world the world placement stays
  /// the same; otherwise the local placement does. Refuses to make a node its own ancestor, and to
  /// move a node into or out of a tree whose destruction steps are running.
  void SetParent(Node* parent, bool keep_world = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Node* Child(int i) const;
  /// The descendant at a path of child names separated by '/', e.g. "floor_2/tile_3_4".
  Node* Find(const std::string& path) const;
  int SiblingIndex() const;
  Node* Root();
  bool IsChildOf(const Node* ancestor) const;

  Vector3 LocalPosition() const { return local_position_; }
  void SetLocalPosition(Vector3 p);
  Quaternion LocalRotation() const { return local_rotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 LocalScale() const { return local_scale_; }
  void SetLocalScale(Vector3 s);
  Vector3 LocalEulerAngles() const { return local_rotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 Position() const;
  void SetPosition(Vector3 p);
  Quaternion Rotation() const;
  void SetRotation(Quaternion q);
  /// Sets world position and rotation at once (one change for physics).
  void SetPositionAndRotation(Vector3 p, Quaternion q);
  /// The product of the scales down to this node (rotation and shear ignored).
  Vector3 LossyScale() const;
  Vector3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }

  Vector3 Forward() const { return Rotation() * Vector3::Forward(); }
  /// Turns the node so its forward axis looks along `f` with the world up.
  void SetForward(Vector3 f) { SetRotation(Quaternion::LookRotation(f, Vector3::Up())); }
  Vector3 Right() const { return Rotation() * Vector3::Right(); }
  Vector3 Up() const { return Rotation() * Vector3::Up(); }

  Vector3 TransformPoint(Vector3 local) const;
  /// Exact inverse of TransformPoint through every level (a zero scale maps to 0 on its axis).
  Vector3 InverseTransformPoint(Vector3 world) const;
  /// A local vector to world space: scaled and rotated by every level, not moved.
  Vector3 TransformVector(Vector3 local) const;
  /// Exact inverse of TransformVector (a zero scale maps to 0 on its axis).
  Vector3 InverseTransformVector(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return Rotation() * local; }
  Vector3 InverseTransformDirection(Vector3 world) const {
    return Quaternion::Inverse(Rotation()) * world;
  }
  /// Rotates the node about the world up or another world axis by degrees.
  void RotateAround(Vector3 point, Vector3 axis, float degrees);

  /// Counts every change of this node's own local placement; a change of an ancestor moves the
  /// node too, so compare world placements when that matters.
  uint64_t PlacementVersion() const { return version_; }
  /// Counts changes of placement of any node in the process (cheap test for "anything moved").
  static uint64_t GlobalPlacementVersion();

 private:
  friend class SceneObject;
  friend class Engine;
  explicit Node(SceneObject* owner) : owner_(owner) {}
  void Touch();

  SceneObject* owner_;
  Node* parent_ = nullptr;
  std::vector<Node*> children_;
  Vector3 local_position_;
  Quaternion local_rotation_;
  Vector3 local_scale_ = Vector3::One();
  uint64_t version_ = 0;
};

/// An entity of a scene.
class SceneObject : public HandleTarget {
 public:
  /// Makes an empty, active object on layer 0 below `parent` (at the top level when null), at the
  /// parent's origin.
  static SceneObject* Create(const std::string& name, Node* parent = nullptr);
  ~SceneObject() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  Node* GetNode() { return &node_; }
  const Node* GetNode() const { return &node_; }
  Ref<SceneObject> Handle() { return Ref<SceneObject>(this); }

  bool ActiveSelf() const { return active_; }
  /// Sets the own active flag. Objects that become active in the hierarchy for the first time get
  /// their creation step; routines of objects that become inactive are stopped.
  void SetActive(bool active);
  bool ActiveInHierarchy() const;
  int Layer() const { return layer_; }
  void SetLayer(int layer);
  /// Counts changes that can change which components are active and enabled, or where they
  /// hang, in the process: creating, naming, SetActive, SetLayer, SetEnabled, re-parenting,
  /// attaching, freeing. (Cheap test for "the hierarchy may have changed".)
  static uint64_t GlobalStructureVersion();
  /// True from zp::Destroy until the object is gone at the end of the frame.
  bool IsDestroying() const;
  /// True below a top-level object kept across scene loads.
  bool IsPersistent() const;

  /// Adds a component; its creation step runs now when the object is active (after the build
  /// when a recipe is building).
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  /// First T on this object or its descendants, depth first; inactive ones only when asked.
  template <class T>
  T* GetComponentInChildren(bool include_inactive = false) {
    T* found = nullptr;
    Visit(include_inactive, [&](SceneObject* o) {
      if (!found) found = o->GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool include_inactive = false) {
    std::vector<T*> out;
    Visit(include_inactive, [&](SceneObject* o) {
      for (T* t : o->GetComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  /// First T on this object or its ancestors.
  template <class T>
  T* GetComponentInParent() {
    for (Node* n = &node_; n; n = n->Parent())
      if (T* t = n->GetSceneObject()->GetComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  /// Depth-first walk of this object and its descendants, parents first; `fn` returns false to
  /// stop. Inactive subtrees are skipped unless include_inactive.
  template <class F>
  bool Visit(bool include_inactive, F&& fn) {
    if (!include_inactive && !active_) return true;
    if (!fn(this)) return false;
    for (size_t i = 0; i < node_.children_.size(); ++i)
      if (!node_.children_[i]->GetSceneObject()->Visit(include_inactive, fn)) return false;
    return true;
  }

 private:
  friend class Node;
  friend class Engine;
  friend class Component;
  friend void DontDestroyOnLoad(SceneObject* object);
  explicit SceneObject(const std::string& name);
  void Attach(std::unique_ptr<Component> c);

  std::string name_;
  Node node_{this};
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<SceneObject>> owned_children_;  // same order as node_.children_
  int layer_ = 0;
  bool active_ = true;
  bool destroying_ = false;
  bool dying_ = false;  // its destruction steps have begun: no new creation steps, no moves
  bool persistent_ = false;
  long creation_order_ = 0;
};

/// Behaviour attached to a scene object. Hooks run on the main thread from the frame loop.
class Component : public HandleTarget {
 public:
  ~Component() override;

  SceneObject* GetSceneObject() const { return object_; }
  Node* GetNode() const { return object_ ? object_->GetNode() : nullptr; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  /// Enabled and on an object active in the hierarchy: the hooks run.
  bool IsActiveAndEnabled() const;
  bool Created() const { return created_; }

  /// Starts a routine owned by this component: it runs now until its first wait. Refused, with a
  /// warning and an empty handle, when the object is inactive or being destroyed.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& routine);
  void StopAllRoutines();

  // The life of a component, in order (engine.cpp codes each step once):
  //
  // Creation. A component's creation step (OnCreate) runs once, the first time its object is
  // active in the hierarchy, enabled or not: when it is added to an active object, or when its
  // object (or an ancestor) becomes active. Steps run in the order the components were added:
  // across a whole tree, parents' components before their children's when the tree is built top
  // down. Inside a build (a template or scene recipe, Engine::BuildScope) they wait until the
  // outermost build ends; outside one, "now", before AddComponent or SetActive returns. A
  // component added by another's OnCreate outside a build is created at once, before the rest
  // of the pass goes on.
  //
  // Start. Scene-start steps (OnSceneStart) follow in the order of the creation steps, before
  // the next physics step and frame step (frame loop, engine.h); a component that is disabled or
  // inactive by then starts once it is active and enabled again.
  //
  // Per frame. OnPhysicsStep, the contact hooks and OnFrame run, in creation order, only while
  // the component is enabled and its object active in the hierarchy (IsActiveAndEnabled).
  //
  // Destruction. zp::Destroy marks the object; at the end of the frame (step 7) every marked
  // tree is fixed (nothing moves in or out; what its hooks add is never created) and the
  // destruction steps (OnDestroyed) run over the whole tree, parents before children, each
  // object's components in the order they were added, and only for components whose creation
  // step ran. Routines of the tree are stopped first. Then the tree is freed: children before
  // their parent, each object's components after its children. A scene load destroys every
  // object not kept with DontDestroyOnLoad the same way before it builds the new scene.

  /// Creation step: when the object first becomes active in the hierarchy.
  virtual void OnCreate() {}
  /// Before the first frame or physics step after creation; may start a routine.
  virtual void OnSceneStart() {}
  /// Once per frame, in creation order. (These two defaults mark the component as having
  /// none, so the frame loop passes it by from then on without touching it.)
  virtual void OnFrame() { no_frame_step_ = true; }
  /// Once per fixed physics step of 0.02 s, before the world steps.
  virtual void OnPhysicsStep() { no_physics_step_ = true; }
  virtual void OnContactBegin(const Contact& contact) {}
  virtual void OnContactEnd(const Contact& contact) {}
  /// When the object is destroyed (only for components whose creation step ran).
  virtual void OnDestroyed() {}

 private:
  friend class SceneObject;
  friend class Engine;
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool create_queued_ = false;
  bool no_frame_step_ = false;    // its class has no OnFrame of its own
  bool no_physics_step_ = false;  // nor an OnPhysicsStep
  long order_ = 0;
  size_t slot_ = 0;  // index in the engine's list of components
};

}  // namespace zp
