#pragma once
// Turning tables: a group component turns each table (and the obstacle riding on it, the other
// way) and pushes the figures standing on a table along the turn.
#include <string>
#include <vector>

#include "game/levels/lv_figures.h"
#include "game/ragdoll/zp_component.h"

class LVRotaryTables;
struct LVRotaryTableData;

class LVRotaryTableController : public ZPComponent {
 public:
  /// Figures touching the table, by handle, each once, held until their last part leaves.
  lv::TouchingFigures _touched_players;

  void OnContactBegin(const zp::Contact& contact) override;
  void OnContactEnd(const zp::Contact& contact) override;
  /// Turns the table by the group's rate for this frame and pushes every figure on it.
  void UpdateRotaryTable(const LVRotaryTableData& data, const LVRotaryTables& owner);
};

struct LVRotaryTableData {
  std::string Name;          ///< path of the table's node below the group
  std::string ObstacleName;  ///< path of the obstacle's node below the group; may be empty
  bool Clockwise = false;    ///< true: turns +z toward +x (clockwise seen from above)
  LVRotaryTableController* Controller = nullptr;  ///< bound at scene start
  zp::Node* Obstacle = nullptr;                   ///< bound at scene start, or null
};

class LVRotaryTables : public ZPComponent {
 public:
  // Layout parameters of the group (kept with the authoring; not read while running).
  int Width = 0;
  int Depth = 0;
  float Scale = 1;
  float DeltaPosY = 0;
  /// Table turn rate, degrees per second.
  float RotateSpeed = 30;
  /// Push at the table's centre and at Radius and beyond, N s per frame at 60 frames/s.
  float MinForce = 0;
  float Force = 1;
  float Radius = 1;
  /// Whether the tables carry obstacles.
  bool Obstacle = false;
  float ObstacleDeltaPosY = 0;
  /// Obstacle turn rate, degrees per second (against its table's sense).
  float ObstacleRotateSpeed = 30;
  std::vector<LVRotaryTableData> RotaryTables;

  /// The pushes are sized for frames of 1/60 s and scaled by the frame time, so a figure gets the
  /// same push per second at 30 or 120 frames per second.
  static constexpr float kReferenceFrame = 1.0f / 60;

  void OnSceneStart() override;
  void OnFrame() override;
  /// The push for a figure at horizontal distance `d` from the table's centre, per frame at 60.
  float PushAt(float d) const;
};
