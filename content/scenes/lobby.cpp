// "Lobby": a round stage for the preview figure on a sunny meadow with a few toy blocks around,
// a camera in front of it that sways gently, the sky and the sun.
#include "content/levels/level_kit.h"
#include "content/scenes/scenes.h"
#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/ui/builder.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/splash_scene.h"
#include "game/presentation/ui_theme.h"
#include "game/services/zp_layers.h"

namespace content {
namespace {

namespace colors = kit::colors;

void BuildLobbyScene() {
  zp::RenderSettings& rs = zp::RenderSettings::Current();
  rs.skybox = zp::RenderSettings::MakeDefaultSky();
  rs.ambient = zp::Color(0.46f, 0.52f, 0.64f, 1);
  rs.fog = true;
  rs.fog_color = zp::Color(0.62f, 0.80f, 1.0f, 1);
  rs.fog_start = 30;
  rs.fog_end = 90;
  zp::SceneObject* sun = zp::SceneObject::Create("Sun");
  sun->GetNode()->SetRotation(zp::Quaternion::Euler(50, 150, 0));
  auto* light = sun->AddComponent<zp::DirectionalLight>();
  light->shadow_distance = 30;
  light->shadow_strength = 0.55f;

  // The meadow, and the stage whose centre is the middle of the figure's home cell.
  kit::Block("Meadow", nullptr, {0, -1.1f, 0}, {120, 1, 120}, colors::kGrass, ZPLayers::GROUND);
  zp::SceneObject* stage = zp::SceneObject::Create("Stage");
  stage->SetLayer(ZPLayers::GROUND);
  stage->GetNode()->SetPosition({0.5f, -0.3f, 0.5f});
  stage->AddComponent<zp::ConvexCollider>()->SetPoints(kit::CylinderPoints(2.6f, 0.6f, 24));
  kit::CylinderLook(stage, 2.6f, 0.6f, colors::kYellow);
  kit::CylinderLook(stage, 2.75f, 0.3f, colors::kPink, {0, -0.2f, 0});
  zp::Node* home = kit::Marker("ColliderRegion", nullptr, {0.5f, 0, 0.5f});

  // Toy blocks behind and beside the stage.
  struct Toy {
    zp::Vector3 at, size;
    zp::Color color;
  };
  const Toy toys[] = {
      {{-5.5f, 0.4f, -4}, {2, 3, 2}, colors::kBlue},
      {{6.5f, -0.1f, -5}, {3, 2, 3}, colors::kRed},
      {{-9, 0.9f, -10}, {3, 4, 3}, colors::kPurple},
      {{10, 1.4f, -12}, {4, 5, 4}, colors::kGreen},
      {{-3, -0.35f, -9}, {2, 1.5f, 2}, colors::kOrange},
      {{3.5f, 0.15f, -11}, {2, 2.5f, 2}, colors::kPink},
  };
  int n = 0;
  for (const Toy& t : toys) kit::Block("Toy" + std::to_string(n++), nullptr, t.at, t.size, t.color);
  zp::SceneObject* ball = zp::SceneObject::Create("Ball");
  ball->GetNode()->SetPosition({-8, 0.4f, -6});
  kit::SphereLook(ball, 1.0f, colors::kYellow);

  // The camera rig: its own placement in front of the figure, the swaying container below it
  // (the sway writes the container's local position), the camera below that.
  zp::SceneObject* rig = zp::SceneObject::Create("CameraRig");
  rig->GetNode()->SetPosition({0.5f, 2.1f, 7.2f});
  rig->GetNode()->SetRotation(zp::Quaternion::Euler(9, 180, 0));
  zp::SceneObject* container = zp::SceneObject::Create("CameraContainer", rig->GetNode());
  zp::SceneObject* camera = zp::SceneObject::Create("Main Camera", container->GetNode());
  auto* cam = camera->AddComponent<zp::Camera>();
  camera->AddComponent<zp::PostProcessLayer>();

  zp::SceneObject* scene = zp::SceneObject::Create("LobbyScene");
  auto* lobby = scene->AddComponent<LobbyScene>();
  lobby->MainCamera = cam;
  lobby->ColliderRegion = home;
  lobby->CameraContainer = container->GetNode();
}

}  // namespace

void RegisterLobby() {
  zp::Recipes::AddScene("Lobby", BuildLobbyScene);
}

void BuildSplashScene() {
  zp::SceneObject::Create("SplashScene")->AddComponent<SplashScene>();
  // What shows while the start-up runs and the cover comes down: the sky and the name.
  zp::SceneObject* look = zp::ui::MakeCanvas("SplashLook", nullptr, 0);
  UITheme::MakeDim("Sky", look->GetNode(), UITheme::kSky);
  UITheme::Display("Title", look->GetNode(), "ZP", 260, {0.5f, 0.5f}, {0, 60}, {900, 320},
                   UITheme::kYellow);
  UITheme::Display("Subtitle", look->GetNode(), "ragdoll party", 90, {0.5f, 0.5f}, {0, -150},
                   {1200, 120});
}

}  // namespace content
