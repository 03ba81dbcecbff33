// The SDL side of the input layer: opening SDL's event and controller parts, pumping events, and
// translating each SDL event into the model's inputs (input_model.h). Built on events, because
// synthetic events do not update SDL's keyboard state.
#include <SDL2/SDL.h>

#include <functional>
#include <map>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/input/input_model.h"

namespace zp {
namespace {

struct Devices {
  // Holds one open reference per controller, closed on removal or in Reset.
  std::map<int, SDL_GameController*> controllers;  // by joystick instance id
  bool right_mouse = false;                        // the turning button is held
  std::vector<std::function<void(const SDL_Event&)>> listeners;
};

Devices& D() {
  static Devices d;
  return d;
}

}  // namespace

bool Input::Init() {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // SDL_WasInit returns the subset that is running, so both flags must come back before opening is
  // skipped.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) ==
      (SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS))
    return true;
  return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) == 0;
}

void Input::InstallService() {
  Init();
  // Events are pumped before Update so that this frame's values include them. The unscaled time
  // keeps the smoothing going while the time scale is 0.
  Engine::Get().AddService([] {
    PumpEvents();
    Update(Time::UnscaledDeltaTime());
  });
}

void Input::HandleEvent(const SDL_Event& e) {
  Devices& d = D();
  switch (e.type) {
    case SDL_QUIT:
      input::RequestQuit();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Key repeats are dropped here, so holding a key does not reach the model as further
      // presses.
      if (e.key.repeat) break;
      if (e.type == SDL_KEYDOWN)
        input::KeyDown(e.key.keysym.sym);
      else
        input::KeyUp(e.key.keysym.sym);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;  // touch is handled as fingers
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      if (e.button.button == SDL_BUTTON_RIGHT) d.right_mouse = down;
      input::MouseButton(e.button.button, down);
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      // The event carries its own button mask, so turning also works when the press itself was not
      // seen.
      if (d.right_mouse || (e.motion.state & SDL_BUTTON_RMASK))
        input::MouseTurn(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // On this event SDL gives a device index, while the removal, axis and button events give the
      // instance id. The map and the model therefore use the id read from the opened controller.
      if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
        int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        if (d.controllers.count(id))
          SDL_GameControllerClose(c);  // already open (added twice)
        else
          d.controllers[id] = c;
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      int id = e.cdevice.which;
      auto it = d.controllers.find(id);
      if (it != d.controllers.end()) {
        SDL_GameControllerClose(it->second);
        d.controllers.erase(it);
      }
      // Runs even if the controller was not in the map, so no held button or stick value outlives
      // the device.
      input::PadRemoved(id);
      break;
    }
    case SDL_CONTROLLERAXISMOTION:
      // SDL's range is -32768 to 32767, so the lowest value lands just below -1 and PadAxis clamps
      // it.
      input::PadAxis(e.caxis.which, e.caxis.axis, e.caxis.value / 32767.0f);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      input::PadButton(e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    case SDL_FINGERDOWN:
      input::FingerDown(e.tfinger.fingerId, e.tfinger.x, e.tfinger.y);
      break;
    case SDL_FINGERMOTION:
      input::FingerMotion(e.tfinger.fingerId, e.tfinger.x, e.tfinger.y);
      break;
    case SDL_FINGERUP:
      input::FingerUp(e.tfinger.fingerId);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        SetScreenSize(e.window.data1, e.window.data2);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // A release that happens while another window has focus would not arrive, and mouse motion
        // would go on turning afterwards.
        d.right_mouse = false;
        input::FocusLost();
      }
      break;
    default:
      break;
  }
}

bool Input::PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    HandleEvent(e);
    // Listeners run after HandleEvent, so they see the model with this event already applied.
    for (auto& l : D().listeners) l(e);
  }
  // The queue is drained even after a quit event, and the quit flag stays set until Reset, so
  // later calls return false as well.
  return !QuitRequested();
}

void Input::AddEventListener(std::function<void(const SDL_Event&)> listener) {
  D().listeners.push_back(std::move(listener));
}

void Input::Reset() {
  // The controllers must be closed before the assignment below drops the only pointers to them.
  // SDL's subsystems stay open, so a later Init returns early.
  for (auto& [id, c] : D().controllers) SDL_GameControllerClose(c);
  D() = Devices();
  input::ResetModel();
}

ZP_ON_STATICS_RESET(Input) {
  Input::Reset();
}

}  // namespace zp
