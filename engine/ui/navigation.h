#pragma once
// Moving through the screens without a pointer, with a game controller: one control holds the
// navigation focus and is drawn with a ring; the d-pad or the left stick moves the focus to the
// nearest control in that direction, A presses the focused control as a tap on its centre would
// (it squashes while A is held and clicks on release), B presses the way back of the topmost
// screen (a control marked `is_back`, a panel's close button). Only controls on canvases marked
// `navigable` take part (menus, not the match's HUD, whose buttons A and the stick must not
// reach), and only those a tap on their centre would reach: a modal panel's dim hides what lies
// below it. The ring shows once the controller was used and goes when a pointer presses.
#include <string>

#include "engine/core/math.h"
#include "engine/ui/draw_list.h"

union SDL_Event;

namespace zp::ui {

class Selectable;

struct Navigation {
  enum class Direction { kUp, kDown, kLeft, kRight };

  /// Handles a game controller event (d-pad, left stick, A, B); true when it was used.
  static bool HandleEvent(const SDL_Event& event);

  /// Moves the focus to the nearest reachable control in `direction` (the first press only
  /// shows the ring on the screen's default control); true when the focus changed or appeared.
  static bool Move(Direction direction);
  /// A went down or up: the focused control is pressed as a tap on its centre.
  static void SubmitDown();
  static void SubmitUp();
  /// B: presses the topmost reachable control marked `is_back`; false when there is none.
  static bool Back();

  /// The focused control, after checking it is still reachable (when it is not, the screen's
  /// default control while the ring shows, else null).
  static Selectable* Current();
  /// Whether the ring shows (the controller was used since the last pointer press).
  static bool RingShown();
  /// Hides the ring (a pointer pressed); the focus is kept for the next controller input.
  static void HideRing();

  /// The ring's look: a sliced picture drawn `padding` pixels of the reference canvas outside
  /// the control, in `color`, its opacity pulsing gently.
  struct RingStyle {
    std::string picture = "frame";
    Color color{1, 0.85f, 0.2f, 1};
    float padding = 14;
  };
  static void SetRingStyle(const RingStyle& style);
  /// Appends the ring's quads (nothing while it is hidden or nothing is focused).
  static void DrawRing(UiDrawList& list);

  /// No focus, ring hidden, stick at rest (tests; registered with the statics).
  static void Reset();
};

}  // namespace zp::ui
