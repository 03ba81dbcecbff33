// The axis-and-button model: what each source holds, and each frame's raw and smoothed axes and
// went-down buttons computed from it. Devices reach it through input_model.h (the SDL translation
// is sdl_input.cpp); the script source and the touch layout are here.
#include "engine/input/input.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "engine/input/bindings.h"
#include "engine/input/input_model.h"

namespace zp {
namespace {

using input::Binding;
using input::Device;

struct Finger {
  enum Role { kJoystick, kDrag, kJump, kAttack } role;
  float origin_x, origin_y, x, y;  // pixels
};

// Device calls change the held and accumulated parts at any moment. The axis values and the
// went-down set change only in Update and ResetModel, so they read the same for a whole frame,
// while GetButton looks at the held sources directly.
struct State {
  // Held sources per button, e.g. "key:32", "pad:3:0", "touch:7", "script".
  std::map<std::string, std::set<std::string>> held;
  // Presses gather in pending_down until Update moves them to down, so a button pressed and let go
  // between two updates still reports one went-down.
  std::set<std::string> pending_down, down;
  std::set<int> keys;  // keycodes held
  float mouse_dx = 0, mouse_dy = 0;
  std::map<int, std::map<int, float>> pad_axes;  // controller id -> axis -> [-1, 1]
  std::map<int64_t, Finger> fingers;             // by finger id
  float drag_dx = 0, drag_dy = 0;
  std::map<std::string, float> script_axes;
  std::map<std::string, float> raw, smooth;
  int width = 1280, height = 720;
  bool touch_active = false;
  bool quit = false;
};

State& S() {
  static State s;
  return s;
}

// Only a source that was not yet holding the button counts as a press. A second KeyDown of Space
// adds nothing, but a controller button pressed while Space is held gives another went-down.
void Press(const std::string& button, const std::string& source) {
  auto& set = S().held[button];
  if (set.insert(source).second) S().pending_down.insert(button);
}

// The button stays held while another source is left in its set, so letting go of Space does not
// end a jump that a controller still holds.
void Release(const std::string& button, const std::string& source) {
  S().held[button].erase(source);
}

// Tries each button, because the caller knows the finger but not which button, if any, it pressed.
void ReleaseSource(const std::string& source) {
  for (auto& [button, set] : S().held) set.erase(source);
}

float Clamp1(float v) {
  return std::clamp(v, -1.0f, 1.0f);
}

// Take the strongest source, so a resting stick does not cancel a held key.
void Offer(std::map<std::string, float>& raw, const std::string& axis, float v) {
  float& r = raw[axis];
  // The comparison is strict, so at equal strength the source offered first keeps the axis. The
  // clamp comes after it: a turn of 1.5 is stored as 1.
  if (std::fabs(v) > std::fabs(r)) r = Clamp1(v);
}

/// Keeps a device's move pair inside the unit circle, as the on-screen joystick's is: two keys
/// held (or a stick pushed into its corner) walk no faster than one.
void OntoUnitDisc(std::map<std::string, float>& axes) {
  auto x = axes.find("MoveX"), z = axes.find("MoveZ");
  // A lone axis needs no scaling here, since Offer clamps it. W and D together give (1, 1), of
  // length 1.414, and leave as about (0.707, 0.707).
  if (x == axes.end() || z == axes.end()) return;
  float m = std::sqrt(x->second * x->second + z->second * z->second);
  if (m > 1) x->second /= m, z->second /= m;
}

struct Layout {
  float jump_x, jump_y, jump_r, attack_x, attack_y, attack_r;
};
// Sizes and margins all derive from the height, so the buttons keep their shape and corner at any
// width. At 1280 x 720 the jump disc is centred at (1179.2, 604.8) with radius 61.2.
Layout ButtonLayout() {
  float w = static_cast<float>(S().width), h = static_cast<float>(S().height);
  return {w - 0.14f * h, h - 0.16f * h, 0.085f * h, w - 0.36f * h, h - 0.12f * h, 0.07f * h};
}

bool Inside(float x, float y, float cx, float cy, float r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

void TouchDown(int64_t id, float x, float y) {
  State& s = S();
  s.touch_active = true;
  Layout l = ButtonLayout();
  // The role is chosen where the finger lands and kept until it lifts, wherever it slides. Buttons
  // are tested before the screen half, so in a narrow window a button reaching into the left half
  // still works as a button.
  Finger f{Finger::kDrag, x, y, x, y};
  if (Inside(x, y, l.jump_x, l.jump_y, l.jump_r)) {
    f.role = Finger::kJump;
    Press("ButtonJump", "touch:" + std::to_string(id));
  } else if (Inside(x, y, l.attack_x, l.attack_y, l.attack_r)) {
    f.role = Finger::kAttack;
    Press("ButtonAttack", "touch:" + std::to_string(id));
  } else if (x < s.width * 0.5f) {
    f.role = Finger::kJoystick;
  }
  s.fingers[id] = f;
}

void TouchMotion(int64_t id, float x, float y) {
  State& s = S();
  auto it = s.fingers.find(id);
  if (it == s.fingers.end()) return;
  // The step must be measured before the stored position is overwritten below. A joystick finger
  // needs only its latest position, because Update measures it from the origin.
  if (it->second.role == Finger::kDrag) {
    s.drag_dx += x - it->second.x;
    s.drag_dy += y - it->second.y;
  }
  it->second.x = x;
  it->second.y = y;
}

void TouchUp(int64_t id) {
  ReleaseSource("touch:" + std::to_string(id));
  S().fingers.erase(id);
}

}  // namespace

float Input::GetAxisRaw(const std::string& name) {
  // Looks up with find rather than [], so asking for an unknown name adds no entry.
  auto it = S().raw.find(name);
  return it == S().raw.end() ? 0 : it->second;
}

float Input::GetAxis(const std::string& name) {
  auto it = S().smooth.find(name);
  return it == S().smooth.end() ? 0 : it->second;
}

bool Input::GetButtonDown(const std::string& name) {
  return S().down.count(name) != 0;
}

bool Input::GetButton(const std::string& name) {
  auto it = S().held.find(name);
  return it != S().held.end() && !it->second.empty();
}

// ---- What the device translation feeds in ------------------------------------------------

void input::KeyDown(int key) {
  State& s = S();
  s.keys.insert(key);
  s.touch_active = false;
  // Buttons are told from axes by the first letter of the name, so a button must start with B and
  // an axis must not. Axis keys are only remembered in keys, for Update to sum.
  for (const Binding& b : Bindings())
    if (b.device == Device::kKey && b.code == key && b.control[0] == 'B')
      Press(b.control, "key:" + std::to_string(key));
}

void input::KeyUp(int key) {
  S().keys.erase(key);
  for (const Binding& b : Bindings())
    if (b.device == Device::kKey && b.code == key && b.control[0] == 'B')
      Release(b.control, "key:" + std::to_string(key));
}

void input::MouseButton(int button, bool down) {
  for (const Binding& b : Bindings())
    if (b.device == Device::kMouseButton && b.code == button) {
      std::string source = "mouse:" + std::to_string(button);
      if (down)
        Press(b.control, source);
      else
        Release(b.control, source);
    }
}

void input::MouseTurn(float dx, float dy) {
  // Several motion events can arrive within one frame, so they add up until Update uses the sum
  // and zeroes it.
  S().mouse_dx += dx;
  S().mouse_dy += dy;
}

void input::PadAxis(int pad, int axis, float value) {
  S().pad_axes[pad][axis] = Clamp1(value);
}

void input::PadButton(int pad, int button, bool down) {
  std::string source = "pad:" + std::to_string(pad) + ":" + std::to_string(button);
  if (down) S().touch_active = false;
  for (const Binding& b : Bindings())
    if (b.device == Device::kControllerButton && b.code == button) {
      if (down)
        Press(b.control, source);
      else
        Release(b.control, source);
    }
}

void input::PadRemoved(int pad) {
  State& s = S();
  s.pad_axes.erase(pad);
  // The closing colon keeps controller 1 from matching a source of controller 10, such as
  // "pad:10:0".
  const std::string prefix = "pad:" + std::to_string(pad) + ":";
  for (auto& [button, set] : s.held)
    for (auto it = set.begin(); it != set.end();)
      it = it->rfind(prefix, 0) == 0 ? set.erase(it) : ++it;
}

void input::FingerDown(int64_t finger, float u, float v) {
  TouchDown(finger, u * S().width, v * S().height);
}

void input::FingerMotion(int64_t finger, float u, float v) {
  TouchMotion(finger, u * S().width, v * S().height);
}

void input::FingerUp(int64_t finger) {
  TouchUp(finger);
}

void input::FocusLost() {
  // Keys released while another window has focus never arrive: let go of everything.
  State& s = S();
  // Controller, touch and script sources stay held, and a press already pending still shows as
  // went-down after the next Update.
  s.keys.clear();
  for (auto& [button, set] : s.held)
    for (auto it = set.begin(); it != set.end();)
      it = (it->rfind("key:", 0) == 0 || it->rfind("mouse:", 0) == 0) ? set.erase(it) : ++it;
}

void input::RequestQuit() {
  S().quit = true;
}

void input::ResetModel() {
  S() = State();
}

// ---- The model ----------------------------------------------------------------------------

void Input::Update(float dt) {
  State& s = S();
  std::map<std::string, float> raw;
  // Seeding the named axes with 0 makes the smoothing loop visit them without any input, so a
  // released axis eases back to rest.
  for (const std::string& a : input::AxisNames()) raw[a] = 0;
  // Keys are summed before they compete with other sources: A and D cancel to 0, while D and the
  // right arrow reach 2 and are cut back later by the disc or by Offer.
  std::map<std::string, float> keyboard;
  std::map<int, std::map<std::string, float>> pads;  // per controller
  for (const Binding& b : input::Bindings()) {
    switch (b.device) {
      case Device::kKey:
        if (b.control[0] != 'B' && s.keys.count(b.code)) keyboard[b.control] += b.scale;
        break;
      case Device::kMouseMotion:
        Offer(raw, b.control,
              (b.code == 0 ? s.mouse_dx : s.mouse_dy) / input::kMousePixelsForFullTurn * b.scale);
        break;
      case Device::kControllerAxis:
        for (auto& [id, axes] : s.pad_axes) {
          auto it = axes.find(b.code);
          // The dead zone applies to each axis by itself and the remainder is not rescaled: 0.14
          // is dropped, 0.2 counts as 0.2.
          if (it == axes.end() || std::fabs(it->second) < input::kControllerDeadZone) continue;
          pads[id][b.control] += it->second * b.scale;
        }
        break;
      default:
        break;
    }
  }
  OntoUnitDisc(keyboard);
  for (auto& [axis, v] : keyboard) Offer(raw, axis, v);
  // Controllers are kept apart so that two sticks compete by strength instead of adding up.
  for (auto& [id, axes] : pads) {
    OntoUnitDisc(axes);
    for (auto& [axis, v] : axes) Offer(raw, axis, v);
  }
  // At 720 pixels high the radius is 86.4, so a finger 43.2 pixels right of where it landed gives
  // MoveX 0.5. Past the radius only the direction counts.
  float radius = input::kJoystickRadius * s.height;
  for (auto& [id, f] : s.fingers) {
    if (f.role != Finger::kJoystick) continue;
    float dx = (f.x - f.origin_x) / radius, dy = (f.y - f.origin_y) / radius;
    float m = std::sqrt(dx * dx + dy * dy);
    if (m > 1) dx /= m, dy /= m;
    Offer(raw, "MoveX", dx);
    Offer(raw, "MoveZ", -dy);  // screen up moves forward
  }
  Offer(raw, "RotateX", s.drag_dx / input::kDragPixelsForFullTurn);
  Offer(raw, "RotateY", s.drag_dy / input::kDragPixelsForFullTurn);
  for (auto& [axis, v] : s.script_axes) Offer(raw, axis, v);

  for (auto& [axis, v] : raw) {
    float& sm = s.smooth[axis];
    // With dt 0.1 the step is 0.3, so a value of 0.8 heading for -1 drops to 0 and reaches -0.3 in
    // the same frame.
    if (v * sm < 0) sm = 0;  // snap through zero on a reversal
    float step = input::kSmoothingPerSecond * std::max(dt, 0.0f);
    // The min and max stop exactly at the target, so the value does not swing around it.
    sm = v > sm ? std::min(sm + step, v) : std::max(sm - step, v);
  }
  s.raw = std::move(raw);
  s.down = std::move(s.pending_down);
  // A moved-from set has no guaranteed content, so it is emptied explicitly.
  s.pending_down.clear();
  // Mouse and drag movement belongs to one frame; left standing, it would keep turning after the
  // motion stopped. Keys, sticks and script axes are levels and stay.
  s.mouse_dx = s.mouse_dy = 0;
  s.drag_dx = s.drag_dy = 0;
}

bool Input::QuitRequested() {
  return S().quit;
}

void Input::SetScriptAxis(const std::string& name, float value) {
  S().script_axes[name] = Clamp1(value);
}

void Input::PressScriptButton(const std::string& name) {
  // Script presses share one source, so a second press without a release between them gives no new
  // went-down.
  Press(name, "script");
}
void Input::ReleaseScriptButton(const std::string& name) {
  Release(name, "script");
}

void Input::SetScreenSize(int width, int height) {
  // At least one pixel each, which keeps the joystick radius that Update divides by above 0.
  S().width = std::max(width, 1);
  S().height = std::max(height, 1);
}

bool Input::TouchActive() {
  return S().touch_active;
}

std::vector<TouchWidget> Input::TouchWidgets() {
  State& s = S();
  std::vector<TouchWidget> out;
  Layout l = ButtonLayout();
  // Any source lights the disc, so holding Space shows the jump button as pressed too.
  bool jump = GetButton("ButtonJump"), attack = GetButton("ButtonAttack");
  out.push_back({TouchWidget::kButtonJump, l.jump_x, l.jump_y, l.jump_r, jump});
  out.push_back({TouchWidget::kButtonAttack, l.attack_x, l.attack_y, l.attack_r, attack});
  float radius = input::kJoystickRadius * s.height;
  // The resting place, (129.6, 576) at 720 high, is used until a joystick finger lands and the
  // base moves to its origin.
  float bx = 0.18f * s.height, by = s.height - 0.2f * s.height, kx = bx, ky = by;
  bool active = false;
  for (auto& [id, f] : s.fingers)
    if (f.role == Finger::kJoystick) {
      bx = f.origin_x;
      by = f.origin_y;
      float dx = f.x - bx, dy = f.y - by, m = std::sqrt(dx * dx + dy * dy);
      // Holds the knob on the rim when the finger goes further, matching the full deflection
      // Update reports there.
      if (m > radius) dx *= radius / m, dy *= radius / m;
      kx = bx + dx;
      ky = by + dy;
      active = true;
    }
  out.push_back({TouchWidget::kJoystickBase, bx, by, radius, active});
  out.push_back({TouchWidget::kJoystickKnob, kx, ky, radius * 0.45f, active});
  return out;
}

}  // namespace zp
