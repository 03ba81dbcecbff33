// The figure models and why they are tuned the way they are (figures measured with zp-lab; the
// table is in docs/zp-lab.md).
//
// What a push does. A car's contact adds Root forward x 400 + up x 20 (N s) to the Root after the
// world step; the same frame's movement step then pulls the Root's horizontal velocity 80 % of
// the way to the input (zero when standing) before the next world step can share the push with
// the rest of the figure. So of the forward 400 only 80 reaches the figure, while the upward 20
// is never braked. With figures of 25 to 47 mass units (an earlier tuning) that left a shove of
// about 3 units/s that slid the figure 0.3 units: the balance drive (5000) held the Root within
// 2 degrees of upright, and lowering it to 250 still gave only 24 degrees, less than walking
// tilts the Root at that strength. Heavier or lighter Roots, a heavy torso over a light Root and
// feet pressed down hard (to trip) were measured too and never tipped the Root past the 50
// degrees its ground ray needs.
// Masses. So the figures are very light: Bobby 4.3 mass units, Chunk 4.9, Stretch 2.4 (the
// pelvis about a seventh, the torso the heaviest part). One car contact then lifts the Root
// 0.6 to 2 units and throws the figure 2 to 5 units: its ground ray misses, it is off balance
// (Stretch goes limp), lands and stands again within about a second and a half.
// Drag. Every part has a linear drag (1.5/s; Stretch 1/s). A car that drives through a light
// figure pushes it once per part it touches (14 to 30 times, each with 20 upward), and how high
// that throws the figure varies a lot with small changes: without drag Bobby flew about 40 units
// high and needed over 6 s to stand again; with it Bobby flies 1 to 12 units and Chunk 3 to 20
// (1.4 to 6.4 s). The drag also makes walking hops smaller. It costs walking speed
// (MoveSpeed 10 gives 7.4 to 8.1), so the jumps get a stronger JumpForce (Bobby 7, Chunk 6.5,
// Stretch 6.6: the Root's upward speed for the 0.2 s jump phase) to clear about one unit.
// Settings scaled with the mass. FeetMountForce (the controller's default 25 N pushes a figure
// of 4 units down as hard as its weight, and its jumps reached 0.1) is 4 (Stretch 2.4), and
// PunchForce (the default 15 N s would throw a hand of 0.13 at 120 units/s) is 1.6 to 2.4, which
// gives the strikes the hand speeds the heavier figures had (about 20 to 27 units/s).
// Friction. Feet 0.9 so that standing figures grip and the step cycle moves them; the rest 0.5
// so that a figure on the ground slides and rolls rather than sticking.
// Shapes. Capsules for limbs (they roll over edges and each other without catching), boxes for
// feet (a flat sole to stand on) and for the blocky models' torsos, spheres for round heads.
// Limits. Hips swing 60 degrees forward and 20 back, knees bend 100 degrees one way. The step
// cycle adds to the leg targets every physics step (a thigh target reaches ~110 degrees and a
// knee ~140 in one step); unbounded, the leg snaps straight at the hand-over and kicks the figure
// up to a unit off the ground. The head and torso have a modest range; the arms are free so that
// punches and reaches reach the poses their targets ask for.
// Balance. The ground ray (BalanceHeight) sits between the longest ray a walking figure needs
// and what one car contact lifts the Root to (measured along the Root's down axis): Bobby 1.45
// (walking needs up to 1.22, a contact lifts it to 1.74), Chunk 1.2 (1.0 / 1.45). Their jumps
// leave the ray's reach, so they are off balance in the air and balanced again after landing.
// Stretch, which goes limp whenever it loses its balance, keeps the default 2.5 so that its own
// jumps (the ray needs about 2.25) do not make it limp; being the lightest, a contact lifts it
// past 3.
// Getting up. Stretch is the only model that goes limp, and so the only one that tumbles: a car
// tilts it 52 to 127 degrees, a rolling ball 20 to 114 (Bobby and Chunk keep their balance drive
// and tilt 12 to 25). The limp drive (25) is enough to roll so light a figure over until its
// ground ray finds the floor: it stands again from either side, its back, its face and upside
// down within 0.8 s, and after every one of 30 car runs within 7.3 s. (Runs on a floor 1 unit
// thick once left it lying limp for good: the car had pressed its head and torso through the
// floor, so its ray from the pelvis pointed into empty space below.)
// The balance drive stays at 5000. Weaker ones (500, 250, 100) tilt a thrown figure 32, 40, 60
// degrees but never tumble it (the Root keeps its drive while off balance and the pushes act on
// the Root, close to the figure's centre of mass), tilt walking 7 to 23 degrees and slow down
// standing up after a car; a heavy torso over a light Root does not tilt it more and halves jumps.
// Balls. A ball's one push (500 back, no up) only slides a figure 2.5 to 5.7 units; a rolling
// ball pushes on every part contact that begins (8 to 32 of them), which throws the figures 15 to
// 100 units and off balance in most runs (Chunk, low and wide, sometimes slides along upright).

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
  f.root = Box(0.32f, 0.16f, 0.22f, 0.64f);
  f.body = Box(0.38f, 0.42f, 0.24f, 0.96f);
  f.head = Sphere(0.15f, 0.32f);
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
  f.balance_strength = 700;
  f.become_ragdoll_in_air = true;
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
  f.head = Box(0.3f, 0.28f, 0.28f, 0.38f);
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
  f.balance_strength = 700;
  f.become_ragdoll_in_air = true;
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
  f.head = Sphere(0.16f, 0.3f);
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
  f.balance_strength = 500;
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
