#pragma once
// Shared set-up of the physics tests: a clean engine and world, a ground, bodies and a recorder
// of contact events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "engine/physics/collider.h"
#include "engine/physics/joint.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/physics/world.h"

namespace zp::test {

// Two layers the tests filter on: floors and moving bodies (any two indices would do).
constexpr int kGroundLayer = 8;
constexpr int kPlayersLayer = 9;

/// Records the contact events its object receives.
class ContactRecorder : public Component {
 public:
  struct Event {
    bool begin;
    Contact contact;
  };
  void OnContactBegin(const Contact& c) override { events.push_back({true, c}); }
  void OnContactEnd(const Contact& c) override { events.push_back({false, c}); }
  int Count(bool begin) const {
    int n = 0;
    for (auto& e : events) n += e.begin == begin;
    return n;
  }
  std::vector<Event> events;
};

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }

  /// Runs whole physics steps through the engine's frame loop.
  static void Steps(int n) { Engine::Get().RunFrames(n, 0.02f); }

  static SceneObject* Ground(float top = 0) {
    SceneObject* g = SceneObject::Create("Ground");
    g->SetLayer(kGroundLayer);
    g->GetNode()->SetPosition({0, top - 0.5f, 0});
    g->AddComponent<BoxCollider>()->SetSize({100, 1, 100});
    return g;
  }

  static SceneObject* Ball(const std::string& name, Vector3 at, float mass = 1, float r = 0.5f,
                           Node* parent = nullptr) {
    SceneObject* o = SceneObject::Create(name, parent);
    o->GetNode()->SetPosition(at);
    o->AddComponent<SphereCollider>()->SetRadius(r);
    o->AddComponent<RigidBody>()->SetMass(mass);
    return o;
  }
};

}  // namespace zp::test
