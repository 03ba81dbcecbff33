// Something strikes a standing figure: a push as a car's contact gives it, a car driving
// through it, a rolling ball.
#include <algorithm>
#include <memory>

#include "apps/zp-lab/harness.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "game/ragdoll/push_gate.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_player_data.h"

namespace lab {

using zp::Vector3;

namespace {

// Pushes a figure's Root by `Push()` when a contact with one of its parts begins, as the road's
// cars and the slope's balls do; at most once per figure per pass (--set OnePushPerPass=0: on every
// contact).
class ContactPusher : public zp::Component {
 public:
  int pushes = 0, contacts = 0;
  virtual Vector3 Push() = 0;
  void OnContactBegin(const zp::Contact& contact) override {
    zp::SceneObject* other = contact.other_object;
    if (!other || other->Layer() != ZPPlayerData::LayerPlayers) return;
    if (auto* c = other->GetComponentInParent<ZPController>()) {
      ++contacts;
      if (Setting("OnePushPerPass", 1) != 0 && !gate_.Allow(c, Now())) return;
      c->Root().AddForce(Push());
      ++pushes;
    }
  }

 private:
  PushGate gate_;
};

// A car as the road's cars are: a kinematic box moved by placement each frame, pushing by car
// forward x 400 + up x 20.
class LabCar : public ContactPusher {
 public:
  float speed = 30;
  void OnFrame() override {
    zp::Node* n = GetNode();
    n->SetPosition(n->Position() + n->Forward() * speed * zp::Time::DeltaTime());
  }
  Vector3 Push() override { return GetNode()->Forward() * 400 + Vector3::Up() * 20; }
};

// A ball as the slope's balls are: a dynamic sphere pushing by world back x 500.
class LabBall : public ContactPusher {
 public:
  Vector3 Push() override { return Vector3::Back() * 500; }
};

}  // namespace

nlohmann::json Knockdown(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  // One car contact; --set KnockContacts=N gives N of them at once, as a car touching N parts.
  const int contacts = std::max(1, static_cast<int>(Setting("KnockContacts", 1)));
  // --set KnockForward=F / KnockUp=U change the push (a rolling ball's is 500 and 0).
  const float forward = Setting("KnockForward", 400);
  const float up = Setting("KnockUp", 20);
  AfterContacts push([&] {
    for (int i = 0; i < contacts; ++i)
      c->Root().AddForce(c->Root().Forward() * forward + Vector3::Up() * up);
  });
  HitWatch watch(c);
  RunFor(o, s, [&](float) { watch.Sample(push.Done()); });
  return watch.Result();
}

// A car drives through a standing figure from its side; the seed picks where along the figure's
// facing the car's middle passes (within 0.6 units) and its speed (25 to 35 units/s).
nlohmann::json Car(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  const float offset = zp::Random::Range(-0.6f, 0.6f);
  const float speed = zp::Random::Range(25.0f, 35.0f);
  zp::SceneObject* car = zp::SceneObject::Create("Car");
  car->GetNode()->SetPositionAndRotation({-8, 0.75f, offset}, zp::Quaternion::Euler(0, 90, 0));
  auto* rb = car->AddComponent<zp::RigidBody>();
  rb->SetMass(1000);
  rb->SetKinematic(true);
  car->AddComponent<zp::BoxCollider>()->SetSize({1.8f, 1.4f, 3.8f});
  // Drawn for the pictures: a red block of the collider's size.
  car->AddComponent<zp::MeshRenderer>(
      zp::meshes::Box({1.8f, 1.4f, 3.8f}),
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color{1, 0.3f, 0.3f, 1}));
  auto* drive = car->AddComponent<LabCar>();
  drive->speed = speed;
  HitWatch watch(c);
  RunFor(o, s, [&](float) {
    watch.Sample(drive->contacts > 0);
    // Past the figure's way the car leaves (a figure it carried on its roof drops off).
    if (car->ActiveSelf() && car->GetNode()->Position().x > 40) car->SetActive(false);
  });
  nlohmann::json out = watch.Result();
  out["pushes"] = drive->pushes;
  out["contacts"] = drive->contacts;
  out["car_offset"] = offset;
  out["car_speed"] = speed;
  return out;
}

// A ball (radius 1, mass 20) rolls along the floor toward world -z into a standing figure that
// faces it; the seed picks its sideways offset (within 0.5 units) and its speed (8 to 14 units/s).
nlohmann::json Ball(const Options& o, float s) {
  ZPController* c = Spawn(o.model, {0, 0, 0});
  RunFor(o, 1, [](float) {});
  const float offset = zp::Random::Range(-0.5f, 0.5f);
  const float speed = zp::Random::Range(8.0f, 14.0f);
  const float radius = 1;
  zp::SceneObject* ball = zp::SceneObject::Create("Ball");
  ball->GetNode()->SetPosition({offset, radius, 6});
  auto* rb = ball->AddComponent<zp::RigidBody>();
  rb->SetMass(20);
  ball->AddComponent<zp::SphereCollider>()->SetRadius(radius);
  ball->AddComponent<zp::MeshRenderer>(
      zp::meshes::Sphere(radius),
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color{1, 0.82f, 0.25f, 1}));
  auto* hit = ball->AddComponent<LabBall>();
  zp::Physics::SyncTransforms();
  rb->SetVelocity(Vector3::Back() * speed);
  rb->SetAngularVelocity({-speed / radius, 0, 0});
  HitWatch watch(c);
  RunFor(o, s, [&](float) { watch.Sample(hit->contacts > 0); });
  nlohmann::json out = watch.Result();
  out["pushes"] = hit->pushes;
  out["contacts"] = hit->contacts;
  out["ball_offset"] = offset;
  out["ball_speed"] = speed;
  return out;
}

}  // namespace lab
