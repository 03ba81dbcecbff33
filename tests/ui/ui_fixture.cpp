/*
 * Drives UI tests through SDL's real event queue, so input takes the same path as a device's. The
 * Push helpers only queue an event; nothing reacts until Pump has the UI poll the queue, which
 * Click and Tap do themselves after queuing press and release. Positions are in screen pixels, as
 * CenterOf returns them. Setup and teardown both reset the engine and empty the queue, so no input
 * leaks between tests.
 */
#include "tests/ui/ui_fixture.h"

#include <cstring>

namespace zp::ui::test {

void UiTest::SetUp() {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  Engine::Get().Reset();
  ResetStatics();
  UI::SetScreenSize(1280, 720);
}

void UiTest::TearDown() {
  Engine::Get().Reset();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

Node* UiTest::Screen(int sort_order) {
  return MakeCanvas("Screen" + std::to_string(sort_order), nullptr, sort_order)->GetNode();
}

// The fraction of p is dropped, since SDL mouse events carry whole pixels. A failed ASSERT leaves
// just this helper, so Click would still go on to Pump.
void UiTest::PushMouse(Uint32 type, Vector2 p, Uint32 which) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.which = which;
    e.motion.x = static_cast<Sint32>(p.x);
    e.motion.y = static_cast<Sint32>(p.y);
  } else {
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(p.x);
    e.button.y = static_cast<Sint32>(p.y);
  }
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void UiTest::Click(Vector2 p) {
  PushMouse(SDL_MOUSEBUTTONDOWN, p);
  PushMouse(SDL_MOUSEBUTTONUP, p);
  Pump();
}

void UiTest::PushFinger(Uint32 type, Vector2 p, SDL_FingerID finger) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = finger;
  // SDL reports touches as fractions of the window: at 1280x720, (640, 180) becomes (0.5, 0.25).
  // Set the screen size before pushing.
  e.tfinger.x = p.x / UI::ScreenWidth();
  e.tfinger.y = p.y / UI::ScreenHeight();
  e.tfinger.pressure = 1;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

void UiTest::Tap(Vector2 p) {
  PushFinger(SDL_FINGERDOWN, p);
  PushFinger(SDL_FINGERUP, p);
  Pump();
}

void UiTest::PushText(const std::string& utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Strictly less, to leave room for the terminating zero copied below; the limit counts UTF-8
  // bytes, not characters.
  ASSERT_LT(utf8.size(), sizeof e.text.text);
  std::memcpy(e.text.text, utf8.c_str(), utf8.size() + 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void UiTest::PushEditing(const std::string& utf8, int cursor) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  ASSERT_LT(utf8.size(), sizeof e.edit.text);
  std::memcpy(e.edit.text, utf8.c_str(), utf8.size() + 1);
  e.edit.start = cursor;
  e.edit.length = 0;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void UiTest::PushKey(SDL_Keycode key, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void UiTest::Pump() {
  UI::PollEvents();
}

Vector2 UiTest::CenterOf(SceneObject* o) {
  Rect b = EnsureRect(o)->ScreenBounds();
  return {b.x + b.width / 2, b.y + b.height / 2};
}

}  // namespace zp::ui::test
