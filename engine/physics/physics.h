#pragma once
// The physics layer's queries and settings: ray casts against layer masks, the layers' collision
// matrix, gravity, and the contact record that OnContactBegin/OnContactEnd receive.
//
// Between physics steps the scene's nodes are the truth: a moved node teleports its bodies at the
// start of the next step. Ray casts see the world as of the last step (or the last
// SyncTransforms), the way the game reads them from its per-frame steps.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace zp {

class Collider;
class RigidBody;
class SceneObject;

/// One contact between a pair of colliders, seen from one side of the pair.
struct Contact {
  /// The collider of the side receiving the event.
  Collider* this_collider = nullptr;
  /// The collider on the other side; null when it was destroyed (only in OnContactEnd).
  Collider* other_collider = nullptr;
  /// The other collider's scene object; null when it is gone.
  SceneObject* other_object = nullptr;
  /// The rigid body the other collider belongs to; null for a static collider.
  RigidBody* other_body = nullptr;
  /// A world point of the contact (the deepest one of the pair).
  Vector3 point;
  /// Unit world normal pointing from the other side toward this side.
  Vector3 normal;
  /// Velocity of the other side minus this side at the point as the step began (the approach
  /// speed of a new contact), units/s.
  Vector3 relative_velocity;
  /// Impulse the step applied to this side through the pair, N s (mass units x units/s).
  Vector3 impulse;
};

/// What a ray cast hit.
struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  /// Distance from the ray's origin, units.
  float distance = 0;
  Collider* collider = nullptr;
  /// The rigid body the collider belongs to; null for a static collider.
  RigidBody* rigid_body = nullptr;
  /// The collider's scene object.
  SceneObject* object = nullptr;
};

/// How AddForce-like calls change a body's motion.
enum class ForceMode {
  kForce,           ///< N, spread over the next physics step (mass-dependent)
  kAcceleration,    ///< units/s^2 over the next step, mass ignored
  kImpulse,         ///< N s, an instant change of momentum
  kVelocityChange,  ///< units/s, an instant change of velocity, mass ignored
};

struct Physics {
  static constexpr uint32_t kAllLayers = 0xffffffffu;

  /// Closest hit of a ray from `origin` along `direction` (need not be unit) within `max_distance`
  /// units against colliders on layers in `layer_mask`; false when nothing is hit.
  static bool Raycast(Vector3 origin, Vector3 direction, float max_distance,
                      uint32_t layer_mask = kAllLayers, RaycastHit* hit = nullptr);
  /// Every hit of the ray (one per collider), nearest first.
  static std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float max_distance,
                                            uint32_t layer_mask = kAllLayers);
  /// Whether ray casts report trigger colliders (default true).
  static void SetQueriesHitTriggers(bool hit);
  static bool QueriesHitTriggers();

  /// Stops (ignore true) or restarts collisions between colliders on layers a and b (0..31).
  static void IgnoreLayerCollision(int a, int b, bool ignore = true);
  /// True when layers a and b do not collide.
  static bool GetIgnoreLayerCollision(int a, int b);

  /// Gravity, units/s^2; (0, -9.81, 0) by default.
  static Vector3 Gravity();
  static void SetGravity(Vector3 g);

  /// Brings the world up to date with the scene now (bodies, colliders and moved nodes), which a
  /// step otherwise does at its start; use before ray casts that must see nodes just moved.
  static void SyncTransforms();
};

}  // namespace zp
