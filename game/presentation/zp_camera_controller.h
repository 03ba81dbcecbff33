#pragma once
// The follow camera: orbits the followed node at a fixed distance, turned by the smoothed rotate
// axes of the input layer, follows with critically damped smoothing, looks at the node, and is
// pulled in front of ground-layer geometry between it and the node, or within kLensRadius beside
// that line (a rail or a side wall along which the camera would look past the node's course). When
// the node drops away below where it last stood (off the course's edge, through a hex tile) the
// orbit's centre stays a little under that height, so the camera watches the fall from above
// instead of following it under the floor, looking at most kFallLook under it, so the floor and the
// play on it stay in view while the node falls on out of the match; it follows down again once the
// node is over ground near it. Whatever else stands between the camera and the node (a pusher's
// block, a car, a ball, another player's figure: anything but ground and the followed figure
// itself) is drawn see-through while it does, and another figure right in front of the lens fades
// out altogether (an obstacle of a few units there turns see-through). Each fades out and back in
// over about kFadeSeconds instead of popping, and lingers see-through for kFadeHold after it left
// the line so a figure swinging its arms across the line does not flicker.
//
// Only the opacity of a renderer's tint is touched, and only relative to its own: a tint set by
// anyone else while it is see-through (a hit flash, a tile's warning) keeps its colour, and the
// opacity it sets becomes the one the renderer returns to. A figure's parts are drawn as a screen
// door while they are see-through (MeshRenderer::screen_door), so a crowd in the way costs no
// draw calls of its own; obstacles blend.
#include <limits>

#include <vector>

#include "engine/core/handle.h"
#include "engine/render/mesh_renderer.h"
#include "game/ragdoll/zp_component.h"

class ZPCameraController : public ZPComponent {
 public:
  /// The followed node's object (the local player's Root part); empty when none or destroyed.
  zp::Ref<zp::SceneObject> ZPRoot;

  // Fixed at construction (not template settings); readable for tests and tools.
  float _follow_distance = 14;  // orbit radius and obstruction ray length, units
  float _rotate_speed = 5;      // degrees of orbit per frame at full deflection
  float _min_angle = -45;       // lower bound of _current_y, degrees
  float _max_angle = -5;        // upper bound of _current_y, degrees
  float _current_x = 0;         // orbit azimuth, degrees, unbounded
  float _current_y = 0;         // negated orbit elevation, degrees
  zp::Vector3 _velocity;        // state of the smoothing, units/s

  /// Smooth time of the follow, seconds.
  static constexpr float kSmoothTime = 0.2f;
  /// How far in front of an obstacle the camera stops, units.
  static constexpr float kObstacleMargin = 0.5f;
  /// A node with ground-layer geometry at most this far below it stands (or is about to land).
  static constexpr float kSupportReach = 2.5f;
  /// The orbit's centre stays at most this far below the height the node last stood at.
  static constexpr float kFallHold = 1.5f;
  /// Ground this near the line from the node to the camera, sideways, pulls the camera in front
  /// of it, units.
  static constexpr float kLensRadius = 1.0f;
  /// The camera looks at most this far below the orbit's centre (a fall is watched from above,
  /// the floor it left in view), units.
  static constexpr float kFallLook = 4.0f;
  /// A node this far under the height it last stood at is out of play (below the last floor;
  /// a drop to the next hex floor is less): the camera rises to at least kWatchElevation over
  /// the point it last stood on and looks at it, so the floor and the play on it stay in view.
  static constexpr float kWatchDepth = 12.0f;
  /// Degrees above the held point the camera watches from.
  static constexpr float kWatchElevation = 40.0f;
  /// Opacity of what stands between the camera and the node (a share of its own).
  static constexpr float kOccluderOpacity = 0.3f;
  /// The same for another figure: drawn as a screen door, whose full-strength dots read stronger
  /// than a blend of the same opacity.
  static constexpr float kFigureOpacity = 0.25f;
  /// Seconds from its own opacity to kOccluderOpacity, and back (the others fade at that rate).
  static constexpr float kFadeSeconds = 0.15f;
  /// Seconds something stays see-through after it was last seen in the way.
  static constexpr float kFadeHold = 0.25f;
  /// Another figure with a part this near the camera is see-through too, units.
  static constexpr float kLensReach = 3.0f;
  /// Opacity of such a figure (a share of its own): gone, as it would fill much of the picture
  /// with a see-through pattern.
  static constexpr float kLensOpacity = 0;
  /// An obstacle whose bounding sphere comes this near the camera is see-through too, units...
  static constexpr float kLensObstacleReach = 1.0f;
  /// ...when that sphere's radius is at most this (a pendulum's block, a car; not a wall), units.
  static constexpr float kLensObstacleSize = 4.0f;

  void OnCreate() override;
  /// Gives whatever is see-through its own opacity back at once.
  void OnDestroyed() override;
  /// Orbit input, then follow, look at and obstruction.
  void OnFrame() override;
  /// Puts the camera on the orbit at once (angles unclamped, no smoothing), then looks at the
  /// node and applies the obstruction ray. Nothing without a followed node.
  void SetPositionInstantly();

  /// The height the followed node last stood at (no hold before it first stands).
  float StoodHeight() const { return _stood_height; }
  /// Whether cameras fade what stands in the way (on by default; a headless bot, which draws
  /// nothing, turns it off and saves the walk over every renderer each frame).
  static bool Fades;

  /// How many renderers are see-through now, or fading out or back in.
  size_t FadedCount() const { return _faded.size(); }

  /// A renderer in the way, and whether it is part of a figure.
  struct Occluder {
    zp::MeshRenderer* renderer;
    bool figure;
    float opacity;  // the share of its own opacity it fades to
  };

  /// The orbit position for the current angles around `centre`, at least `min_elevation` degrees
  /// above it.
  zp::Vector3 OrbitGoal(zp::Vector3 centre, float min_elevation = -90) const;
  /// One critically damped step from `current` toward `goal` over dt seconds (smooth time T),
  /// updating `velocity`; never overshoots the goal.
  static zp::Vector3 SmoothStep(zp::Vector3 current, zp::Vector3 goal, zp::Vector3& velocity,
                                float smooth_time, float dt);

 private:
  zp::Node* RootNode() const;
  /// Whether the node at `root` has fallen out of play (kWatchDepth under where it stood).
  bool Watching(zp::Vector3 root) const;
  /// The orbit's centre for the node at `root`: the node itself, or held above a fall.
  zp::Vector3 Centre(const zp::Node* node, zp::Vector3 root);
  void LookAtAndAvoid(zp::Vector3 centre, zp::Vector3 root);
  /// Makes what stands between the camera and `root` see-through and restores what no longer does
  /// (everything when `root` is null).
  void FadeOccluders(const zp::Vector3* root);
  /// Adds the renderers of what stands in the way now to `now` (no duplicates).
  void FindOccluders(zp::Vector3 root, std::vector<Occluder>& now) const;
  struct Faded {
    zp::Ref<zp::MeshRenderer> renderer;
    float alpha;       // its own tint's opacity
    float written;     // the opacity this controller gave it last
    float level;       // share of its own opacity drawn: 1 down to `target`
    float target;      // the share it fades to while in the way
    float hold;        // seconds it stays see-through unless seen in the way again
    bool screen_door;  // its own way of drawing opacity
  };
  std::vector<Faded> _faded;
  const zp::Node* _stood_node = nullptr;
  float _stood_height = -std::numeric_limits<float>::infinity();
  zp::Vector3 _stood_point;  // where it last stood
};
