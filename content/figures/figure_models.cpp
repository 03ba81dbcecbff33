// The figure models and why they are tuned the way they are (figures measured with zp-lab; the
// table is in docs/zp-lab.md).
//
// What a push does. A car's contact adds Root forward x 400 + up x 20 (N s) to the Root after the
// world step; the same frame's movement step then pulls the Root's horizontal velocity 80 % of
// the way to the input (zero when standing) before the next world step can share the push with
// the rest of the figure. So of the forward 400 only 80 reaches the figure, while the upward 20
// is never braked. An obstacle pushes a figure at most once per pass (PushGate): one push per
// part it touched threw these light figures 20 to 50 units up.
// Masses. The figures are light (Bobby 4.3 mass units, Chunk 4.9, Stretch 2.7; the pelvis about
// a seventh, the torso the heaviest part), so one push lifts the Root past its ground ray.
// Struck and limp. A push leaves the Root far faster than walking can (a car's: hundreds of
// units/s before the brake), so a Root 60 units/s off the input (knock_speed) has been struck and
// the figure goes limp at once, whatever its ray says (BecomeRagdollInAir); before, a ball only
// tilted low, wide Chunk 15 to 25 degrees and it slid away upright. Struck, it goes loose
// (struck_limp_strength instead of the limp drives' 25, which held it as a stiff statue that flew
// off upright) and is not braked while it flies: faster than struck_brake_speed over the floor,
// higher than struck_brake_height above it, and within struck_flight_seconds of the strike.
// Braked in the air, its pelvis was pulled back against the car's front and it landed on its
// feet in a third of the runs; unbraked for longer than about half a second, the car carried it
// along on its roof or front and off the road's end. Off balance otherwise (a stumble, a bar on
// a turning table, lying after the flight) the movement brakes the Root toward the floor under
// it (off_balance_brake 0.8): unbraked, a figure that lost its balance for a moment on the tables
// flopped down and was swept off, and a ball on the slope rolled it back down again and again.
// The limp drive (25) rolls a figure lying any way until its ray finds the floor; once the figure
// is slow over the floor the balance drive stands it up, at most 4 rad/s (balance_speed_limit: a
// visible push up of about 0.25 s from 60 degrees).
// Balance drives and rays. The ray must be longer than walking needs; since a strike decides the
// knockdown, the balance drives are firm (1500): the pelvis tilts 2 to 7 degrees walking (10 to
// 12 with the weak drives of 500 to 700 that a ball's push needed before). Chunk's pelvis is
// rounded: with a box one, lying limp on its back its ray pointed level and it never got up.
// Heads. Toy-like and large, a quarter of the standing height, but no heavier: a heavier head
// hurt the tumbling. (In an earlier round Bobby lost its balance walking with a ball of 0.2 to
// 0.24; with the controller as it is now a ball of 0.28 walks as steadily as 0.18 did: tilt 2
// degrees, lab tests of walking in tests/ragdoll.)
// Drag. Every part has a linear drag (1.5/s; Stretch 1/s): it keeps thrown heights and walking
// hops small. It costs walking speed, so MoveSpeed is 10 (Chunk 10.5) for 7.3 to 7.8 units/s, and
// the jumps get a stronger JumpForce (the Root's upward speed for the 0.2 s jump phase).
// Settings scaled with the mass. FeetMountForce (the controller's default 25 N pushes a figure
// of 4 units down as hard as its weight) is 4 (Stretch 2.4); PunchForce (the default 15 N s would
// throw a hand of 0.13 at 120 units/s) is 1.3 to 2: more spun the arm so fast in one step that
// the elbow opened.
// Friction. Feet 0.9 so that standing figures grip and the step cycle moves them; the rest 0.5
// so that a figure on the ground slides and rolls rather than sticking.
// Shapes. Capsules for limbs (they roll over edges and each other without catching), boxes for
// feet (a flat sole to stand on) and for the blocky models' torsos, spheres for round heads.
// Stretch's head and torso are heavier than its thin build suggests: a heavier top lags when a
// car sweeps the legs, which tumbles the figure more often.
// Limits. Hips swing 60 degrees forward and 20 back, knees bend 100 degrees one way. The step
// cycle adds to the leg targets every physics step; unbounded, the leg snaps straight at the
// hand-over and kicks the figure up to a unit off the ground. The head and torso have a modest
// range; the arms are free so that punches and reaches reach the poses their targets ask for.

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

// A medium build: box torso, large round head, capsule limbs.
// Keeps its torso straight.
FigureDesign Bobby() {
  FigureDesign f;
  f.name = "Bobby";
  f.root = Box(0.32f, 0.16f, 0.22f, 0.64f);
  f.body = Box(0.38f, 0.42f, 0.24f, 0.96f);
  f.head = Sphere(0.28f, 0.32f);
  f.upper_arm = Capsule(0.06f, 0.3f, 0.19f);
  f.lower_arm = Capsule(0.05f, 0.26f, 0.13f);
  f.upper_leg = Capsule(0.085f, 0.45f, 0.4f);
  f.lower_leg = Capsule(0.07f, 0.42f, 0.29f);
  f.foot = Box(0.15f, 0.08f, 0.28f, 0.16f, 0.9f);
  f.feet_mount_force = 4;
  f.punch_force = 2;
  f.drag = 1.5f;
  f.jump_force = 7;
  f.balance_height = 1.1f;
  f.balance_strength = 1500;
  f.become_ragdoll_in_air = true;
  f.knock_speed = 60;
  f.struck_limp_strength = 8;
  f.struck_brake_speed = 10;
  f.struck_brake_height = 1.2f;
  f.struck_flight_seconds = 0.6f;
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
  f.root = Capsule(0.13f, 0.42f, 0.75f);
  f.body = Box(0.5f, 0.46f, 0.3f, 1.2f);
  f.head = Box(0.52f, 0.5f, 0.48f, 0.38f);
  f.upper_arm = Capsule(0.075f, 0.28f, 0.22f);
  f.lower_arm = Capsule(0.065f, 0.24f, 0.15f);
  f.upper_leg = Capsule(0.1f, 0.37f, 0.42f);
  f.lower_leg = Capsule(0.085f, 0.33f, 0.3f);
  f.foot = Box(0.19f, 0.09f, 0.3f, 0.18f, 0.9f);
  f.feet_mount_force = 4;
  f.punch_force = 1.9f;
  f.drag = 1.5f;
  f.jump_force = 6.5f;
  f.move_speed = 10.5f;
  f.balance_height = 1.1f;
  f.balance_strength = 1500;
  f.become_ragdoll_in_air = true;
  f.knock_speed = 60;
  f.struck_limp_strength = 6.5f;
  f.struck_brake_speed = 10;
  f.struck_brake_height = 1.2f;
  f.struck_flight_seconds = 0.6f;
  f.bending_body = true;
  f.color = {0.3f, 0.7f, 0.35f, 1};
  return f;
}

// A tall, thin build of capsules with long legs and a small head. Goes limp whenever it loses
// its balance (BecomeRagdollInAir), so a hit makes it tumble, and switches its drives on again once
// its ground ray finds the floor while it is slow.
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
  f.root = Capsule(0.1f, 0.3f, 0.37f);
  f.body = Capsule(0.15f, 0.5f, 0.7f);
  f.head = Sphere(0.31f, 0.3f);
  f.upper_arm = Capsule(0.05f, 0.34f, 0.1f);
  f.lower_arm = Capsule(0.045f, 0.3f, 0.07f);
  f.upper_leg = Capsule(0.075f, 0.5f, 0.24f);
  f.lower_leg = Capsule(0.06f, 0.48f, 0.17f);
  f.foot = Box(0.13f, 0.08f, 0.28f, 0.1f, 0.9f);
  f.feet_mount_force = 2.4f;
  f.punch_force = 1.3f;
  f.drag = 1;
  f.jump_force = 6.6f;
  f.balance_height = 1.25f;
  f.balance_strength = 1500;
  f.become_ragdoll_in_air = true;
  f.knock_speed = 60;
  f.struck_limp_strength = 18;
  f.struck_brake_speed = 10;
  f.struck_brake_height = 1.2f;
  f.struck_flight_seconds = 0.4f;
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
