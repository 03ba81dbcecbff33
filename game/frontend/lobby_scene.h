#pragma once
// The lobby scene: resets what a match left, connects to the chosen region when not connected,
// shows the lobby menu and keeps a preview figure on its stage that walks back home when pushed
// and punches on request. Coming back from a match it shows the rewarded ad; the review prompt
// when it is due.
#include <cstdint>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/render/camera.h"

class ZPController;

class LobbyScene : public zp::Component {
 public:
  // Authored.
  zp::Camera* MainCamera = nullptr;
  zp::Node* ColliderRegion = nullptr;
  zp::Node* CameraContainer = nullptr;

  static zp::Ref<LobbyScene> Instance;
  static bool _enter_lobby_from_game_scene;
  /// Longest wait for a connection already under way when the lobby starts (real seconds).
  static float CONNECTING_WAIT_SECONDS;

  int32_t _default_fixed_pos_x = 0;
  int32_t _default_fixed_pos_z = 0;
  ZPController* _preview_model = nullptr;

  void OnCreate() override;
  void OnDestroyed() override;
  void OnSceneStart() override;
  void OnFrame() override;
  void OnPhysicsStep() override;

  zp::Routine StartUp();
  /// A connection lost without the player asking: the lobby menu with an error popup.
  void OnDisconnected();
  /// The preview figure punches with one hand or the other.
  void OnButtonPreviewModelAction();
  /// The walk-home input of a figure at `figure` whose home is `home`, in the figure's own axes
  /// (right, forward), clamped to length 1.
  static zp::Vector2 WalkHomeInput(zp::Vector3 home, zp::Vector3 figure, zp::Quaternion facing);
  /// Post-processing of the lobby camera on exactly when fancy graphics are.
  void CheckFancyGraphics();
};
