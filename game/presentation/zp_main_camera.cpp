/*
 * Publishes one camera object through static handles, which OnCreate fills and a statics reset
 * empties. The static accessors resolve a handle on each call and fall back to a default when it
 * is empty, so they can be called before creation. A later holder's creation overwrites the
 * handles of the earlier one.
 */
#include "game/presentation/zp_main_camera.h"

#include "engine/core/statics.h"
#include "game/services/zp_player_data.h"

zp::Ref<ZPMainCamera> ZPMainCamera::Instance;
zp::Ref<zp::Camera> ZPMainCamera::MainCamera;
zp::Ref<ZPCameraController> ZPMainCamera::MainCameraController;
zp::Ref<zp::SceneObject> ZPMainCamera::main_camera_object_;

zp::Node* ZPMainCamera::MainCameraNode() {
  zp::SceneObject* o = main_camera_object_.Get();
  return o ? o->GetNode() : nullptr;
}

void ZPMainCamera::OnCreate() {
  InitBaseComponent();
  zp::SceneObject* o = GetSceneObject();
  Instance = this;
  MainCamera = o->GetComponent<zp::Camera>();
  main_camera_object_ = o;
  MainCameraController = o->GetComponent<ZPCameraController>();
  _post_process_layer = o->GetComponent<zp::PostProcessLayer>();
  // Caches the controller's node now, whichever component is created first; its own OnCreate skips
  // this once `_node` is set.
  if (ZPCameraController* c = MainCameraController.Get()) c->InitBaseComponent();
}

void ZPMainCamera::SetActive(bool active) {
  if (ZPMainCamera* m = Instance.Get()) m->GetSceneObject()->SetActive(active);
}

zp::Vector3 ZPMainCamera::Position() {
  zp::Node* n = MainCameraNode();
  return n ? n->Position() : zp::Vector3::Zero();
}

zp::Vector3 ZPMainCamera::Forward() {
  zp::Node* n = MainCameraNode();
  return n ? n->Forward() : zp::Vector3::Forward();
}

void ZPMainCamera::CheckFancyGraphics() {
  // The preference is read only here, so a changed setting takes effect at the next call.
  if (zp::PostProcessLayer* p = _post_process_layer.Get())
    p->SetEnabled(ZPPlayerData::FancyGraphics());
}

void ZPMainCamera::ClearStatics() {
  Instance.Reset();
  MainCamera.Reset();
  MainCameraController.Reset();
  main_camera_object_.Reset();
}

ZP_ON_STATICS_RESET(ZPMainCamera) {
  ZPMainCamera::ClearStatics();
}
