#pragma once
// zp-lab's screen scenes: a screen of the toolkit or of the game drawn by the UI pass alone, in a
// language, in a window or offscreen. Each scene (ui, screens) adds its own options and builds its
// screen; the window, the shared options and the picture are RunScreenScene's.
//   zp-lab ui --language CODE [--size WxH] [--screenshot FILE]
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zp {
class Renderer;
}

namespace lab {

/// One screen scene: what differs between ui and screens.
struct ScreenScene {
  std::string name;                    ///< "ui" or "screens": the window is "zp-lab NAME"
  std::string size;                    ///< default window size WxH
  std::vector<std::string> languages;  ///< the codes --language takes
  /// Builds the screen once the renderer and its UI pass are made (language is the one asked
  /// for); returns 0, or the exit code to end with.
  std::function<int(zp::Renderer& renderer, const std::string& language)> build;
  /// Virtual frames (1/60 s) to run before the picture; 0 takes it as built.
  std::function<int()> frames_before_picture;
  /// String fields the screenshot's JSON line names after "screenshot": a key and the variable
  /// (bound to one of the scene's options) whose parsed value it shows.
  std::vector<std::pair<std::string, const std::string*>> summary;
};

/// Adds --language, --size and --screenshot to `app` (which holds the scene's own options),
/// parses the command line, opens the window (offscreen for a screenshot), builds the screen and
/// then writes the picture or runs the window until it closes; returns the exit code.
int RunScreenScene(CLI::App& app, int argc, char** argv, const ScreenScene& scene);

/// Runs the ui scenario (the screen toolkit's showcase) with its own command line (argv[0] is
/// "ui"); returns the exit code.
int RunUi(int argc, char** argv);

}  // namespace lab
