#pragma once
// A player: a scene object with this component and a "Container" child holding the figure and
// its name label. Builds both from spawn data, keeps the label 2.7 units above the Root part
// turned toward the camera, forwards the frame and physics-step calls to the subclass, and can
// teleport the figure.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/handle.h"
#include "game/players/player_spawn_data.h"
#include "game/players/zp_hud.h"
#include "game/ragdoll/zp_component.h"
#include "game/ragdoll/zp_controller.h"

class PlayerBase : public ZPComponent {
 public:
  /// Height of the name label above the Root part, units.
  static constexpr float kHudHeight = 2.7f;

  /// What a shown figure did that can be heard: a jump taking off, an arm winding up a punch, and
  /// a landing (the end of a jump, or of a fall at least kLandSpeed fast: a drop or a knock).
  enum class FigureEvent { kJump, kPunch, kLand };
  /// Falling at least this fast (units/s) and then stopping is a landing (a jump on flat ground
  /// comes down at about 3.6; a drop of the figure's height at about 6).
  static constexpr float kLandSpeed = 6;
  /// Each figure event of a shown player (local or remote) with its strength: the falling speed
  /// for a landing (units/s), 1 otherwise. While empty no figure is watched, so a process that
  /// plays no sound does no work for it.
  static std::function<void(PlayerBase&, FigureEvent, float strength)> OnFigureEvent;

  uint8_t Stage = 0;       ///< 0 before stage one, 1 stage one, 2 stage two
  int32_t RankStage1 = 0;  ///< 0 = none yet
  int32_t RankStage2 = 0;
  std::string NickName;
  std::string ModelName;  ///< the figure model it was built from

  /// The name as it must go into a line with colour markup (a HUD notice): shown as typed.
  std::string MarkupNickName() const;
  /// The container's own active flag: hides or shows the figure and its label together.
  bool Active() const;
  void SetActive(bool active);
  /// The player's network identity.
  virtual std::string Identify() const = 0;
  /// World position of the figure's Root part (zero before InitPlayer).
  zp::Vector3 RealPosition() const;
  /// Builds the container, the figure from its template and the name label.
  virtual void InitPlayer(const PlayerSpawnData& data);
  /// Teleports the figure's Root part (the rest hangs below it); velocities stay.
  virtual void MoveToPositionInstantly(zp::Vector3 position);
  virtual void UpdateZPPlayer() = 0;
  virtual void FixedUpdateZPPlayer() = 0;

  /// The figure's controller, null before InitPlayer or once it is gone.
  ZPController* Controller() const { return _zp_controller.Get(); }
  ZPHud* Hud() const { return _hud.Get(); }

  void OnFrame() override;
  void OnPhysicsStep() override;

 protected:
  /// Makes every rigid body of the figure kinematic (true) or simulated again (false).
  void SetFigureKinematic(bool kinematic);
  zp::Node* RootNode() const;

  zp::Ref<ZPController> _zp_controller;
  zp::Ref<zp::SceneObject> _zp_root_node;  ///< object of the figure's Root part
  zp::Ref<ZPHud> _hud;
  zp::Ref<zp::SceneObject> _container_object;

 private:
  /// Reports the figure's new events to OnFigureEvent (after each frame's update).
  void WatchFigure();
  bool _seen_jumping = false;
  bool _seen_punching_left = false;
  bool _seen_punching_right = false;
  bool _seen_in_air = false;
  float _falling_speed = 0;  ///< fastest fall since the figure last stood still vertically
};
