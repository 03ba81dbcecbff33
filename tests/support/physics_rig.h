#pragma once
// A figure-shaped test rig for the physics benchmark and tests: thirteen parts of about 1.8 units
// and 47 mass units (Root 10), twelve joints, and a field of boxes and balls, described once and
// built both on the engine's physics layer and on bare Bullet.
#include <memory>
#include <vector>

#include "engine/core/math.h"

class btDiscreteDynamicsWorld;

namespace zp {
class RigidBody;
}

namespace zp::bench {

// The layers of the rig's ground and of its figures' parts.
constexpr int kGroundLayer = 8;
constexpr int kPlayersLayer = 9;

struct PartSpec {
  const char* name;
  int parent;      // index of the connected part; -1: the world
  bool capsule;    // else a box
  Vector3 size;    // capsule: (radius, height, -); box: full extents
  Vector3 center;  // world position for a figure standing at the origin
  Vector3 joint;   // world position of the joint to the parent
  float mass;
  float spring;
};

/// The thirteen parts in the order of the game's body-part enumeration.
const std::vector<PartSpec>& FigureParts();

/// Where figure i of n stands, and where prop i of the 36 starts.
Vector3 FigurePosition(int i, int n);
Vector3 PropPosition(int i);
constexpr int kProps = 36;

/// Builds n figures, the props and a ground through the engine's components (a clean engine).
void BuildOnLayer(int figures);

/// The same bodies on bare Bullet.
class BareWorld {
 public:
  enum class Joints {
    /// Bullet's own spring joints: 6-DOF spring constraints, the part's stiffness on the three
    /// angular axes, the linear axes locked (the Root's free).
    kSprings,
    /// The layer's standing work done by stock Bullet: 6-DOF constraints with the three linear and
    /// three angular rows locked (the Root held upright to the world by its three angular rows,
    /// linear free), the layer's solver settings (20 iterations, 30 for the joints, split
    /// impulse, contact ERP 0.2), the parts of one figure never paired (an overlap filter by
    /// figure, as the layer's broadphase filter).
    kLocked,
  };
  /// `substeps` world steps per physics step of 0.02 s.
  explicit BareWorld(int figures, int substeps = 1, Joints joints = Joints::kSprings);
  ~BareWorld();
  void Step();
  /// Mean height of the figures' Root parts (shows whether they still stand).
  float MeanRootHeight() const;
  /// Contact manifolds with at least one contact now.
  int TouchingPairs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The Root parts' bodies of the figures built by BuildOnLayer.
std::vector<RigidBody*> LayerRoots();
/// Mean height of the figures' Root parts in the engine's scene.
float LayerMeanRootHeight();

}  // namespace zp::bench
