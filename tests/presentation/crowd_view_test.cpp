// The follow camera in a crowd on the real levels, drawn offscreen: the race's start area with 24
// figures and the top hex floor with 12, seen from behind the own figure in the front. Other
// figures between the camera and the own figure turn see-through and the frame stays within the
// phone budget (100 draw calls, 100k triangles over all passes). ZP_DOCS_PICTURES=DIR also
// writes the view before the fade and after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "content/figures/figure_builder.h"
#include "content/figures/figures.h"
#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/statics.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/platform/prefs.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "game/levels/lv_pushers.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"
#include "tests/support/pictures.h"

namespace crowd_view_test {
namespace {

using zp::Vector3;

// The players' colours of a match (a few of the palette's candy colours, repeated).
const zp::Color kColours[] = {{1, 0.3f, 0.3f, 1},   {1, 0.82f, 0.25f, 1},     {0.24f, 0.55f, 1, 1},
                              {1, 0.44f, 0.71f, 1}, {0.24f, 0.86f, 0.52f, 1}, {0.61f, 0.36f, 1, 1}};
const char* const kModels[] = {"Bobby", "Chunk", "Stretch"};

class CrowdViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::Engine::Get().Reset();
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    ZPPlayerData::LayerGround = ZPLayers::GROUND;
    ZPPlayerData::LayerGroundMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::GROUND));
    ZPPlayerData::LayerPlayers = ZPLayers::PLAYERS;
    ZPPlayerData::LayerPlayersMask = static_cast<int32_t>(zp::Layers::Mask(ZPLayers::PLAYERS));
    zp::RenderOptions o;
    o.width = 1280;
    o.height = 720;
    o.offscreen = true;
    o.vsync = false;
    o.resizable = false;
    std::string error;
    renderer_ = zp::Renderer::Create(o, &error);
    ASSERT_TRUE(renderer_->HasContext()) << "no GL context: " << error;
  }
  void TearDown() override {
    zp::Engine::Get().Reset();
    renderer_.reset();
    zp::ResetStatics();
    zp::Prefs::Close();
  }
  // A figure standing on the ground below `above`, held still.
  ZPController* Figure(Vector3 above, int i) {
    zp::RaycastHit hit;
    Vector3 at = above;
    if (zp::Physics::Raycast(above, Vector3::Down(), 30,
                             static_cast<uint32_t>(ZPPlayerData::LayerGroundMask), &hit))
      at = hit.point;
    zp::SceneObject* holder = zp::SceneObject::Create("Player");
    holder->GetNode()->SetPosition(at);
    zp::SceneObject* top =
        content::BuildFigure(*content::FindFigureDesign(kModels[i % 3]), holder->GetNode());
    for (zp::RigidBody* b : top->GetComponentsInChildren<zp::RigidBody>()) b->SetKinematic(true);
    auto* c = top->GetComponent<ZPController>();
    c->InitZPController(kColours[i % 6]);
    return c;
  }
  // Rows of figures around `centre`, facing +z, every other row shifted sideways by `stagger` x
  // the spacing; the own one is the middle of row `own_row` (0: the front), with the rows behind
  // it between it and the camera.
  ZPController* Crowd(Vector3 centre, int count, int per_row, float dx, float dz, float stagger,
                      int own_row) {
    zp::Physics::SyncTransforms();
    const int rows = (count + per_row - 1) / per_row;
    ZPController* own = nullptr;
    for (int i = 0; i < count; ++i) {
      const int row = i / per_row, col = i % per_row;
      const float x = (col - (per_row - 1) * 0.5f) * dx + (row % 2) * dx * stagger;
      const float z = ((rows - 1) * 0.5f - row) * dz;
      ZPController* c = Figure(centre + Vector3(x, 3, z), col + 2 * row);
      if (row == own_row && col == per_row / 2) own = c;
    }
    return own;
  }
  ZPCameraController* Camera(ZPController* own) {
    zp::SceneObject* camera = zp::SceneObject::Create("Main Camera");
    camera->AddComponent<zp::Camera>();
    camera->AddComponent<zp::PostProcessLayer>();
    auto* controller = camera->AddComponent<ZPCameraController>();
    camera->AddComponent<ZPMainCamera>();
    controller->ZPRoot = own->BodyParts[0];
    controller->_current_y = -5;  // where the game's first frame puts it
    controller->SetPositionInstantly();
    return controller;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      zp::Input::Update(1 / 60.0f);
      zp::Engine::Get().RunFrame(1 / 60.0f);
    }
  }
  zp::FrameStats Draw(const std::string& picture) {
    renderer_->Render();
    const zp::FrameStats s = renderer_->LastFrame();
    if (const char* dir = std::getenv("ZP_DOCS_PICTURES")) {
      zp::test::Picture p;
      EXPECT_TRUE(renderer_->ReadPixels(p.rgba, p.width, p.height) &&
                  zp::test::SavePng(std::string(dir) + "/" + picture + ".png", p));
    }
    return s;
  }
  // Fades the crowd in front of the own figure and checks the frame against the budget.
  void ExpectSeeThroughWithinBudget(ZPController* own, const std::string& name) {
    ZPCameraController* controller = Camera(own);
    const zp::FrameStats before = Draw(name + "_before");
    Frames(static_cast<int>(ZPCameraController::kFadeSeconds * 60) + 4);
    const zp::FrameStats after = Draw(name + "_after");
    // Figures stand in the way (the own one never counts), and the budget holds with them faded.
    EXPECT_GT(controller->FadedCount(), 10u);
    for (zp::MeshRenderer* r : own->GetSceneObject()->GetComponentsInChildren<zp::MeshRenderer>())
      EXPECT_EQ(r->Tint().a, 1);
    RecordProperty("draw_calls_before", before.draw_calls);
    RecordProperty("draw_calls_after", after.draw_calls);
    RecordProperty("triangles_after", after.triangles);
    std::printf("%s: before %d draw calls, %d triangles; see-through %zu renderers: %d, %d\n",
                name.c_str(), before.draw_calls, before.triangles, controller->FadedCount(),
                after.draw_calls, after.triangles);
    EXPECT_LE(after.draw_calls, 100);
    EXPECT_LE(after.triangles, 100000);
  }

  std::unique_ptr<zp::Renderer> renderer_;
};

TEST_F(CrowdViewTest, RaceStartWithTwentyFourFigures) {
  zp::SceneObject* course = content::BuildCourse();
  auto* start =
      course->GetNode()->Find("Start/StartLine")->GetSceneObject()->GetComponent<LVStartLine>();
  ASSERT_NE(start, nullptr);
  ZPController* own = Crowd(start->GetNode()->Position(), 24, 6, 2.6f, 2.2f, 0.3f, 1);
  ExpectSeeThroughWithinBudget(own, "camera_race_start24");
}

TEST_F(CrowdViewTest, HexFloorWithTwelveFigures) {
  content::BuildHexFall();
  const content::HexFallLayout& hex = content::HexLayout();
  const Vector3 top(0, (hex.floors - 1) * hex.floor_height, 0);
  ZPController* own = Crowd(top, 12, 4, 2.5f, 2.2f, 0, 0);
  ExpectSeeThroughWithinBudget(own, "camera_hex_floor12");
}

TEST_F(CrowdViewTest, ScreenDoorKeepsItsShareOfPixelsInTheSameDrawCalls) {
  // A red box filling the view in front of a blue one, no post pass, no light.
  zp::SceneObject* camera = zp::SceneObject::Create("Camera");
  camera->AddComponent<zp::Camera>();
  camera->GetNode()->SetPosition({0, 0, -5});
  auto box = [](Vector3 at, zp::Color c) {
    zp::SceneObject* o = zp::SceneObject::Create("Box");
    o->GetNode()->SetPosition(at);
    auto* r = o->AddComponent<zp::MeshRenderer>(
        zp::meshes::Box({40, 40, 1}), std::make_shared<zp::Material>(zp::ShaderKind::kUnlit));
    r->SetTint(c);
    return r;
  };
  zp::MeshRenderer* front = box({0, 0, 0}, {1, 0, 0, 1});
  box({0, 0, 3}, {0, 0, 1, 1});
  front->screen_door = true;
  auto red_share = [&](int* draw_calls) {
    zp::test::Picture p = zp::test::Shoot(*renderer_);
    *draw_calls = renderer_->LastFrame().draw_calls;
    size_t red = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) red += p.At(x, y)[0] > p.At(x, y)[2];
    return static_cast<double>(red) / (static_cast<double>(p.width) * p.height);
  };
  int opaque_calls = 0, door_calls = 0;
  EXPECT_GT(red_share(&opaque_calls), 0.99);
  for (float a : {0.25f, 0.5f}) {
    front->SetTint({1, 0, 0, a});
    EXPECT_NEAR(red_share(&door_calls), a, 0.02) << a;
    EXPECT_EQ(door_calls, opaque_calls) << a;  // drawn with the opaque shapes
  }
  front->SetTint({1, 0, 0, 0});
  EXPECT_LT(red_share(&door_calls), 0.01);
  // Without the flag the same opacity blends, in a call of its own.
  front->screen_door = false;
  front->SetTint({1, 0, 0, 0.25f});
  EXPECT_LT(red_share(&door_calls), 0.01);  // every pixel a blend, blue the stronger
  EXPECT_EQ(door_calls, opaque_calls + 1);
}

}  // namespace
}  // namespace crowd_view_test
