// The figure models and why they are tuned the way they are.
//
// Masses. The figures are light (about 25 mass units, the pelvis a sixth of it) so that an
// obstacle's push of 400 N s on the Root (a car: Root forward x 400 + up x 20) is a real blow:
// it throws the figure several units and is meant to tip it, where a heavy figure of about 47
// units with a Root of 10 only slid. The torso carries the most mass above the pelvis, so a push
// on the pelvis leaves the upper body behind and the figure rotates.
// Friction. Feet 0.9 so that standing figures grip and the step cycle moves them; the rest 0.5
// so that a figure on the ground slides and rolls rather than sticking.
// Shapes. Capsules for limbs (they roll over edges and each other without catching), boxes for
// feet (a flat sole to stand on) and for the blocky models' torsos, spheres for round heads.
// Limits. Hips swing 60 degrees forward and 20 back, knees bend 100 degrees one way. The step
// cycle adds to the leg targets every physics step (a thigh target reaches ~110 degrees and a
// knee ~140 in one step); unbounded, the leg snaps straight at the hand-over and kicks the figure
// up to a unit off the ground. With these limits the Root stays within about 0.2 below and 0.35
// above its standing height while walking. The head and torso have a modest range; the arms
// are free so that punches and reaches reach the poses their targets ask for.
// Balance. The ground ray is 0.6 longer than the standing Root height for Bobby (1.6) and Chunk
// (1.45): walking hops stay inside it (they reach about +0.35), while a car that touches five or
// more parts at once (each contact adds 20 upward to the Root) throws the figure clear of it, so
// it loses its balance and gets up once it has slowed down. Stretch, which goes limp whenever it
// loses its balance, keeps the default 2.5 so that its own jumps (Root about 1.1 higher) do not
// make it limp. Jumps: JumpForce 6 (the Root's upward speed while the 0.2 s jump phase lasts)
// lifts these light figures about 1.1 units.
// Knocks: while a figure is controlled, the movement step pulls the Root's horizontal velocity
// 80 % of the way to the input every frame, which brakes a shove on the Root within a few frames,
// and the balance drive holds the Root upright; see zp-lab's knockdown figures.

#include "content/figures/figures.h"

#include "engine/core/engine.h"

namespace content {

namespace {

PartDesign Box(float x, float y, float z, float mass, float friction = 0.5f) {
  return {PartShape::kBox, {x, y, z}, mass, friction};
}
PartDesign Capsule(float radius, float height, float mass, float friction = 0.5f) {
  return {PartShape::kCapsule, {radius, height, 0}, mass, friction};
}
PartDesign Sphere(float radius, float mass, float friction = 0.5f) {
  return {PartShape::kSphere, {radius, 0, 0}, mass, friction};
}

// A medium build: box torso, round head, capsule limbs. Stays driven when it loses its balance
// (no limp state) and keeps its torso straight.
FigureDesign Bobby() {
  FigureDesign f;
  f.name = "Bobby";
  f.root = Box(0.32f, 0.16f, 0.22f, 4);
  f.body = Box(0.38f, 0.42f, 0.24f, 6);
  f.head = Sphere(0.15f, 2);
  f.upper_arm = Capsule(0.06f, 0.3f, 1.2f);
  f.lower_arm = Capsule(0.05f, 0.26f, 0.8f);
  f.upper_leg = Capsule(0.085f, 0.45f, 2.5f);
  f.lower_leg = Capsule(0.07f, 0.42f, 1.8f);
  f.foot = Box(0.15f, 0.08f, 0.28f, 1.0f, 0.9f);
  f.balance_height = 1.6f;
  f.color = {0.95f, 0.55f, 0.2f, 1};
  return f;
}

// A short, wide, heavy build with a big block head and short legs. Bends its torso with the
// vertical rotate input.
FigureDesign Chunk() {
  FigureDesign f;
  f.name = "Chunk";
  f.hip_height = 0.8f;
  f.knee_height = 0.43f;
  f.ankle_height = 0.1f;
  f.waist_height = 0.95f;
  f.shoulder_height = 1.42f;
  f.neck_height = 1.48f;
  f.elbow_drop = 0.26f;
  f.forearm_length = 0.24f;
  f.leg_spread = 0.15f;
  f.shoulder_spread = 0.36f;
  f.hand_radius = 0.085f;
  f.root = Box(0.42f, 0.14f, 0.26f, 5);
  f.body = Box(0.5f, 0.46f, 0.3f, 8);
  f.head = Box(0.3f, 0.28f, 0.28f, 2.5f);
  f.upper_arm = Capsule(0.075f, 0.28f, 1.5f);
  f.lower_arm = Capsule(0.065f, 0.24f, 1.0f);
  f.upper_leg = Capsule(0.1f, 0.37f, 2.8f);
  f.lower_leg = Capsule(0.085f, 0.33f, 2.0f);
  f.foot = Box(0.19f, 0.09f, 0.3f, 1.2f, 0.9f);
  f.balance_height = 1.45f;
  f.bending_body = true;
  f.color = {0.3f, 0.7f, 0.35f, 1};
  return f;
}

// A tall, thin build of capsules with long legs and a small head. Goes limp whenever it loses
// its balance (BecomeRagdollInAir) and switches its drives on again once its ground ray finds the
// floor while it is slow.
FigureDesign Stretch() {
  FigureDesign f;
  f.name = "Stretch";
  f.hip_height = 1.08f;
  f.knee_height = 0.58f;
  f.ankle_height = 0.1f;
  f.waist_height = 1.22f;
  f.shoulder_height = 1.72f;
  f.neck_height = 1.8f;
  f.elbow_drop = 0.32f;
  f.forearm_length = 0.3f;
  f.leg_spread = 0.11f;
  f.shoulder_spread = 0.25f;
  f.hand_radius = 0.06f;
  f.root = Capsule(0.1f, 0.3f, 3.5f);
  f.body = Capsule(0.15f, 0.5f, 5);
  f.head = Sphere(0.12f, 1.6f);
  f.upper_arm = Capsule(0.05f, 0.34f, 1.0f);
  f.lower_arm = Capsule(0.045f, 0.3f, 0.7f);
  f.upper_leg = Capsule(0.075f, 0.5f, 2.3f);
  f.lower_leg = Capsule(0.06f, 0.48f, 1.6f);
  f.foot = Box(0.13f, 0.08f, 0.28f, 0.9f, 0.9f);
  f.become_ragdoll_in_air = true;
  f.color = {0.3f, 0.5f, 0.95f, 1};
  return f;
}

}  // namespace

const std::vector<FigureDesign>& FigureDesigns() {
  static const std::vector<FigureDesign> designs = {Bobby(), Chunk(), Stretch()};
  return designs;
}

const FigureDesign* FindFigureDesign(const std::string& name) {
  for (const FigureDesign& d : FigureDesigns())
    if (d.name == name) return &d;
  return nullptr;
}

void RegisterFigures() {
  for (const FigureDesign& d : FigureDesigns())
    zp::Recipes::AddTemplate(d.name, [d](zp::Node* parent) { return BuildFigure(d, parent); });
}

}  // namespace content
