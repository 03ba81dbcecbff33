#pragma once
// The screen toolkit's process-wide part: the window size the canvases scale to, pointer and
// keyboard event handling (SDL mouse, touch, key and text events), the keyboard focus, hit tests,
// and the draw list of all canvases in drawing order. Drawing order: canvases by sort order (then
// hierarchy order); inside a canvas, parents before children, siblings in order, so later
// siblings are drawn above earlier ones and catch presses first.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/draw_list.h"

union SDL_Event;

namespace zp {
class Renderer;
}

namespace zp::ui {

class Canvas;
class Graphic;
class InputField;
class Selectable;

struct UI {
  /// The window's drawable size in pixels (the renderer's size when one is installed).
  static void SetScreenSize(int width, int height);
  /// The screen's width in pixels.
  static int ScreenWidth();
  /// The screen's height in pixels.
  static int ScreenHeight();

  /// Handles one SDL event: pointer presses go to the control under them, keys and text to the
  /// focused input field. True when the toolkit used it (a press on a screen, typing).
  static bool HandleEvent(const SDL_Event& event);
  /// A pointer going down or up at a window pixel, as the mouse (id -1) or a finger would; the
  /// controller's A presses as pointer -2. True when the press landed on a screen.
  static bool PointerEvent(int64_t id, Vector2 pixel, bool down);
  /// Polls every pending SDL event into HandleEvent (when nothing else pumps events); returns
  /// false once a quit event came.
  static bool PollEvents();
  /// Hands every event the input layer pumps (engine/input) to HandleEvent as well.
  static void InstallEventListener();

  /// The topmost graphic that catches a press at a window pixel, or null.
  static Graphic* Raycast(Vector2 pixel);
  /// The control a press at a window pixel would reach, or null.
  static Selectable* SelectableAt(Vector2 pixel);
  /// Whether a press at a window pixel lands on a screen (and not on the 3D view).
  static bool IsPointerOverUi(Vector2 pixel);

  /// The input field holding the keyboard focus, or null.
  static InputField* Focused();
  /// Moves the focus; the field losing it ends its edit.
  static void SetFocus(InputField* field);

  /// Every active canvas in drawing order.
  static std::vector<Canvas*> CanvasesInOrder();
  /// Appends the quads of every visible graphic in drawing order.
  static void BuildDrawList(UiDrawList& list);

  /// Draws the screens over every frame of the renderer (no effect on the null renderer).
  static void InstallDrawPass(Renderer& renderer);
  /// Pointers released, focus dropped, size back to 1280 x 720 (tests; registered with statics).
  static void Reset();
};

}  // namespace zp::ui
