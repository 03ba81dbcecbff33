// The follow camera and the main camera holder, with the real physics world and input layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "content/figures/figure_builder.h"
#include "content/figures/figures.h"

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/platform/prefs.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace {

using zp::Vector3;

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    ZPPlayerData::LayerGround = ZPLayers::GROUND;
    ZPPlayerData::LayerGroundMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::GROUND));
    root_ = zp::SceneObject::Create("Root");
    root_->GetNode()->SetPosition({0, 1, 0});
    camera_ = zp::SceneObject::Create("Main Camera");
    camera_->AddComponent<zp::Camera>();
    post_ = camera_->AddComponent<zp::PostProcessLayer>();
    controller_ = camera_->AddComponent<ZPCameraController>();
    holder_ = camera_->AddComponent<ZPMainCamera>();
  }
  void TearDown() override {
    zp::ResetStatics();
    zp::Prefs::Close();
  }
  // One frame of 1/60 s: the input layer's values, then the engine's frame.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      zp::Input::Update(1 / 60.0f);
      zp::Engine::Get().RunFrame(1 / 60.0f);
    }
  }
  Vector3 CameraPos() const { return camera_->GetNode()->Position(); }
  void Wall(Vector3 centre, Vector3 size, int layer) {
    zp::SceneObject* w = zp::SceneObject::Create("Wall");
    w->SetLayer(layer);
    w->GetNode()->SetPosition(centre);
    w->AddComponent<zp::BoxCollider>()->SetSize(size);
    zp::Engine::Get().RunFrame(0.02f);  // one physics step puts it into the world
  }

  zp::SceneObject* root_ = nullptr;
  zp::SceneObject* camera_ = nullptr;
  zp::PostProcessLayer* post_ = nullptr;
  ZPCameraController* controller_ = nullptr;
  ZPMainCamera* holder_ = nullptr;
};

void ExpectNear(Vector3 a, Vector3 b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(CameraTest, HolderPublishesItsObjectOnCreation) {
  EXPECT_EQ(ZPMainCamera::Instance.Get(), holder_);
  EXPECT_EQ(ZPMainCamera::MainCamera.Get(), camera_->GetComponent<zp::Camera>());
  EXPECT_EQ(ZPMainCamera::MainCameraController.Get(), controller_);
  EXPECT_EQ(ZPMainCamera::MainCameraNode(), camera_->GetNode());
  camera_->GetNode()->SetPosition({1, 2, 3});
  camera_->GetNode()->SetForward({1, 0, 0});
  ExpectNear(ZPMainCamera::Position(), {1, 2, 3}, 1e-6f);
  ExpectNear(ZPMainCamera::Forward(), {1, 0, 0}, 1e-6f);
  ZPMainCamera::SetActive(false);
  EXPECT_FALSE(camera_->ActiveSelf());
  ZPMainCamera::SetActive(true);
  EXPECT_TRUE(camera_->ActiveSelf());
  // Once the object is gone the statics read as empty, not dangling.
  zp::Destroy(camera_);
  Frames(1);
  EXPECT_EQ(ZPMainCamera::Instance.Get(), nullptr);
  EXPECT_EQ(ZPMainCamera::MainCameraNode(), nullptr);
  ExpectNear(ZPMainCamera::Position(), Vector3::Zero(), 0);
  ZPMainCamera::SetActive(false);  // harmless without a holder
}

TEST_F(CameraTest, FancyGraphicsSwitchesPostProcessing) {
  ZPPlayerData::SetFancyGraphics(false);
  holder_->CheckFancyGraphics();
  EXPECT_FALSE(post_->Enabled());
  ZPPlayerData::SetFancyGraphics(true);
  holder_->CheckFancyGraphics();
  EXPECT_TRUE(post_->Enabled());
}

TEST_F(CameraTest, SpawnPlacesLevelBehindThenGlidesUpToFiveDegrees) {
  controller_->ZPRoot = root_;
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -14}, 1e-4f);
  ExpectNear(camera_->GetNode()->Forward(), {0, 0, 1}, 1e-5f);
  Frames(1);
  EXPECT_FLOAT_EQ(controller_->_current_y, -5);
  EXPECT_GT(CameraPos().y, 1);
  EXPECT_LT(CameraPos().y, 1 + 14 * std::sin(5 * zp::kDeg2Rad) - 0.1f);  // smoothed, not there
  Frames(180);
  float e = 5 * zp::kDeg2Rad;
  ExpectNear(CameraPos(), {0, 1 + 14 * std::sin(e), -14 * std::cos(e)}, 1e-3f);
  // Always looking at the figure.
  ExpectNear(camera_->GetNode()->Forward(), (Vector3(0, 1, 0) - CameraPos()).Normalized(), 1e-4f);
}

TEST_F(CameraTest, ElevationStopsAtTheBoundsAndAzimuthTurnsClockwise) {
  struct Case {
    float rotate_y, expected_current_y;
  } cases[] = {{1, -5}, {-1, -45}};
  for (const Case& c : cases) {
    zp::Input::SetScriptAxis("RotateY", c.rotate_y);
    Frames(200);
    EXPECT_FLOAT_EQ(controller_->_current_y, c.expected_current_y) << c.rotate_y;
  }
  zp::Input::SetScriptAxis("RotateY", 0);
  controller_->_current_y = -45;
  // Full right turn: 5 degrees per frame once the smoothed axis reached 1 (after 20 frames).
  zp::Input::SetScriptAxis("RotateX", 1);
  Frames(20);
  float before = controller_->_current_x;
  Frames(4);
  EXPECT_NEAR(controller_->_current_x - before, 20, 1e-3f);
  // Azimuth 90 with elevation 45: the camera is on the -x side, above.
  controller_->ZPRoot = root_;
  controller_->_current_x = 90;
  controller_->SetPositionInstantly();
  float e = 45 * zp::kDeg2Rad;
  ExpectNear(CameraPos(), {-14 * std::cos(e), 1 + 14 * std::sin(e), 0}, 1e-3f);
}

TEST_F(CameraTest, WithoutARootAnglesChangeButTheCameraStays) {
  camera_->GetNode()->SetPosition({3, 4, 5});
  zp::Input::SetScriptAxis("RotateX", 1);
  Frames(30);
  EXPECT_GT(controller_->_current_x, 50);
  ExpectNear(CameraPos(), {3, 4, 5}, 0);
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {3, 4, 5}, 0);
  // A destroyed root counts as none.
  controller_->ZPRoot = root_;
  zp::Destroy(root_);
  Frames(2);
  ExpectNear(CameraPos(), {3, 4, 5}, 0);
}

TEST_F(CameraTest, GroundWallBetweenFigureAndCameraPullsItInFront) {
  controller_->ZPRoot = root_;
  // A wall on another layer is ignored.
  Wall({0, 1, -7}, {6, 6, 1}, zp::Layers::kDefault);
  controller_->_current_y = 0;  // level (the frame that added the wall clamped it)
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -14}, 1e-4f);
  // On the ground layer: near face at z = -6.5, camera half a unit nearer the figure.
  zp::SceneObject* wall = zp::Engine::Get().Find("Wall");
  zp::Destroy(wall);
  Wall({0, 1, -7}, {6, 6, 1}, ZPLayers::GROUND);
  controller_->_current_y = 0;
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -6}, 1e-3f);
  ExpectNear(camera_->GetNode()->Forward(), {0, 0, 1}, 1e-5f);
  // Following each frame keeps it there too.
  Frames(30);
  Vector3 p = CameraPos();
  Vector3 dir = (p - Vector3(0, 1, 0)).Normalized();
  EXPECT_LT((p - Vector3(0, 1, 0)).Magnitude(), 8);
  EXPECT_LT(dir.z, 0);
}

TEST_F(CameraTest, AGroundWallRightBesideTheArmPullsItInFrontButOneBesideTheFigureDoesNot) {
  controller_->ZPRoot = root_;
  controller_->_current_y = 0;
  // Hugging the figure's side (x 0.2..1.2 around it): the camera stays out on its orbit.
  Wall({0.7f, 1, 0}, {1, 6, 6}, ZPLayers::GROUND);
  controller_->_current_y = 0;
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -14}, 1e-4f);
  // Beside the lens, off the line to the figure (x 0.7..1.7, z -13..-7): the camera comes in
  // front of its near end, half a unit nearer the figure.
  Wall({1.2f, 1, -10}, {1, 6, 6}, ZPLayers::GROUND);
  controller_->_current_y = 0;
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -6.5f}, 1e-3f);
  ExpectNear(camera_->GetNode()->Forward(), {0, 0, 1}, 1e-5f);
}

TEST_F(CameraTest, ACrateJustPassedBesideTheFigureLeavesTheCameraBehindIt) {
  // A crate the figure just walked past (x -1.5..-0.5, z -1.2..-0.2): the line a unit to the
  // figure's side meets it at once. Taking that hit put the camera in front of the figure, so
  // holding forward turned the figure away from where it walked.
  Wall({-1, 1, -0.7f}, {1, 1, 1}, ZPLayers::GROUND);
  controller_->ZPRoot = root_;
  controller_->_current_y = 0;
  controller_->SetPositionInstantly();
  ExpectNear(CameraPos(), {0, 1, -14}, 1e-4f);
  ExpectNear(camera_->GetNode()->Forward(), {0, 0, 1}, 1e-5f);
}

TEST_F(CameraTest, OutOfTheMatchTheCameraRisesOverTheFloorItLeftAndLooksAtIt) {
  Wall({0, -0.5f, 0}, {6, 1, 6}, ZPLayers::GROUND);
  controller_->ZPRoot = root_;
  controller_->_current_y = -20;
  controller_->SetPositionInstantly();
  const Vector3 stood(0, 1, 0);
  // Falling on: while it could still land on a floor below, the camera holds at the edge and
  // looks at most kFallLook under the held centre, not after the figure into the void.
  const float hold = 1 - ZPCameraController::kFallHold;
  root_->GetNode()->SetPosition({0, -9, 2});
  Frames(60);
  ExpectNear(camera_->GetNode()->Forward(),
             (Vector3(0, hold - ZPCameraController::kFallLook, 2) - CameraPos()).Normalized(),
             1e-3f);
  // Out of play: over the point it last stood on, from at least kWatchElevation, looking at it.
  for (float y : {-20.0f, -80.0f}) {
    root_->GetNode()->SetPosition({3, y, 2});
    Frames(90);
  }
  const float e = ZPCameraController::kWatchElevation * zp::kDeg2Rad;
  ExpectNear(CameraPos(), stood + Vector3(0, std::sin(e), -std::cos(e)) * 14, 0.05f);
  ExpectNear(camera_->GetNode()->Forward(), (stood - CameraPos()).Normalized(), 1e-3f);
  // The figure lands on ground again (a respawn): the camera follows it as before.
  Wall({3, -81.5f, 2}, {6, 1, 6}, ZPLayers::GROUND);
  root_->GetNode()->SetPosition({3, -80, 2});
  Frames(120);
  EXPECT_NEAR(CameraPos().y, -80 + 14 * std::sin(20 * zp::kDeg2Rad), 0.05f);
}

TEST_F(CameraTest, AFallIsWatchedFromAboveUntilTheFigureIsOverGroundAgain) {
  const float rise = 14 * std::sin(20 * zp::kDeg2Rad);  // the camera's height over the centre
  Wall({0, -0.5f, 0}, {6, 1, 6}, ZPLayers::GROUND);     // a floor, top at 0, under the figure
  controller_->ZPRoot = root_;
  controller_->_current_y = -20;
  controller_->SetPositionInstantly();
  EXPECT_NEAR(CameraPos().y, 1 + rise, 1e-3f);
  EXPECT_FLOAT_EQ(controller_->StoodHeight(), 1);
  // Off the edge and falling: the camera stays just under the height it stood at, looking down,
  // and the floor it fell from does not pull it in.
  for (float y : {-2.0f, -5.0f, -9.0f}) {
    root_->GetNode()->SetPosition({0, y, 10});
    Frames(60);
    EXPECT_NEAR(CameraPos().y, 1 - ZPCameraController::kFallHold + rise, 0.02f) << y;
    EXPECT_NEAR(CameraPos().z, 10 - 14 * std::cos(20 * zp::kDeg2Rad), 0.02f) << y;
  }
  EXPECT_LT(camera_->GetNode()->Forward().y, -0.5f);
  // A floor comes within reach below it (the next hex floor, a respawn): it follows down.
  Wall({0, -11.5f, 10}, {6, 1, 6}, ZPLayers::GROUND);  // top at -11, 2 under the figure
  Frames(60);
  EXPECT_NEAR(CameraPos().y, -9 + rise, 0.02f);
  // A step down of less than the hold is followed at once; a jump up too.
  root_->GetNode()->SetPosition({0, -10, 10});
  Frames(60);
  EXPECT_NEAR(CameraPos().y, -10 + rise, 0.02f);
  root_->GetNode()->SetPosition({0, -7, 10});
  Frames(60);
  EXPECT_NEAR(CameraPos().y, -7 + rise, 0.02f);
  // Another figure followed starts without a held height.
  zp::SceneObject* other = zp::SceneObject::Create("Other");
  other->GetNode()->SetPosition({0, -30, 10});
  controller_->ZPRoot = other;
  Frames(60);
  EXPECT_NEAR(CameraPos().y, -30 + rise, 0.02f);
}

// Frames enough for a fade out or back in, and for the hold after something left the line.
constexpr int kFadeFrames = static_cast<int>(ZPCameraController::kFadeSeconds * 60) + 2;
constexpr int kHoldFrames = static_cast<int>(ZPCameraController::kFadeHold * 60) + 1;

TEST_F(CameraTest, WhatStandsBetweenTheCameraAndTheFigureIsSeeThroughWhileItDoes) {
  controller_->ZPRoot = root_;
  controller_->_current_y = -5;
  controller_->SetPositionInstantly();  // on the orbit behind the figure, along -z
  // A pusher's block halfway (its own colour half opaque already) and a crate off to the side.
  auto block = [&](const char* name, Vector3 at) {
    zp::SceneObject* o = zp::SceneObject::Create(name);
    o->GetNode()->SetPosition(at);
    o->AddComponent<zp::BoxCollider>()->SetSize({2, 3, 1});
    auto* r = o->AddComponent<zp::MeshRenderer>(zp::meshes::Box({2, 3, 1}), nullptr);
    r->SetTint({1, 0.4f, 0.7f, 0.5f});
    return o;
  };
  zp::SceneObject* pusher = block("Pusher", {0, 1.5f, -7});
  zp::SceneObject* crate = block("Crate", {6, 1.5f, -7});
  auto alpha = [](zp::SceneObject* o) { return o->GetComponent<zp::MeshRenderer>()->Tint().a; };
  // It fades over a few frames rather than at once.
  Frames(2);
  EXPECT_LT(alpha(pusher), 0.5f);
  EXPECT_GT(alpha(pusher), 0.5f * ZPCameraController::kOccluderOpacity);
  Frames(kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(pusher), 0.5f * ZPCameraController::kOccluderOpacity);
  EXPECT_FLOAT_EQ(pusher->GetComponent<zp::MeshRenderer>()->Tint().g, 0.4f);
  EXPECT_FLOAT_EQ(alpha(crate), 0.5f);
  EXPECT_EQ(controller_->FadedCount(), 1u);
  // Still in the way: it stays as it is.
  Frames(30);
  EXPECT_FLOAT_EQ(alpha(pusher), 0.5f * ZPCameraController::kOccluderOpacity);
  // Out of the way: back to its own opacity after the hold and the fade.
  pusher->GetNode()->SetPosition({-6, 1.5f, -7});
  Frames(kHoldFrames + kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(pusher), 0.5f);
  EXPECT_EQ(controller_->FadedCount(), 0u);
  // Destroyed while faded: forgotten.
  pusher->GetNode()->SetPosition({0, 1.5f, -7});
  Frames(2);
  EXPECT_EQ(controller_->FadedCount(), 1u);
  zp::Destroy(pusher);
  Frames(2);
  EXPECT_EQ(controller_->FadedCount(), 0u);
  // Swept over the camera (the camera inside it): faded too.
  crate->GetNode()->SetPosition(CameraPos());
  Frames(kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(crate), 0.5f * ZPCameraController::kOccluderOpacity);
  // Swinging past the lens, off the line: faded too; a wall as near stays as it is.
  zp::SceneObject* wall = zp::SceneObject::Create("Wall");
  wall->GetNode()->SetPosition(CameraPos() + Vector3(-2.5f, 0, 3));
  wall->AddComponent<zp::BoxCollider>()->SetSize({1, 6, 12});
  wall->AddComponent<zp::MeshRenderer>(zp::meshes::Box({1, 6, 12}), nullptr);
  // Nor a picture without a body (a mark on the floor).
  zp::SceneObject* mark = zp::SceneObject::Create("Mark");
  mark->GetNode()->SetPosition(CameraPos() + Vector3(0, -1.2f, 0.5f));
  mark->AddComponent<zp::MeshRenderer>(zp::meshes::Box({1, 0.05f, 1}), nullptr);
  crate->GetNode()->SetPosition(CameraPos() + Vector3(2.6f, 0, 0));
  Frames(kHoldFrames + kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(crate), 0.5f * ZPCameraController::kOccluderOpacity);
  EXPECT_FLOAT_EQ(wall->GetComponent<zp::MeshRenderer>()->Tint().a, 1);
  EXPECT_FLOAT_EQ(mark->GetComponent<zp::MeshRenderer>()->Tint().a, 1);
  crate->GetNode()->SetPosition(CameraPos() + Vector3(4, 0, 0));
  Frames(kHoldFrames + kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(crate), 0.5f);
  // The followed figure gone: what was see-through comes back.
  zp::Destroy(root_);
  Frames(kHoldFrames + kFadeFrames);
  EXPECT_FLOAT_EQ(alpha(crate), 0.5f);
  EXPECT_EQ(controller_->FadedCount(), 0u);
}

// Real figures (the content's "Bobby"), held still, on the players layer.
class CameraCrowdTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    ZPPlayerData::LayerPlayers = ZPLayers::PLAYERS;
    ZPPlayerData::LayerPlayersMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::PLAYERS));
  }
  ZPController* Figure(Vector3 at, zp::Color color) {
    zp::SceneObject* holder = zp::SceneObject::Create("Player");
    holder->GetNode()->SetPosition(at);
    zp::SceneObject* top =
        content::BuildFigure(*content::FindFigureDesign("Bobby"), holder->GetNode());
    for (zp::RigidBody* b : top->GetComponentsInChildren<zp::RigidBody>()) b->SetKinematic(true);
    auto* c = top->GetComponent<ZPController>();
    c->InitZPController(color);
    return c;
  }
  static std::vector<zp::MeshRenderer*> Renderers(ZPController* c) {
    return c->GetSceneObject()->GetComponentsInChildren<zp::MeshRenderer>();
  }
  static std::vector<zp::Color> Tints(ZPController* c) {
    std::vector<zp::Color> out;
    for (zp::MeshRenderer* r : Renderers(c)) out.push_back(r->Tint());
    return out;
  }
  // The smallest and largest opacity over a figure's renderers.
  static std::pair<float, float> AlphaRange(ZPController* c) {
    float lo = 1e9f, hi = -1e9f;
    for (zp::MeshRenderer* r : Renderers(c)) {
      lo = std::min(lo, r->Tint().a);
      hi = std::max(hi, r->Tint().a);
    }
    return {lo, hi};
  }
};

TEST_F(CameraCrowdTest, AnotherFigureInTheWayFadesAndComesBackAsItWasTheOwnNever) {
  ZPController* own = Figure({0, 0, 0}, {0.9f, 0.2f, 0.2f, 1});
  ZPController* other = Figure({0, 0, -6}, {0.2f, 0.4f, 0.9f, 1});
  ZPController* aside = Figure({5, 0, -6}, {0.2f, 0.8f, 0.3f, 1});
  // An effect already tints one of the other figure's parts (a flash, half strength).
  Renderers(other)[3]->SetTint({1, 0.8f, 0.6f, 0.9f});
  const std::vector<zp::Color> before = Tints(other), aside_before = Tints(aside);
  controller_->ZPRoot = own->BodyParts[0];
  controller_->_current_y = -5;
  controller_->SetPositionInstantly();
  Frames(2);
  // Fading, not popped: every part of it on its way down.
  auto [lo, hi] = AlphaRange(other);
  EXPECT_LT(hi, 1.0f);
  EXPECT_GT(lo, ZPCameraController::kFigureOpacity * 0.9f);
  Frames(kFadeFrames);
  const std::vector<zp::MeshRenderer*> parts = Renderers(other);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_FLOAT_EQ(parts[i]->Tint().a, before[i].a * ZPCameraController::kFigureOpacity) << i;
    EXPECT_FLOAT_EQ(parts[i]->Tint().r, before[i].r) << i;
  }
  EXPECT_EQ(controller_->FadedCount(), parts.size());
  EXPECT_EQ(AlphaRange(own), std::make_pair(1.0f, 1.0f));
  EXPECT_EQ(Tints(aside)[0].a, aside_before[0].a);
  // While it is see-through an effect recolours a part, and another sets a part's opacity: the
  // colour stands, and the opacity is the one that part comes back to.
  zp::Color flash = parts[5]->Tint();
  flash.r = 0.1f, flash.g = 0.95f;
  parts[5]->SetTint(flash);
  parts[7]->SetTint({1, 1, 1, 0.6f});
  Frames(1);
  EXPECT_FLOAT_EQ(parts[5]->Tint().g, 0.95f);
  EXPECT_LT(parts[7]->Tint().a, 0.6f);
  // Off the line: it stays see-through for the hold, then fades back in to what it was.
  other->GetSceneObject()->GetNode()->Parent()->SetPosition({-5, 0, -6});
  zp::Physics::SyncTransforms();
  Frames(kHoldFrames);
  EXPECT_LT(AlphaRange(other).second, 0.9f);
  Frames(kFadeFrames);
  for (size_t i = 0; i < parts.size(); ++i) {
    zp::Color want = i == 5 ? flash : i == 7 ? zp::Color(1, 1, 1, 0.6f) : before[i];
    if (i == 5) want.a = before[5].a;
    EXPECT_EQ(parts[i]->Tint().r, want.r) << i;
    EXPECT_EQ(parts[i]->Tint().g, want.g) << i;
    EXPECT_EQ(parts[i]->Tint().b, want.b) << i;
    EXPECT_EQ(parts[i]->Tint().a, want.a) << i;
  }
  EXPECT_EQ(controller_->FadedCount(), 0u);
  // Right in front of the lens but off the line to the figure: see-through too.
  aside->GetSceneObject()->GetNode()->Parent()->SetPosition(CameraPos() + Vector3(1.1f, -1, 0.6f));
  zp::Physics::SyncTransforms();
  Frames(kFadeFrames + 3);
  EXPECT_NEAR(AlphaRange(aside).second, ZPCameraController::kLensOpacity, 1e-6f);
  // The camera pulled in right behind its own figure (a wall): the own figure never fades.
  Wall({0, 1, -1.8f}, {6, 6, 0.4f}, ZPLayers::GROUND);
  Frames(kFadeFrames);
  EXPECT_LT((CameraPos() - own->BodyParts[0]->GetNode()->Position()).Magnitude(),
            ZPCameraController::kLensReach);
  EXPECT_EQ(AlphaRange(own), std::make_pair(1.0f, 1.0f));
  // The camera goes with its scene while a figure is faded (figures go on to the next stage):
  // the figure is as it was at once.
  ASSERT_LT(AlphaRange(aside).second, 0.5f);
  zp::Destroy(camera_);
  Frames(1);
  const std::vector<zp::Color> aside_now = Tints(aside);
  for (size_t i = 0; i < aside_now.size(); ++i) {
    EXPECT_EQ(aside_now[i].a, aside_before[i].a) << i;
    EXPECT_FALSE(Renderers(aside)[i]->screen_door) << i;
  }
}

TEST_F(CameraCrowdTest, WithFadesOffNothingInTheWayIsTouched) {
  // A headless bot draws nothing: its camera fades nothing (and walks no renderers for it).
  ZPCameraController::Fades = false;
  ZPController* own = Figure({0, 0, 0}, {0.9f, 0.2f, 0.2f, 1});
  ZPController* other = Figure({0, 0, -6}, {0.2f, 0.4f, 0.9f, 1});
  controller_->ZPRoot = own->BodyParts[0];
  controller_->_current_y = -5;
  controller_->SetPositionInstantly();
  Frames(kFadeFrames);
  EXPECT_EQ(controller_->FadedCount(), 0u);
  EXPECT_EQ(AlphaRange(other), std::make_pair(1.0f, 1.0f));
  ZPCameraController::Fades = true;
  Frames(kFadeFrames);
  EXPECT_LT(AlphaRange(other).second, 1.0f);  // the same scene fades once they are on
}

TEST(CameraSmoothing, CriticallyDampedStepAndOvershootGuard) {
  struct Case {
    Vector3 current, goal, velocity;
    float dt;
    Vector3 expected, expected_velocity;
  } cases[] = {
      // omega 10, x 0.2, k = 1 / 1.22108: p = 12 k, v = -20 k.
      {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.02f, {12 / 1.22108f, 0, 0}, {-20 / 1.22108f, 0, 0}},
      // Already there and at rest: stays.
      {{1, 2, 3}, {1, 2, 3}, {0, 0, 0}, 0.02f, {1, 2, 3}, {0, 0, 0}},
      // Moving fast toward a near goal would pass it: lands on it and stops.
      {{0.1f, 0, 0}, {0, 0, 0}, {-50, 0, 0}, 0.1f, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Vector3 v = c.velocity;
    Vector3 p = ZPCameraController::SmoothStep(c.current, c.goal, v, 0.2f, c.dt);
    ExpectNear(p, c.expected, 1e-4f);
    ExpectNear(v, c.expected_velocity, 1e-3f);
  }
}

}  // namespace
