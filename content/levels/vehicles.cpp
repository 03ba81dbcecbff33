// The car and ball templates of the course. Cars drive by placement (kinematic bodies, origin on
// the road under their middle, facing +z); balls are dynamic spheres rolled by gravity.
#include <cmath>

#include "content/levels/level_kit.h"
#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "game/levels/lv_papo_controller.h"
#include "game/levels/lv_traffic_lane_controller.h"

namespace content {
namespace {

using zp::Vector3;
namespace c = kit::colors;

struct CarDesign {
  const char* name;
  Vector3 body;   // full extents of the lower body
  Vector3 cabin;  // full extents of the cabin on top
  float cabin_z;  // cabin centre along the car
  float wheel_radius;
  zp::Color color, cabin_color;
};

const CarDesign kCars[] = {
    // A round little sedan, a tall van and a pickup with its cab up front.
    {"CarSedan", {2.4f, 1.0f, 4.2f}, {2.0f, 0.9f, 2.2f}, -0.2f, 0.5f, c::kRed, c::kWhite},
    {"CarVan", {2.6f, 1.8f, 4.6f}, {2.4f, 0.5f, 1.2f}, 1.5f, 0.55f, c::kBlue, c::kYellow},
    {"CarPickup", {2.5f, 0.9f, 5.0f}, {2.3f, 1.1f, 1.8f}, 1.2f, 0.6f, c::kYellow, c::kGreen},
};

zp::SceneObject* BuildCar(const CarDesign& d, zp::Node* parent) {
  zp::SceneObject* car = zp::SceneObject::Create(d.name, parent);
  auto* ctrl = car->AddComponent<LVCarController>();
  auto* rb = car->AddComponent<zp::RigidBody>();
  rb->SetMass(1000);
  rb->SetKinematic(true);
  const float lift = d.wheel_radius * 0.9f;  // body bottom above the road
  const Vector3 body_c{0, lift + d.body.y / 2, 0};
  const Vector3 cabin_c{0, lift + d.body.y + d.cabin.y / 2, d.cabin_z};
  zp::SceneObject* shell = zp::SceneObject::Create("Body", car->GetNode());
  auto* box = shell->AddComponent<zp::BoxCollider>();
  box->SetSize({d.body.x, d.body.y + d.cabin.y, d.body.z});
  box->SetCenter({0, lift + (d.body.y + d.cabin.y) / 2, 0});
  kit::BoxLook(shell, d.body, d.color, body_c);
  kit::BoxLook(shell, d.cabin, d.cabin_color, cabin_c);
  // Bumpers and lights read the car's facing from the camera.
  kit::BoxLook(shell, {d.body.x * 0.9f, 0.3f, 0.2f}, c::kDark, {0, lift + 0.2f, d.body.z / 2});
  kit::BoxLook(shell, {d.body.x * 0.9f, 0.3f, 0.2f}, c::kDark, {0, lift + 0.2f, -d.body.z / 2});
  for (float x : {-0.7f, 0.7f})
    kit::BoxLook(shell, {0.5f, 0.3f, 0.1f}, c::kYellow,
                 {x * d.body.x / 1.6f, lift + d.body.y * 0.6f, d.body.z / 2 + 0.05f});
  const float wz = d.body.z / 2 - d.wheel_radius - 0.3f;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) {
      zp::SceneObject* w = zp::SceneObject::Create("Wheel", car->GetNode());
      w->GetNode()->SetLocalPosition({sx * (d.body.x / 2), d.wheel_radius, sz * wz});
      kit::CylinderLook(w, d.wheel_radius, 0.45f, c::kDark, Vector3::Zero(),
                        zp::Quaternion::Euler(0, 0, 90));
      // A white hub shows the wheel turning.
      kit::BoxLook(w, {0.5f, d.wheel_radius * 1.3f, 0.22f}, c::kWhite, {sx * 0.2f, 0, 0});
      ctrl->Wheels.push_back(w->GetNode());
    }
  return car;
}

struct BallDesign {
  const char* name;
  float radius;
  float mass;
  zp::Color color, band;
};

const BallDesign kBalls[] = {
    {"BallPink", 1.1f, 20, c::kPink, c::kWhite},
    {"BallPurple", 1.3f, 26, c::kPurple, c::kYellow},
    {"BallOrange", 0.9f, 16, c::kOrange, c::kBlue},
};

zp::SceneObject* BuildBall(const BallDesign& d, zp::Node* parent) {
  zp::SceneObject* ball = zp::SceneObject::Create(d.name, parent);
  ball->AddComponent<LVRollingBallController>();
  auto* rb = ball->AddComponent<zp::RigidBody>();
  rb->SetMass(d.mass);
  rb->SetAngularDrag(0.05f);
  rb->SetMaxAngularVelocity(50);
  auto* s = ball->AddComponent<zp::SphereCollider>();
  s->SetRadius(d.radius);
  s->SetFriction(0.6f);
  kit::SphereLook(ball, d.radius, d.color);
  // Two bands around it show it rolling.
  kit::CylinderLook(ball, d.radius * 1.01f, d.radius * 0.35f, d.band);
  kit::CylinderLook(ball, d.radius * 1.01f, d.radius * 0.35f, d.band, Vector3::Zero(),
                    zp::Quaternion::Euler(90, 0, 0));
  return ball;
}

}  // namespace

std::vector<std::string> CarNames() {
  std::vector<std::string> out;
  for (const CarDesign& d : kCars) out.push_back(d.name);
  return out;
}

std::vector<std::string> BallNames() {
  std::vector<std::string> out;
  for (const BallDesign& d : kBalls) out.push_back(d.name);
  return out;
}

void RegisterVehicles() {
  for (const CarDesign& d : kCars)
    zp::Recipes::AddTemplate(d.name, [&d](zp::Node* parent) { return BuildCar(d, parent); });
  for (const BallDesign& d : kBalls)
    zp::Recipes::AddTemplate(d.name, [&d](zp::Node* parent) { return BuildBall(d, parent); });
}

}  // namespace content
