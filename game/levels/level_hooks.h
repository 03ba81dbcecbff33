#pragma once
// What the level obstacles need from the match: whether the race runs and since when, the lanes'
// registration with the car schedule, which figures the hex floors watch and where a fallen tile
// is reported. The match sets these when it loads a level; the defaults run a level on its own
// (the race running since time 0, nothing registered or reported), as the lab and the tests do.
#include <functional>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "game/network/room_messages.h"

class ZPController;

struct LevelHooks {
  /// True while the stage-one race runs on this client. Default: always.
  static std::function<bool()> StageOneStarted;
  /// Real time since start-up at which the race started on this client, s. Default: 0.
  static std::function<float()> StageOneStartedTime;
  /// Registers the lanes (start and end nodes, same length) with the car schedule. Default: none.
  static std::function<void(const std::vector<zp::Node*>&, const std::vector<zp::Node*>&)>
      SetupStageOneLanes;
  /// World positions of the figures whose steps make hex tiles fall on this client: the local
  /// player's Root; the first one also decides which floors are drawn. Default: none.
  static std::function<std::vector<zp::Vector3>()> HexWatchedPositions;
  /// A hex tile gave way under a watched figure: the hex-tile action (type 3) to record in the
  /// local player's report. Default: dropped.
  static std::function<void(const RpcDataPlayerUpdateAction&)> HexTileFell;

  /// An obstacle (car, ball, pusher, pendulum) has just struck a figure at a world point: what
  /// the match lets the player hear. Default: nothing.
  static std::function<void(ZPController* figure, zp::Vector3 point)> FigureStruck;
  /// A hex tile starts to give way (its countdown under the watched figure begins, or a peer's
  /// fall takes away a tile that was not counting down here); the centre of its top face.
  /// Default: nothing.
  static std::function<void(zp::Vector3 centre)> HexTileCracking;

  /// Where the figure this client plays stands, for a client that leaves far obstacles out of
  /// its simulation (a headless bot: LVFarProps, and the cars and balls it does not start far
  /// from them). None: every obstacle is simulated. Default: none.
  static std::function<std::optional<zp::Vector3>()> LeanWatch;

  /// Back to the defaults.
  static void Reset();
};
