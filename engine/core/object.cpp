/*
 * Keeps the scene tree and the poses in it. Each SceneObject holds a Node; a parent's children_
 * lists the nodes below it, its owner's owned_children_ owns the matching objects, and the two
 * must change together, while top-level objects are handed to Engine. Poses are stored relative to
 * the parent, and world values are worked out by walking up the parents on each call. Changes
 * raise global version counters that readers can compare, and Engine is told of activation changes
 * after the tree is linked up again.
 */
#include "engine/core/object.h"

#include <algorithm>

#include "engine/core/diagnostics.h"
#include "engine/core/engine.h"
#include "engine/core/routine.h"

namespace zp {
namespace {
uint64_t g_placement_version = 0;
// Raised by creating, destroying, renaming and re-parenting objects, by attaching components, and
// by layer, active and enabled changes.
uint64_t g_structure_version = 0;
}  // namespace

// ---- Node ----------------------------------------------------------------------------------

const std::string& Node::Name() const {
  return owner_->Name();
}

Node* Node::Child(int i) const {
  return i >= 0 && i < ChildCount() ? children_[static_cast<size_t>(i)] : nullptr;
}

// Takes one path part per pass and moves to the first child of that name, without backtracking:
// for "arm/hand", if the first "arm" has no "hand", the result is null even when a second "arm"
// has one.
Node* Node::Find(const std::string& path) const {
  const Node* n = this;
  size_t start = 0;
  while (n && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const Node* next = nullptr;
    if (part.empty()) {
      next = n;  // "a//b" and a trailing '/' stay where they are
    } else {
      for (Node* c : n->children_)
        if (c->Name() == part) {
          next = c;
          break;
        }
    }
    n = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An empty path finds nothing, while "/" gives the node itself.
  return const_cast<Node*>(n == this && path.empty() ? nullptr : n);
}

int Node::SiblingIndex() const {
  if (!parent_) return 0;
  auto& c = parent_->children_;
  return static_cast<int>(std::find(c.begin(), c.end(), this) - c.begin());
}

Node* Node::Root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

bool Node::IsChildOf(const Node* ancestor) const {
  // The walk starts at the node itself, so a node counts as its own child; SetParent relies on
  // that.
  for (const Node* n = this; n; n = n->parent_)
    if (n == ancestor) return true;
  return false;
}

void Node::Touch() {
  // Descendants move in the world too, but their version_ stays as it was; the global counter
  // covers them.
  ++version_;
  ++g_placement_version;
}

uint64_t Node::GlobalPlacementVersion() {
  return g_placement_version;
}

void Node::SetLocalPosition(Vector3 p) {
  local_position_ = p;
  Touch();
}
void Node::SetLocalRotation(Quaternion q) {
  // The walks rotate vectors by this value directly, which is right only for unit quaternions.
  local_rotation_ = q.Normalized();
  Touch();
}
void Node::SetLocalScale(Vector3 s) {
  local_scale_ = s;
  Touch();
}

Vector3 Node::LossyScale() const {
  Vector3 s = local_scale_;
  // Multiplies per axis and ignores the rotations between levels. Under a parent scaled (2, 1, 1),
  // a child turned 90 degrees about y reports x scale 2, though its x axis lies along the parent's
  // z and is not stretched.
  for (const Node* p = parent_; p; p = p->parent_) s = Vector3::Scale(s, p->local_scale_);
  return s;
}

Quaternion Node::Rotation() const {
  Quaternion q = local_rotation_;
  for (const Node* p = parent_; p; p = p->parent_) q = p->local_rotation_ * q;
  return q;
}

Vector3 Node::Position() const {
  return parent_ ? parent_->TransformPoint(local_position_) : local_position_;
}

Vector3 Node::TransformPoint(Vector3 local) const {
  Vector3 p = local;
  // Each level scales, then rotates, then moves. With scale 2, a 90 degree turn about y and
  // position (0, 0, 5), the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, -2), then (0, 0, 3).
  for (const Node* n = this; n; n = n->parent_)
    p = n->local_position_ + n->local_rotation_ * Vector3::Scale(n->local_scale_, p);
  return p;
}

namespace {
// Undoes one level's scale; an axis scaled to zero has no inverse and maps to 0.
Vector3 Unscale(Vector3 v, Vector3 s) {
  auto div = [](float a, float b) { return b == 0 ? 0 : a / b; };
  return {div(v.x, s.x), div(v.y, s.y), div(v.z, s.z)};
}
}  // namespace

Vector3 Node::InverseTransformPoint(Vector3 world) const {
  // Undo the levels from the top down: each one's move, then its rotation, then its scale.
  Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  return Unscale(Quaternion::Inverse(local_rotation_) * (p - local_position_), local_scale_);
}

Vector3 Node::TransformVector(Vector3 local) const {
  Vector3 v = local;
  for (const Node* n = this; n; n = n->parent_)
    v = n->local_rotation_ * Vector3::Scale(n->local_scale_, v);
  return v;
}

Vector3 Node::InverseTransformVector(Vector3 world) const {
  Vector3 v = parent_ ? parent_->InverseTransformVector(world) : world;
  return Unscale(Quaternion::Inverse(local_rotation_) * v, local_scale_);
}

void Node::SetPosition(Vector3 p) {
  local_position_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  Touch();
}

void Node::SetRotation(Quaternion q) {
  q = q.Normalized();
  // World rotation is parent * local, so the parent's inverse goes on the left.
  local_rotation_ = parent_ ? (Quaternion::Inverse(parent_->Rotation()) * q).Normalized() : q;
  Touch();
}

void Node::SetPositionAndRotation(Vector3 p, Quaternion q) {
  SetPosition(p);
  SetRotation(q);
}

void Node::RotateAround(Vector3 point, Vector3 axis, float degrees) {
  Quaternion r = Quaternion::AngleAxis(degrees, axis);
  // Both arguments are computed from the old pose before either is set. The node's own rotation
  // turns along with its offset, so it keeps the same side toward the point.
  SetPositionAndRotation(point + r * (Position() - point), r * Rotation());
}

void Node::SetParent(Node* parent, bool keep_world) {
  if (parent == parent_) return;
  // Counted before the checks, so a refused move raises the version too.
  ++g_structure_version;
  auto refuse = [&](const std::string& why, const std::string& instead) {
    Diagnostics::Warn("SetParent(\"" + Name() + "\" -> " +
                          (parent ? "\"" + parent->Name() + "\"" : std::string("top level")) +
                          ") refused: " + why,
                      instead);
  };
  // A cycle would make the walks up the parents endless.
  if (parent && parent->IsChildOf(this)) {
    refuse("the new parent is the node itself or one of its descendants",
           "move the descendant out of the node first");
    return;
  }
  SceneObject* me = owner_;
  // A tree whose destruction steps run keeps exactly the objects it had: all of them go.
  if (me->dying_ || (parent && parent->owner_->dying_)) {
    refuse(std::string(me->dying_ ? "the node's" : "the new parent's") +
               " tree is being destroyed and keeps exactly the objects it had",
           "re-parent before zp::Destroy, or make a new object elsewhere");
    return;
  }
  // The world values must be read while the old parent links still stand.
  bool was_active = me->ActiveInHierarchy();
  Vector3 wp = Position();
  Quaternion wr = Rotation();
  // The world images of the three local axes, scale included.
  const Vector3 units[3] = {Vector3::Right(), Vector3::Up(), Vector3::Forward()};
  Vector3 axes[3];
  for (int i = 0; i < 3; ++i) axes[i] = TransformVector(units[i]);

  // Holds the only ownership while the node is between parents. Once it is filled, a return before
  // it is handed on would destroy the object.
  std::unique_ptr<SceneObject> self;
  if (parent_) {
    auto& owned = parent_->owner_->owned_children_;
    auto it = std::find_if(owned.begin(), owned.end(), [&](auto& u) { return u.get() == me; });
    if (it == owned.end()) {
      refuse("the node's parent does not own it (it is being freed)",
             "keep a Ref to it and test the Ref before moving it");
      return;
    }
    // Moved out first, because erasing a slot that still owned the object would free it.
    self = std::move(*it);
    owned.erase(it);
    auto& c = parent_->children_;
    c.erase(std::find(c.begin(), c.end(), this));
  } else {
    self = Engine::Get().ReleaseRoot(me);
    if (!self) {  // not in the world (being freed)
      refuse("the node is no longer in the world (it is being freed)",
             "keep a Ref to it and test the Ref before moving it");
      return;
    }
  }
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(this);
    parent->owner_->owned_children_.push_back(std::move(self));
  } else {
    Engine::Get().AdoptRoot(std::move(self));
  }
  // Without keep_world the local values stay, so the node takes up the same pose relative to its
  // new parent.
  if (keep_world) {
    local_position_ = parent ? parent->InverseTransformPoint(wp) : wp;
    local_rotation_ = parent ? (Quaternion::Inverse(parent->Rotation()) * wr).Normalized() : wr;
    // Each local axis keeps its world length: the new parent's inverse applied to the old world
    // axis, measured along the new local axis (exact unless the parent shears the node).
    float s[3];
    // An axis of world length 2 under a parent scaled by 4 comes back as length 0.5, which becomes
    // the local scale; a mirrored axis keeps its minus sign through the dot product.
    for (int i = 0; i < 3; ++i) {
      Vector3 l = parent ? parent->InverseTransformVector(axes[i]) : axes[i];
      s[i] = Vector3::Dot(local_rotation_ * units[i], l);
    }
    local_scale_ = {s[0], s[1], s[2]};
  }
  Touch();
  // The node's own flag is unchanged, but the new ancestors may differ in theirs; Engine hears
  // only of a real flip.
  bool now_active = me->ActiveInHierarchy();
  if (now_active && !was_active) Engine::Get().OnActivated(me);
  if (!now_active && was_active) Engine::Get().OnDeactivated(me);
}

// ---- SceneObject ---------------------------------------------------------------------------

SceneObject::SceneObject(const std::string& name) : name_(name) {}

SceneObject::~SceneObject() {
  ++g_structure_version;
  // Children first, then own components; the engine has run the destruction hooks already.
  owned_children_.clear();
  components_.clear();
}

SceneObject* SceneObject::Create(const std::string& name, Node* parent) {
  auto owned = std::unique_ptr<SceneObject>(new SceneObject(name));
  // Taken before owned is moved away; the returned pointer does not own the object.
  SceneObject* o = owned.get();
  ++g_structure_version;
  if (parent) {
    o->dying_ = parent->owner_->dying_;  // made below a tree that is going: it goes with it
    o->node_.parent_ = parent;
    parent->children_.push_back(&o->node_);
    parent->owner_->owned_children_.push_back(std::move(owned));
  } else {
    Engine::Get().AdoptRoot(std::move(owned));
  }
  Engine::Get().OnObjectCreated(o);
  return o;
}

bool SceneObject::ActiveInHierarchy() const {
  for (const Node* n = &node_; n; n = n->parent_)
    if (!n->owner_->active_) return false;
  return true;
}

bool SceneObject::IsPersistent() const {
  // The top-level object's flag decides for its whole tree; a flag set lower down has no effect
  // here.
  const Node* n = &node_;
  while (n->parent_) n = n->parent_;
  return n->owner_->persistent_;
}

bool SceneObject::IsDestroying() const {
  for (const Node* n = &node_; n; n = n->parent_)
    if (n->owner_->destroying_) return true;
  return false;
}

uint64_t SceneObject::GlobalStructureVersion() {
  return g_structure_version;
}

void SceneObject::SetName(const std::string& name) {
  name_ = name;
  ++g_structure_version;
}

void SceneObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  ++g_structure_version;
}

void SceneObject::SetActive(bool active) {
  if (active == active_) return;
  ++g_structure_version;
  bool was = ActiveInHierarchy();
  active_ = active;
  // Below an inactive parent, both was and now are false, so the flag changes without a call to
  // Engine.
  bool now = ActiveInHierarchy();
  if (now && !was) Engine::Get().OnActivated(this);
  if (!now && was) Engine::Get().OnDeactivated(this);
}

void SceneObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // c must not be null. The back pointer is set before Engine is told, so the component already
  // knows its object by then.
  raw->object_ = this;
  ++g_structure_version;
  components_.push_back(std::move(c));
  Engine::Get().OnComponentAttached(raw);
}

// ---- Component -----------------------------------------------------------------------------

Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  // Engine is not called here; the change shows through IsActiveAndEnabled and the structure
  // version.
  enabled_ = enabled;
  ++g_structure_version;
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && object_ && object_->ActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  // A refused start schedules nothing and returns a default handle.
  if (!object_ || !object_->ActiveInHierarchy() || object_->IsDestroying()) {
    Diagnostics::Warn("StartRoutine on \"" + (object_ ? object_->Name() : std::string("?")) +
                          "\" refused: its object is " +
                          (object_ && object_->IsDestroying() ? "being destroyed"
                                                              : "not active in the hierarchy"),
                      "start routines from an active object (OnSceneStart, or after SetActive)");
    return {};
  }
  return RoutineScheduler::Start(this, std::move(routine));
}

void Component::StopRoutine(const RoutineHandle& routine) {
  // Stops through a copy, since the parameter is const.
  RoutineHandle h = routine;
  h.Stop();
}

void Component::StopAllRoutines() {
  RoutineScheduler::StopAll(this);
}

}  // namespace zp
