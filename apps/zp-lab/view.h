#pragma once
// zp-lab's picture: a renderer (a window when there is a display, else offscreen), the follow
// camera on the first figure, looks for every collider, and a live mode steered with the keyboard
// (or a controller or touch) through the input layer.
#include <string>

#include <CLI/CLI.hpp>

#include "apps/zp-lab/scenarios.h"
#include "engine/render/renderer.h"

class ZPController;

namespace lab {

struct ViewOptions {
  std::string screenshot;  ///< write a PNG of the last frame here
  bool window = false;     ///< show the scenario in a window (needs a display)
  bool live = false;  ///< no scenario: one figure steered by the player until the window closes
  int width = 1280, height = 720;
  bool fancy = true;   ///< post-processing on
  bool stats = false;  ///< print frame time and draw calls (JSON on stderr)
};

/// Builds the live scene: a ground, a few crates and one figure steered by the input layer (move
/// relative to the camera, face where it looks, Space jumps, J or the left button punches).
void BuildLiveScene(const Options& options);
/// Draws a frame: makes the camera, sun and sky when missing, gives colliders looks, follows the
/// first figure (the middle of all of them when wide), shows the touch controls when touch is used.
void DrawFrame(zp::Renderer& renderer, bool wide, bool fancy);
/// The first figure's controller, or null.
ZPController* FirstFigure();

/// Adds --screenshot, --window, --live, --size, --no-post, --render-stats.
void AddViewOptions(CLI::App& app, ViewOptions& view);
/// True when any view option asks for a picture.
bool WantsView(const ViewOptions& view);
/// Runs the scenario (or the live mode) with the renderer; returns the scenario's JSON and adds
/// "render" (frames, mean and max frame ms, draw calls, triangles) when stats were asked for.
nlohmann::json RunWithView(const Options& options, const ViewOptions& view, std::string* error);

}  // namespace lab
