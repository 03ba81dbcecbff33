#pragma once
// The axis-and-button model's own inputs (internal to engine/input). A device translation
// (sdl_input.cpp) turns its events into these calls; the model (input.cpp) keeps what is held
// and computes each frame's axes and buttons from it. Codes are those of the binding table.
#include <cstdint>

namespace zp::input {

/// A key went down or up (a repeat is no new press).
void KeyDown(int key);
void KeyUp(int key);
/// A mouse button (not a touch) went down or up.
void MouseButton(int button, bool down);
/// Mouse motion in pixels while the turning button is held.
void MouseTurn(float dx, float dy);
/// A game controller's axis moved to `value` in [-1, 1].
void PadAxis(int pad, int axis, float value);
/// A game controller's button went down or up.
void PadButton(int pad, int button, bool down);
/// A game controller went away: its axes read zero and its buttons are let go.
void PadRemoved(int pad);
/// A finger touched, moved or left, at (u, v) in [0, 1] of the window (origin top left).
void FingerDown(int64_t finger, float u, float v);
void FingerMotion(int64_t finger, float u, float v);
void FingerUp(int64_t finger);
/// The window lost focus: keys and mouse buttons held meanwhile are let go.
void FocusLost();
/// The window was asked to close.
void RequestQuit();
/// Back to nothing held, no sources, the default screen size.
void ResetModel();

}  // namespace zp::input
