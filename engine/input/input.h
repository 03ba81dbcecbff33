#pragma once
// The on-screen joystick-and-button layer: named axes ("MoveX", "MoveZ", "RotateX", "RotateY"),
// raw in [-1, 1] and smoothed, and buttons ("ButtonJump", "ButtonAttack") that went down this
// frame. Sources: keyboard and mouse, game controllers, touch (a virtual joystick on the left half
// of the screen, dragging on the right half turns, two on-screen buttons) and a script (tests,
// bots). The bindings are one table (bindings.cpp). The model (input.cpp) has no SDL in it; SDL's
// events reach it through sdl_input.cpp. Values change once per frame, in Update() (a frame-loop
// service).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

union SDL_Event;

namespace zp {

/// A disc of the touch controls in window pixels (origin top left), for drawing.
struct TouchWidget {
  enum Kind { kJoystickBase, kJoystickKnob, kButtonJump, kButtonAttack } kind;
  float x, y, radius;  // pixels
  bool pressed;
};

struct Input {
  /// Opens SDL's event and game controller parts (idempotent); false when SDL fails.
  static bool Init();
  /// Adds the frame-loop service that pumps SDL events and then runs Update.
  static void InstallService();

  /// An axis as the sources give it, in [-1, 1] (0 for an unknown name).
  static float GetAxisRaw(const std::string& name);
  /// The axis eased toward its raw value (3 units per second, snapping through zero).
  static float GetAxis(const std::string& name);
  /// True in the frame in which the button went down.
  static bool GetButtonDown(const std::string& name);
  /// True while the button is held.
  static bool GetButton(const std::string& name);

  /// Feeds one SDL event to the sources (window resizes included).
  static void HandleEvent(const SDL_Event& event);
  /// Polls every pending SDL event into HandleEvent and the listeners; false once a quit came.
  static bool PumpEvents();
  /// Computes this frame's values from the sources; dt in seconds of real time.
  static void Update(float dt);
  /// Called with every event PumpEvents sees (fullscreen keys, window close in apps).
  static void AddEventListener(std::function<void(const SDL_Event&)> listener);
  static bool QuitRequested();

  // The script source: values persist until changed; presses count as one went-down.
  static void SetScriptAxis(const std::string& name, float value);
  static void PressScriptButton(const std::string& name);
  static void ReleaseScriptButton(const std::string& name);

  /// Window size in pixels, for the touch controls and mouse scaling.
  static void SetScreenSize(int width, int height);
  /// True once touch was used and until a key or controller button is pressed.
  static bool TouchActive();
  /// The touch controls to draw, in pixels.
  static std::vector<TouchWidget> TouchWidgets();

  /// Back to no input, no controllers open, no listeners (tests; registered with the statics).
  static void Reset();
};

}  // namespace zp
