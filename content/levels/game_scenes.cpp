// The game scenes as the match plays them: the level (the course or the hex floors), the main
// camera that follows the local player, the stage logic, and the scene component that frames the
// stage with its authored nodes (gate, start line, death height, checkpoints, finish, hex map).
#include <string>

#include "content/levels/levels.h"
#include "engine/core/engine.h"
#include "engine/render/camera.h"
#include "game/levels/lv_hex_fall_map.h"
#include "game/levels/lv_pushers.h"
#include "game/match/game_scene.h"
#include "game/match/match_wiring.h"
#include "game/match/stage_logic.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"

namespace content {
namespace {

zp::Node* MainCamera(zp::Vector3 at) {
  zp::SceneObject* camera = zp::SceneObject::Create("Main Camera");
  camera->GetNode()->SetPosition(at);
  camera->AddComponent<zp::Camera>();
  camera->AddComponent<zp::PostProcessLayer>();
  camera->AddComponent<ZPCameraController>();
  camera->AddComponent<ZPMainCamera>();
  return camera->GetNode();
}

void BuildGameScene() {
  MatchWiring::Install();
  zp::Node* course = BuildCourse()->GetNode();
  zp::Node* camera = MainCamera({0, 8, -14});
  zp::SceneObject* logic = zp::SceneObject::Create("StageLogic");
  logic->SetActive(false);  // the authored fields first, then the creation steps
  logic->AddComponent<StageLogic>();
  auto* scene = logic->AddComponent<GameScene>();
  scene->MainCameraNode = camera;
  scene->StartLineObstacle = course->Find("StartLineObstacle")->GetSceneObject();
  scene->StartLine = course->Find("Start/StartLine")->GetSceneObject()->GetComponent<LVStartLine>();
  scene->DeadPosition = course->Find("DeadPosition");
  for (int i = 0;; ++i) {
    zp::Node* cp = course->Find("RespawnPositions/cp_" + std::to_string(i));
    if (!cp) break;
    scene->RespawnPositions.push_back(cp);
  }
  scene->FinishPosition = course->Find("FinishPosition");
  scene->StageTwoDeadHeight = HexLayout().dead_height;
  logic->SetActive(true);
}

void BuildGameHexFallScene() {
  MatchWiring::Install();
  zp::SceneObject* map = BuildHexFall();
  zp::Node* camera = MainCamera({0, 40, -14});
  zp::SceneObject* logic = zp::SceneObject::Create("StageLogic");
  logic->SetActive(false);
  logic->AddComponent<StageLogic>();
  auto* scene = logic->AddComponent<GameHexFallScene>();
  scene->MainCameraNode = camera;
  scene->HexFallMap = map->GetComponent<LVHexFallMap>();
  if (zp::SceneObject* dead = zp::Engine::Get().Find("DeadPosition"))
    scene->DeadPosition = dead->GetNode();
  logic->SetActive(true);
}

}  // namespace

void RegisterGameScenes() {
  zp::Recipes::AddScene("Game", BuildGameScene);
  zp::Recipes::AddScene("GameHexFall", BuildGameHexFallScene);
}

}  // namespace content
