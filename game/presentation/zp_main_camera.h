#pragma once
// The main camera's holder: publishes the camera, its node and its follow controller for the
// players, and switches the post-processing layer from the graphics preference.
#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/render/camera.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/ragdoll/zp_component.h"

// Its static Position/Forward/SetActive hide ZPComponent's members of the same names on purpose.
class ZPMainCamera : public ZPComponent {
 public:
  // Empty until a holder's creation step has run, and again once its object is gone.
  static zp::Ref<ZPMainCamera> Instance;
  static zp::Ref<zp::Camera> MainCamera;
  static zp::Ref<ZPCameraController> MainCameraController;
  /// The holder's node, or null (a handle to the object is kept, so this never dangles).
  static zp::Node* MainCameraNode();

  /// Fills the statics from its own object and initialises the controller.
  void OnCreate() override;

  /// Sets the own active flag of the holder's object (nothing without a holder).
  static void SetActive(bool active);
  /// World position of the main camera node; zero without one.
  static zp::Vector3 Position();
  /// World forward axis of the main camera node; +z without one.
  static zp::Vector3 Forward();
  /// Post-processing on or off from ZPPlayerData::FancyGraphics().
  void CheckFancyGraphics();

  /// Empties the statics (registered with the statics reset).
  static void ClearStatics();

  zp::Ref<zp::PostProcessLayer> _post_process_layer;

 private:
  static zp::Ref<zp::SceneObject> main_camera_object_;
};
