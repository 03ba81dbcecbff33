#pragma once
// The active ragdoll's controller, on the top object of every figure. Its owner writes the input
// fields and calls UpdateZPController once per frame and FixedUpdateZPController once per physics
// step; the controller turns the input into joint targets, drive strengths, velocities and
// impulses on the thirteen body parts, keeps the figure balanced, lets it go limp and get up, and
// publishes the centre of mass and its integer cell each frame.
//
// The work is split by concept: zp_controller.cpp (set-up, call orders, balance and limp state,
// centre of mass), zp_controller_locomotion.cpp (walking, turning, bending, jumping, landing, pose
// reset) and zp_controller_arms.cpp (punches and reaching).
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "game/ragdoll/zp_body_part.h"
#include "game/ragdoll/zp_part.h"

struct ZPControllerProbe;  // tests reach the internal state through it

class ZPController : public zp::Component {
 public:
  // Template settings (a figure's template sets them; these are the defaults).
  std::vector<zp::SceneObject*> BodyParts;  ///< the 13 part objects, index = ZPBodyPart
  zp::RigidBody* RightHand = nullptr;       ///< receives the right punch impulse
  zp::RigidBody* LeftHand = nullptr;        ///< receives the left punch impulse
  zp::Node* CenterOfMassPoint = nullptr;    ///< moved each frame to the centre of mass
  bool CanControls = true;                  ///< false: no input-driven operation runs
  bool BecomeRagdollInAir = false;          ///< goes limp whenever it loses its balance
  bool BendingBody = false;                 ///< the torso bends with the vertical rotate input
  float MoveSpeed = 10;                     ///< walking speed at full input, units/s
  float TurnSpeed = 6;                      ///< facing turn rate factor, 1/s
  float JumpForce = 18;                     ///< vertical speed given by a jump, units/s
  bool AutoGetUpWhenPossible = true;        ///< allows regaining balance by itself
  bool UseStepPrediction = true;            ///< steps when the centre of mass passes the feet
  float BalanceHeight = 2.5f;               ///< length of the ground ray from the Root, units
  float BalanceStrength = 5000;             ///< spring of the Root's balance drive
  float CoreStrength = 1500;                ///< spring of the torso drive while reaching
  float LimbStrength = 500;                 ///< spring of the pose drive (head, limbs, feet)
  float LimpStrength = 25;                  ///< spring of every drive while limp
  float StepDuration = 0.2f;                ///< seconds one leg's step lasts
  float StepHeight = 1.7f;                  ///< scales the leg swing of a step
  float FeetMountForce = 25;                ///< downward push on standing feet
  float ReachSensitivity = 25;              ///< divisor of the vertical rotate input
  float ArmReachStiffness = 2000;           ///< spring of the arm drive while reaching
  bool CanBeKnockoutByImpact = true;        ///< read by nothing
  float RequiredForceToBeKO = 20;           ///< read by nothing
  bool CanPunch = true;                     ///< enables punching
  float PunchForce = 15;                    ///< size of the punch impulses, N s
  zp::Node* RootNode = nullptr;             ///< node of BodyParts[Root], set by InitZPController
  /// A Root this much faster than the input (units/s) has been struck: the figure loses its
  /// balance at once. 0: only the ground ray decides.
  float KnockSpeed = 0;
  /// Share of the Root's speed off the input that the movement brakes per frame while the figure
  /// is off balance (a strike's own frame is braked as a standing figure's, 0.8).
  float OffBalanceBrake = 0.8f;
  /// A struck figure (see KnockSpeed) goes limp with drives of this spring instead of
  /// LimpStrength until it stands again, so that a hit sends it over loosely rather than as a
  /// stiff statue. 0: LimpStrength.
  float StruckLimpStrength = 0;
  /// A struck figure is not braked off balance while its Root moves faster than this over the
  /// floor (units/s) and the floor is not within StruckBrakeHeight below the Root (units), so
  /// that it tumbles on through the air with what hit it instead of being held by its pelvis;
  /// slower, low, or not struck (a stumble), it is braked. 0: braked at any speed.
  float StruckBrakeSpeed = 0;
  float StruckBrakeHeight = 0;
  bool StruckLandingEnds = false;
  float StruckFlightSeconds = 0;

  // Input (the owner writes these).
  zp::Vector3 FaceDirection;         ///< world direction to face; y is ignored
  zp::Vector2 InputMoveDirection;    ///< x sideways, y forward, relative to the Root, in [-1, 1]
  zp::Vector2 InputRotateDirection;  ///< only y: raises reaching arms, bends the torso
  bool InputPunchingLeft = false;    ///< left punch request; cleared by the frame handling it
  bool InputPunchingRight = false;   ///< right punch request; cleared likewise
  bool InputReachingLeft = false;    ///< held to reach with the left arm
  bool InputReachingRight = false;   ///< held to reach with the right arm
  bool InputJumping = false;         ///< jump request; cleared by the physics step handling it

  // Computed state that others read.
  bool Jumping = false;               ///< the jump velocity is being applied
  bool IsJumping = false;             ///< the 0.2 s jump phase is running
  bool InAir = false;                 ///< set when the jump phase ends, cleared on landing
  bool PunchingRight = false;         ///< right arm is wound up
  bool PunchingLeft = false;          ///< left arm is wound up
  zp::Vector3Int FixedPointPosition;  ///< integer cell (floor) of the centre of mass

  /// One-time set-up: part table, drives, the pose drives on unless the figure goes limp in the
  /// air, the figure's own copy of its body material in `random_color`, RootNode.
  void InitZPController(zp::Color random_color);
  /// Frame work in the fixed call order (movement, punches, bending, reaching, step prediction,
  /// ground check, centre of mass, fixed-point position).
  void UpdateZPController();
  /// Physics-step work: the walk cycle, then (with CanControls) turning, pose reset, jumping.
  void FixedUpdateZPController();
  /// The Root part, which obstacles push. Valid after InitZPController.
  ZPPart& Root() { return _cached_parts.at(ZPBodyPart::Root); }
  /// A part by name. Valid after InitZPController.
  ZPPart& Part(ZPBodyPart p) { return _cached_parts.at(p); }
  /// Landing after a jump (called by ZPFeetController): ends InAir and asks for the rest pose.
  void RagdollLanded();
  /// Moves CenterOfMassPoint to the mass-weighted mean of the parts' positions.
  void RefreshCenterOfMass();
  /// FixedPointPosition <- floor of CenterOfMassPoint's world position, per axis.
  void ReCalcFixedPointPosition();

  /// True while standing (the ground ray hits and balance was regained).
  bool Balanced() const { return _balanced; }
  /// True while the drives are off (limp).
  bool IsRagdoll() const { return _is_ragdoll; }
  /// The colour given to InitZPController (the figure's material colour).
  zp::Color BodyColor() const { return _body_color; }

 private:
  friend struct ZPControllerProbe;
  ZPPart& P(ZPBodyPart p) { return _cached_parts.at(p); }

  // Core (zp_controller.cpp).
  void SwitchRagdollStatus(bool is_ragdoll);
  void CheckRagdollOnGround();
  // The floor below the Root (a world-down ray): its surface velocity under the Root into
  // _floor_velocity (zero for a still floor or none), the Root's speed over it and its height
  // above it.
  void SenseFloor();

  // Locomotion (zp_controller_locomotion.cpp).
  void RagdollMovement(zp::Vector2 input_direction);
  void RagdollRotation();
  void RagdollWalking();
  void RagdollStepPrediction();
  void ResetRagdollWalkCycle();
  void BendingRagdollBody();
  void RagdollResetPose();
  void RagdollGetUpJumping();
  void AddToTargetX(ZPBodyPart p, float delta);
  // One physics step of a stepping leg (swing increments, timer, hand-over to the other leg).
  void StepLeg(ZPPart& foot, ZPBodyPart upper, ZPBodyPart lower, ZPBodyPart other_upper,
               float& timer, bool& stepping, bool& other_step, zp::Vector3 mount);
  // One physics step of an idle leg: ease back to rest, press both feet down.
  void IdleLeg(ZPBodyPart upper, float upper_ease, ZPBodyPart lower, float lower_ease,
               zp::Vector3 mount);

  // Arms (zp_controller_arms.cpp). ArmSide names one side's parts, flags and target rows.
  struct ArmSide;
  ArmSide Left();
  ArmSide Right();
  void Punch(const ArmSide& side, bool input_punch);
  void Reach(const ArmSide& side);
  void RagdollPunchLeft(bool input_punch);
  void RagdollPunchRight(bool input_punch);
  zp::Routine DoDelay(ZPBodyPart upper_arm, ZPBodyPart lower_arm);
  void RagdollReachLeft();
  void RagdollReachRight();

  float _jumping_timer = 0;
  float _step_r_timer = 0;
  float _step_l_timer = 0;
  float _rotate_y_axis_arms = 0;
  float _rotate_x_axis_arms = 0;  // read and written by nothing
  float _rotate_y_axis_body = 0;
  std::map<ZPBodyPart, ZPPart> _cached_parts;
  bool _balanced = true;
  bool _walk_forward = false;
  bool _walk_backward = false;
  bool _step_right = false;
  bool _step_left = false;
  bool _alert_leg_right = false;
  bool _alert_leg_left = false;
  bool _move_axis_used = false;
  bool _jump_axis_used = false;
  bool _reach_left_axis_used = false;
  bool _reach_right_axis_used = false;
  bool _reset_pose = false;
  bool _is_ragdoll = false;
  bool _is_key_down = false;
  zp::Vector3 _floor_velocity;  // the floor's surface under the Root, units/s
  float _speed_over_floor = 0;  // the Root's, as the physics left it (before this frame's brake)
  float _floor_distance = 0;    // from the Root down to the floor (infinite: none in reach)
  bool _struck = false;
  float _struck_seconds = 0;
  bool _struck_flew = false;  // the struck figure has been high above the floor since         //
                              // knocked off balance by a push; cleared once it stands
  zp::JointDrive _drive_off;
  zp::JointDrive _drive_struck;
  zp::JointDrive _balance_on;
  zp::JointDrive _pose_on;
  zp::JointDrive _core_stiffness;
  zp::JointDrive _reach_stiffness;
  zp::Color _body_color;
};
