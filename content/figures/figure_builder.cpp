/*
 * Turns a figure design into a jointed ragdoll below a given parent. BuildFigure works outward
 * from the pelvis, because a part needs its parent's node and rigid body before it can be hung and
 * jointed. MakePart creates each jointed part and AddShape gives it a collider with a matching
 * mesh, while neck, eyes and belly are meshes alone. The controller comes last: it takes the
 * finished parts and the design's settings, and the foot reporters and the sway component then
 * point at it.
 */
#include "content/figures/figure_builder.h"

#include "content/figures/figure_sway.h"

#include <algorithm>
#include <memory>

#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "game/ragdoll/zp_controller.h"
#include "game/ragdoll/zp_feet_controller.h"
#include "game/ragdoll/zp_motor.h"
#include "game/services/zp_layers.h"

namespace content {

namespace {

using zp::Vector3;

// Axes that a joint's angular targets and limits refer to. The defaults serve torso, head and
// legs; the arms pass their own mirrored pair, so changing a frame also changes what the
// controller's target rotations look like.
struct JointFrame {
  Vector3 axis = Vector3::Right();
  Vector3 secondary = Vector3::Up();
};

// The part's collider and, drawn in the figure's body material, a mesh of the same shape.
void AddShape(zp::SceneObject* o, const PartDesign& d, const zp::MaterialPtr& skin) {
  // Every shape case must set both pointers: the friction call after the switch dereferences the
  // collider, and the renderer takes the mesh. A new PartShape value therefore needs its own case
  // here.
  zp::Collider* c = nullptr;
  zp::MeshPtr mesh;
  switch (d.shape) {
    case PartShape::kBox: {
      auto* box = o->AddComponent<zp::BoxCollider>();
      box->SetSize(d.size);
      c = box;
      mesh = zp::meshes::Box(d.size);
      break;
    }
    case PartShape::kCapsule: {
      // For a capsule, size.x is the radius and size.y the full height, so a design's width is
      // twice the first number. Collider and mesh read the same two values and cannot drift apart.
      auto* cap = o->AddComponent<zp::CapsuleCollider>();
      cap->SetRadius(d.size.x);
      cap->SetHeight(d.size.y);
      c = cap;
      mesh = zp::meshes::Capsule(d.size.x, d.size.y);
      break;
    }
    case PartShape::kSphere: {
      auto* s = o->AddComponent<zp::SphereCollider>();
      s->SetRadius(d.size.x);
      c = s;
      mesh = zp::meshes::Sphere(d.size.x);
      break;
    }
  }
  c->SetFriction(d.friction);
  o->AddComponent<zp::MeshRenderer>(mesh, skin);
}

// One part at `center` (world, build frame) below `parent`, jointed to `connected` at `joint`.
zp::SceneObject* MakePart(const char* name, zp::Node* parent, Vector3 center, const PartDesign& d,
                          const zp::MaterialPtr& skin, zp::RigidBody* connected, Vector3 joint,
                          JointFrame frame, zp::JointLimits limits, float drive) {
  zp::SceneObject* o = zp::SceneObject::Create(name, parent);
  o->SetLayer(ZPLayers::PLAYERS);
  o->GetNode()->SetPosition(center);
  auto* rb = o->AddComponent<zp::RigidBody>();
  rb->SetMass(d.mass);
  rb->SetAngularDrag(0.05f);
  rb->SetSleepingAllowed(false);
  AddShape(o, d, skin);
  auto* j = o->AddComponent<zp::ConfigurableJoint>();
  j->SetConnectedBody(connected);
  // The anchor is the joint's offset from the part's centre, with no rotation applied, which fits
  // the build frame's unrotated parts. Bobby's head has its joint at 1.62 and its centre at 1.92,
  // so the anchor lies 0.30 below the centre.
  j->SetAnchor(joint - center);
  j->SetAxis(frame.axis);
  j->SetSecondaryAxis(frame.secondary);
  j->SetAngularLimits(limits);
  j->SetAngularXDrive({drive, 0, INFINITY});
  j->SetAngularYZDrive({drive, 0, INFINITY});
  return o;
}

// Angles are in degrees. X takes separate low and high bounds, which lets knees and elbows bend
// mostly one way, while y and z take a single value each.
zp::JointLimits Limits(float low_x, float high_x, float y, float z) {
  return {true, low_x, high_x, y, z};
}

}  // namespace

zp::SceneObject* BuildFigure(const FigureDesign& f, zp::Node* parent) {
  zp::SceneObject* top = zp::SceneObject::Create(f.name, parent);
  top->SetLayer(ZPLayers::PLAYERS);
  zp::Node* tn = top->GetNode();
  auto rb_of = [](zp::SceneObject* o) { return o->GetComponent<zp::RigidBody>(); };
  // Design coordinates are relative to the figure's own origin on the ground. Passing each point
  // through the top node lets the figure be built under a parent that is already placed elsewhere.
  auto at = [tn](Vector3 p) { return tn->TransformPoint(p); };
  const float limb = f.limb_strength;
  const JointFrame straight;
  const JointFrame left_arm{Vector3::Left(), Vector3::Up()};
  const JointFrame right_arm{Vector3::Right(), Vector3::Down()};
  const zp::JointLimits free_limits;
  // One body material per figure; ZPController::InitZPController gives each figure its own copy
  // in the player's colour.
  const auto skin = std::make_shared<zp::Material>(zp::ShaderKind::kLit, f.color);
  const auto dark =
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color{0.08f, 0.08f, 0.1f, 1});
  // The second tone of a toy: hands, feet and a belly patch in cream, whatever the player's
  // colour (InitZPController recolours only the body material).
  const auto accent =
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color{0.97f, 0.93f, 0.84f, 1});

  // Pelvis: joint to the world, free to move; its drive holds balance and facing.
  const float root_y = (f.hip_height + f.waist_height) * 0.5f;
  zp::SceneObject* root = MakePart("Root", tn, at({0, root_y, 0}), f.root, skin, nullptr,
                                   at({0, root_y, 0}), straight, free_limits, f.balance_strength);
  // This joint connects to no body, so a linear lock would pin the pelvis to the spot where it was
  // built. The other joints keep their lock, which holds the parts together.
  root->GetComponent<zp::ConfigurableJoint>()->SetLinearLocked(false);
  root->GetComponent<zp::ConfigurableJoint>()->SetDriveSpeedLimit(f.balance_speed_limit);
  root->AddComponent<ZPMotor>();
  zp::Node* rn = root->GetNode();

  // The torso's centre sits 0.03 above the midpoint of waist and shoulders. For Bobby that is (1.1
  // + 1.55) / 2 + 0.03 = 1.355, so the 0.42 box spans 1.145 to 1.565 and clears the waist joint at
  // 1.1.
  const float torso_y = (f.waist_height + f.shoulder_height) * 0.5f + 0.03f;
  zp::SceneObject* body =
      MakePart("Body", rn, at({0, torso_y, 0}), f.body, skin, rb_of(root),
               at({0, f.waist_height, 0}), straight, Limits(-50, 50, 40, 30), f.body_drive);
  zp::Node* bn = body->GetNode();
  const float head_half = f.head.shape == PartShape::kBox ? f.head.size.y * 0.5f : f.head.size.x;
  // Adding the half height puts the underside of the head 0.02 above the neck joint whatever its
  // size: Bobby's ball is centred at 1.62 + 0.28 + 0.02 = 1.92.
  const float head_y = f.neck_height + head_half + 0.02f;
  zp::SceneObject* head =
      MakePart("Head", bn, at({0, head_y, 0}), f.head, skin, rb_of(body), at({0, f.neck_height, 0}),
               straight, Limits(-40, 40, 50, 30), limb);

  // Eyes show the facing: two dark dots on the front of the head (no colliders).
  // A neck on the torso, into the head: the parts stand apart at the neck joint by a few percent
  // of the figure's height, and from the follow camera that reads as a floating head. Only a
  // picture: the head's tilt and nod stay within its limits, where the head still covers its top.
  const float torso_top = torso_y + (f.body.shape == PartShape::kCapsule ? f.body.size.y * 0.5f
                                     : f.body.shape == PartShape::kBox   ? f.body.size.y * 0.5f
                                                                         : f.body.size.x);
  const float head_bottom = head_y - head_half;
  const float torso_half_width =
      f.body.shape == PartShape::kBox ? f.body.size.x * 0.5f : f.body.size.x;
  const float head_half_width =
      f.head.shape == PartShape::kBox ? f.head.size.x * 0.5f : f.head.size.x;
  // Half the narrower of torso and head, so the neck stays slimmer than both. Bobby: 0.5 x
  // min(0.19, 0.28) = 0.095.
  const float neck_r = 0.5f * std::min(torso_half_width, head_half_width);
  // The neck starts one radius inside the torso and ends one and a half radii inside the head,
  // which hides both rounded ends. Bobby's runs from 1.47 to 1.7825, bridging the gap between
  // 1.565 and 1.64.
  const float neck_bottom = torso_top - neck_r, neck_top = head_bottom + 1.5f * neck_r;
  // Hangs from the torso's node without a rigid body or collider, so it follows the torso and adds
  // no mass or contacts.
  zp::SceneObject* neck = zp::SceneObject::Create("Neck", bn);
  neck->SetLayer(ZPLayers::PLAYERS);
  neck->GetNode()->SetPosition(at({0, (neck_bottom + neck_top) * 0.5f, 0}));
  neck->AddComponent<zp::MeshRenderer>(zp::meshes::Capsule(neck_r, neck_top - neck_bottom, 10, 2),
                                       skin);

  // Distance from the head's centre to its face, the unit for eye placement and size. On a 0.28
  // ball the eyes sit 0.07 to each side, 0.042 up and about 0.258 forward, with a radius of about
  // 0.043, so they break the surface.
  const float head_front = f.head.shape == PartShape::kBox ? f.head.size.z * 0.5f : f.head.size.x;
  for (float side : {-1.0f, 1.0f}) {
    zp::SceneObject* eye = zp::SceneObject::Create("Eye", head->GetNode());
    eye->SetLayer(ZPLayers::PLAYERS);
    // Spaced and sized with the head (on Bobby's 0.18 ball: 0.045 apart from the middle, 0.028).
    eye->GetNode()->SetPosition(
        at({side * 0.25f * head_front, head_y + 0.15f * head_front, head_front * 0.92f}));
    eye->AddComponent<zp::MeshRenderer>(zp::meshes::Sphere(0.155f * head_front, 8, 6), dark);
  }

  // Belly patch: a flattened disc on the front of the torso (no collider).
  const float torso_front = f.body.shape == PartShape::kBox ? f.body.size.z * 0.5f : f.body.size.x;
  // Box sizes are full extents, while a capsule gives its radius and half its height. Bobby:
  // min(0.38, 0.42) x 0.32 = 0.12; Stretch: min(0.15, 0.25) x 0.32 = 0.048.
  const float belly_r =
      std::min(f.body.size.x,
               f.body.shape == PartShape::kBox ? f.body.size.y : f.body.size.y * 0.5f) *
      0.32f;
  zp::SceneObject* belly = zp::SceneObject::Create("Belly", bn);
  belly->SetLayer(ZPLayers::PLAYERS);
  // The centre lies 0.12 radii behind the torso's front and the z scale leaves a half thickness of
  // 0.3 radii, so the patch stands out by 0.18 radii, about 0.02 on Bobby.
  belly->GetNode()->SetPosition(at({0, torso_y - 0.04f, torso_front - belly_r * 0.12f}));
  belly->GetNode()->SetLocalScale({1, 1, 0.3f});
  belly->AddComponent<zp::MeshRenderer>(zp::meshes::Sphere(belly_r, 16, 10), accent);

  // Arms hang at the sides.
  const float elbow_y = f.shoulder_height - f.elbow_drop;
  const float wrist_y = elbow_y - f.forearm_length;
  // Filled as right upper, right lower, left upper, left lower; the controller's part list and
  // hand bodies below rely on these indices.
  zp::SceneObject* arms[4];
  for (int side = 0; side < 2; ++side) {  // 0 right, 1 left
    const float x = side == 0 ? f.shoulder_spread : -f.shoulder_spread;
    const JointFrame& frame = side == 0 ? right_arm : left_arm;
    zp::SceneObject* upper =
        MakePart(side == 0 ? "UpperRightArm" : "UpperLeftArm", bn,
                 at({x, (f.shoulder_height + elbow_y) * 0.5f, 0}), f.upper_arm, skin, rb_of(body),
                 at({x, f.shoulder_height, 0}), frame, free_limits, limb);
    zp::SceneObject* lower =
        MakePart(side == 0 ? "LowerRightArm" : "LowerLeftArm", upper->GetNode(),
                 at({x, (elbow_y + wrist_y) * 0.5f, 0}), f.lower_arm, skin, rb_of(upper),
                 at({x, elbow_y, 0}), frame, Limits(-10, 150, 80, 80), limb);
    // A hand has a collider but no rigid body or joint of its own. It hangs from the forearm's
    // node, and its centre lies 0.6 radii past the wrist so that the ball overlaps the forearm's
    // end.
    zp::SceneObject* hand =
        zp::SceneObject::Create(side == 0 ? "RightHand" : "LeftHand", lower->GetNode());
    hand->SetLayer(ZPLayers::PLAYERS);
    hand->GetNode()->SetPosition(at({x, wrist_y - f.hand_radius * 0.6f, 0}));
    hand->AddComponent<zp::SphereCollider>()->SetRadius(f.hand_radius);
    hand->AddComponent<zp::MeshRenderer>(zp::meshes::Sphere(f.hand_radius), accent);
    arms[side * 2] = upper;
    arms[side * 2 + 1] = lower;
  }

  // Legs: the upper legs hang from the pelvis.
  zp::SceneObject* legs[6];
  // Three slots a side: upper leg, lower leg, foot, with the right side first. The stagger shifts
  // a whole leg, joints included, so each leg stays straight.
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? f.leg_spread : -f.leg_spread;
    const float z = side == 0 ? f.leg_stagger : -f.leg_stagger;
    zp::SceneObject* upper =
        MakePart(side == 0 ? "UpperRightLeg" : "UpperLeftLeg", rn,
                 at({x, (f.hip_height + f.knee_height) * 0.5f, z}), f.upper_leg, skin, rb_of(root),
                 at({x, f.hip_height, z}), straight, Limits(-60, 20, 25, 35), limb);
    zp::SceneObject* lower =
        MakePart(side == 0 ? "LowerRightLeg" : "LowerLeftLeg", upper->GetNode(),
                 at({x, (f.knee_height + f.ankle_height) * 0.5f, z}), f.lower_leg, skin,
                 rb_of(upper), at({x, f.knee_height, z}), straight, Limits(-5, 100, 8, 8), limb);
    // Raising the centre by half the foot's height puts the sole exactly on y = 0. The joint stays
    // at the ankle, behind the foot's centre by foot_forward.
    zp::SceneObject* foot =
        MakePart(side == 0 ? "RightFoot" : "LeftFoot", lower->GetNode(),
                 at({x, f.foot.size.y * 0.5f, z + f.foot_forward}), f.foot, accent, rb_of(lower),
                 at({x, f.ankle_height, z}), straight, Limits(-35, 35, 15, 20), limb);
    legs[side * 3] = upper;
    legs[side * 3 + 1] = lower;
    legs[side * 3 + 2] = foot;
  }

  // Child of the top object rather than of the pelvis, so the pelvis does not carry it along; it
  // starts at the pelvis centre.
  zp::SceneObject* com = zp::SceneObject::Create("CenterOfMassPoint", tn);
  com->SetLayer(ZPLayers::PLAYERS);
  com->GetNode()->SetPosition(at({0, root_y, 0}));

  auto* c = top->AddComponent<ZPController>();
  // The list is positional, and both feet come after all the leg segments instead of following
  // their own leg. Reordering it, or the arrays above, would hand the controller the wrong limbs.
  c->BodyParts = {root,    body,    head,    arms[0], arms[1], arms[2], arms[3],
                  legs[0], legs[1], legs[3], legs[4], legs[2], legs[5]};
  // The hands have no rigid body, so the controller gets the forearms' bodies, at indices 1 and 3.
  c->RightHand = rb_of(arms[1]);
  c->LeftHand = rb_of(arms[3]);
  c->CenterOfMassPoint = com->GetNode();
  for (zp::SceneObject* part : c->BodyParts) rb_of(part)->SetDrag(f.drag);
  c->BecomeRagdollInAir = f.become_ragdoll_in_air;
  c->BendingBody = f.bending_body;
  c->BalanceHeight = f.balance_height;
  c->KnockSpeed = f.knock_speed;
  c->OffBalanceBrake = f.off_balance_brake;
  c->StruckLimpStrength = f.struck_limp_strength;
  c->StruckBrakeSpeed = f.struck_brake_speed;
  c->StruckBrakeHeight = f.struck_brake_height;
  c->StruckFlightSeconds = f.struck_flight_seconds;
  // Balance and limb strength are the same values the joints were built with, so keep both uses in
  // step. The torso's body_drive is not passed on.
  c->BalanceStrength = f.balance_strength;
  c->CoreStrength = f.core_strength;
  c->LimbStrength = f.limb_strength;
  c->JumpForce = f.jump_force;
  c->MoveSpeed = f.move_speed;
  c->FeetMountForce = f.feet_mount_force;
  c->PunchForce = f.punch_force;
  // Added once the controller exists, because each foot reporter needs it as its Player.
  for (zp::SceneObject* foot : {legs[2], legs[5]})
    foot->AddComponent<ZPFeetController>()->Player = c;
  // The sway component does nothing in its physics step until this reference is set.
  top->AddComponent<FigureSway>()->controller = c;
  return top;
}

}  // namespace content
