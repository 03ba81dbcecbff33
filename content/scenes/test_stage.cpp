// "TestStage": a lit 60 x 60 floor on the ground layer with the follow camera, the match logic
// and the test stage that spawns the local player and keeps the reports flowing.
#include "content/scenes/scenes.h"
#include "engine/core/engine.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "game/match/stage_logic.h"
#include "game/match/test_stage_scene.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "game/services/zp_player_data.h"

namespace content {
namespace {

void BuildTestStage() {
  zp::SceneObject* floor = zp::SceneObject::Create("Floor");
  floor->SetLayer(ZPPlayerData::LayerGround);
  floor->GetNode()->SetPosition({0, -0.5f, 0});
  floor->AddComponent<zp::BoxCollider>()->SetSize({60, 1, 60});
  floor->AddComponent<zp::MeshRenderer>(
      zp::meshes::Box({60, 1, 60}),
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.55f, 0.78f, 0.45f, 1)));

  zp::SceneObject* sun = zp::SceneObject::Create("Sun");
  sun->GetNode()->SetEulerAngles({50, 30, 0});
  sun->AddComponent<zp::DirectionalLight>();

  zp::SceneObject* camera = zp::SceneObject::Create("Main Camera");
  camera->GetNode()->SetPosition({0, 6, -14});
  camera->AddComponent<zp::Camera>();
  camera->AddComponent<zp::PostProcessLayer>();
  camera->AddComponent<ZPCameraController>();
  camera->AddComponent<ZPMainCamera>();

  zp::SceneObject* logic = zp::SceneObject::Create("StageLogic");
  logic->AddComponent<StageLogic>();
  logic->AddComponent<TestStageScene>();
}

}  // namespace

void RegisterTestStage() {
  zp::Recipes::AddScene("TestStage", BuildTestStage);
}

}  // namespace content
