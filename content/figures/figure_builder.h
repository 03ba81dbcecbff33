#pragma once
// Builds a ragdoll figure from a design: thirteen parts with shapes, masses, joints and drives,
// the hands, the centre-of-mass point, the feet's contact reporters and the controller settings.
//
// Build frame: the figure stands on y = 0 facing +z with +x on its right. Every part's node is
// made at its shape's centre with the identity rotation, so the rest pose is the pose built.
// Joint axes are chosen so that the controller's own target quaternions give the intended poses:
//   - legs, feet, Body, Head, Root: X = +x, Y = +y. A positive x in a leg's target swings it
//     forward (the child turns by the inverse of the target), a negative x bends the knee back,
//     a negative x in the Body's target leans the torso forward, a y twists it.
//   - left arm parts X = -x, Y = +y; right arm parts X = +x, Y = -y. The two frames are mirror
//     images, so the left and right target rows (x and z mirrored, y kept) give mirrored poses: a
//     wind-up draws the upper arm back and bends the elbow, a strike throws the arm forward along
//     the figure's facing, a reach lifts it forward and outward.
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace content {

enum class PartShape { kBox, kCapsule, kSphere };

/// One part's look and body: shape, size (box: full extents; capsule: radius, full height;
/// sphere: radius), mass and friction.
struct PartDesign {
  PartShape shape = PartShape::kCapsule;
  zp::Vector3 size;  ///< box: full extents; capsule: (radius, height, -); sphere: (radius, -, -)
  float mass = 1;    ///< mass units
  float friction = 0.6f;
};

/// The whole figure. Heights in units above the ground, widths as half-distances from the centre.
struct FigureDesign {
  std::string name;
  // Proportions.
  float hip_height = 0.95f;       ///< hip joints and the bottom of the pelvis
  float knee_height = 0.5f;       ///< knee joints
  float ankle_height = 0.1f;      ///< ankle joints
  float waist_height = 1.1f;      ///< joint between pelvis and torso
  float shoulder_height = 1.55f;  ///< shoulder joints
  float neck_height = 1.62f;      ///< joint between torso and head
  float elbow_drop = 0.28f;       ///< shoulder to elbow, units
  float forearm_length = 0.26f;   ///< elbow to wrist, units
  float leg_spread = 0.12f;       ///< x of the leg centres
  float shoulder_spread = 0.29f;  ///< x of the arm centres
  float foot_forward = 0.04f;     ///< z offset of the foot centre ahead of the ankle
  /// z offset of the right leg ahead of (and the left leg behind) the centre. A standing figure's
  /// centre of mass then lies between its feet on z, so step prediction leaves it standing.
  float leg_stagger = 0.06f;
  float hand_radius = 0.07f;
  // Parts.
  PartDesign root, body, head, upper_arm, lower_arm, upper_leg, lower_leg, foot;
  // Controller settings.
  bool become_ragdoll_in_air = false;
  bool bending_body = false;
  float balance_height = 2.5f;
  /// Root speed past the input's, units/s, at which a push knocks the figure off balance (0:
  /// only the ground ray decides).
  float knock_speed = 0;
  /// Share of the Root's speed the movement brakes per frame while the figure is off balance.
  float off_balance_brake = 0.8f;
  /// A struck figure's drives while it is down (0: the limp drives' 25), and the speed over the
  /// floor and the height above it past which it is not braked (0: always braked).
  float struck_limp_strength = 0;
  float struck_brake_speed = 0;
  float struck_brake_height = 0;
  /// How long after the strike at most the struck figure flies unbraked, s (0: no limit).
  float struck_flight_seconds = 0;
  float balance_strength = 5000;
  float core_strength = 1500;
  float limb_strength = 500;
  /// Fastest the balance drive turns the pelvis, rad/s: a get-up from lying takes about 0.4 s
  /// instead of snapping up in 0.1 s, and a half turn still takes under a second.
  float balance_speed_limit = 4;
  float body_drive = 1500;  ///< the torso's own drive (the controller never switches it)
  float jump_force = 6;     ///< with about 25 mass units a Root speed of 6 for 0.2 s lifts it ~1.1
  float move_speed = 10;
  float feet_mount_force =
      25;                  ///< downward push on standing feet, N (scale it with the figure's mass)
  float punch_force = 15;  ///< punch impulse on the hand, N s
  float drag = 0;  ///< linear drag of every part, 1/s (slows a figure thrown through the air)
  // Colour of the figure before the owner gives it one.
  zp::Color color{0.9f, 0.6f, 0.2f, 1};
};

/// Builds the figure below `parent` (top object named after the design, on the players layer) and
/// returns its top object, which carries the ZPController with BodyParts and the hands set.
zp::SceneObject* BuildFigure(const FigureDesign& design, zp::Node* parent);

}  // namespace content
