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

/// The same bodies on bare Bullet, with Bullet's own spring joints.
class BareWorld {
 public:
  /// `substeps` world steps per physics step of 0.02 s.
  BareWorld(int figures, int substeps = 1);
  ~BareWorld();
  void Step();
  /// Mean height of the figures' Root parts (shows whether they still stand).
  float MeanRootHeight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The Root parts' bodies of the figures built by BuildOnLayer.
std::vector<RigidBody*> LayerRoots();
/// Mean height of the figures' Root parts in the engine's scene.
float LayerMeanRootHeight();

}  // namespace zp::bench
