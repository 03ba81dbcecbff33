// The input layer fed with synthetic SDL events: keyboard, mouse, controller, touch and script.
#include "engine/input/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/core/statics.h"

namespace zp {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStatics();
    ASSERT_TRUE(Input::Init()) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Input::SetScreenSize(1000, 500);
  }
  void TearDown() override { ResetStatics(); }

  static void Key(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  static void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  // One frame of the layer: deliver what was pushed, then compute the values.
  static void Frame(float dt = 0.02f) {
    Input::PumpEvents();
    Input::Update(dt);
  }
};

TEST_F(InputTest, KeyboardMovesTurnsAndPressesOncePerPress) {
  struct Case {
    SDL_Keycode key;
    const char* axis;
    float value;
  } cases[] = {{SDLK_w, "MoveZ", 1},    {SDLK_s, "MoveZ", -1},    {SDLK_UP, "MoveZ", 1},
               {SDLK_a, "MoveX", -1},   {SDLK_RIGHT, "MoveX", 1}, {SDLK_e, "RotateX", 1},
               {SDLK_q, "RotateX", -1}, {SDLK_r, "RotateY", 1},   {SDLK_f, "RotateY", -1}};
  for (const Case& c : cases) {
    Key(c.key, true);
    Frame();
    EXPECT_EQ(Input::GetAxisRaw(c.axis), c.value) << c.axis;
    Key(c.key, false);
    Frame();
    EXPECT_EQ(Input::GetAxisRaw(c.axis), 0) << c.axis;
  }
  // W and D together walk no faster than W alone: the pair stays on the joystick's unit circle.
  Key(SDLK_w, true);
  Key(SDLK_d, true);
  Frame();
  EXPECT_NEAR(Input::GetAxisRaw("MoveX"), 0.70711f, 1e-4f);
  EXPECT_NEAR(Input::GetAxisRaw("MoveZ"), 0.70711f, 1e-4f);
  Key(SDLK_w, false);
  Key(SDLK_d, false);
  // A and D together cancel.
  Key(SDLK_a, true);
  Key(SDLK_d, true);
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("MoveX"), 0);
  Key(SDLK_a, false);
  Key(SDLK_d, false);

  Key(SDLK_SPACE, true);
  Frame();
  EXPECT_TRUE(Input::GetButtonDown("ButtonJump"));
  EXPECT_FALSE(Input::GetButtonDown("ButtonAttack"));
  Frame();  // still held: went down only in the first frame
  EXPECT_FALSE(Input::GetButtonDown("ButtonJump"));
  EXPECT_TRUE(Input::GetButton("ButtonJump"));
  // A press and release between two frames still counts once.
  Key(SDLK_j, true);
  Key(SDLK_j, false);
  Frame();
  EXPECT_TRUE(Input::GetButtonDown("ButtonAttack"));
  EXPECT_FALSE(Input::GetButton("ButtonAttack"));
}

TEST_F(InputTest, SmoothedAxisEasesInAndSnapsOnReversal) {
  Key(SDLK_e, true);
  Frame(0.1f);
  EXPECT_EQ(Input::GetAxisRaw("RotateX"), 1);
  EXPECT_NEAR(Input::GetAxis("RotateX"), 0.3f, 1e-5f);
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_EQ(Input::GetAxis("RotateX"), 1);
  Key(SDLK_e, false);
  Key(SDLK_q, true);
  Frame(0.1f);
  EXPECT_NEAR(Input::GetAxis("RotateX"), -0.3f, 1e-5f);
}

TEST_F(InputTest, RightDragOfTheMouseTurnsAndLeftButtonAttacks) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 10;
  SDL_PushEvent(&e);  // no button held: ignored
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("RotateX"), 0);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 10;
  e.motion.yrel = -100;
  e.motion.state = SDL_BUTTON_RMASK;
  SDL_PushEvent(&e);
  Frame();
  EXPECT_NEAR(Input::GetAxisRaw("RotateX"), 0.5f, 1e-5f);
  EXPECT_EQ(Input::GetAxisRaw("RotateY"), -1);  // clamped
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("RotateX"), 0);  // motion is per frame
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  SDL_PushEvent(&e);
  Frame();
  EXPECT_TRUE(Input::GetButtonDown("ButtonAttack"));
}

TEST_F(InputTest, VirtualControllerSticksAndButtons) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  Frame();  // the device-added event opens it
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32767);  // stick up
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 1000);   // inside the dead zone
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  Frame();
  // A stick pushed into its corner moves as fast as one pushed straight: on the unit circle.
  EXPECT_NEAR(Input::GetAxisRaw("MoveX"), 0.70711f, 1e-4f);
  EXPECT_NEAR(Input::GetAxisRaw("MoveZ"), 0.70711f, 1e-4f);
  EXPECT_EQ(Input::GetAxisRaw("RotateX"), 0);
  EXPECT_TRUE(Input::GetButtonDown("ButtonJump"));
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, 1);
  SDL_JoystickUpdate();
  Frame();
  EXPECT_FALSE(Input::GetButtonDown("ButtonJump"));
  EXPECT_TRUE(Input::GetButtonDown("ButtonAttack"));
  // Unplugging lets go of its sticks and buttons.
  SDL_JoystickDetachVirtual(index);
  Frame();
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("MoveX"), 0);
  EXPECT_FALSE(Input::GetButton("ButtonAttack"));
}

TEST_F(InputTest, TouchJoystickDragAndOnScreenButtons) {
  EXPECT_FALSE(Input::TouchActive());
  // Left half: a joystick centred where the finger lands (radius 0.12 of 500 = 60 px).
  Finger(SDL_FINGERDOWN, 1, 0.2f, 0.6f);
  Finger(SDL_FINGERMOTION, 1, 0.2f + 30 / 1000.0f, 0.6f - 30 / 500.0f);
  Frame();
  EXPECT_TRUE(Input::TouchActive());
  EXPECT_NEAR(Input::GetAxisRaw("MoveX"), 0.5f, 1e-3f);
  EXPECT_NEAR(Input::GetAxisRaw("MoveZ"), 0.5f, 1e-3f);     // finger up the screen: forward
  Finger(SDL_FINGERMOTION, 1, 0.2f + 300 / 1000.0f, 0.6f);  // far out: clamped to the rim
  Frame();
  EXPECT_NEAR(Input::GetAxisRaw("MoveX"), 1, 1e-3f);
  // Right half: dragging turns, per frame.
  Finger(SDL_FINGERDOWN, 2, 0.7f, 0.3f);
  Finger(SDL_FINGERMOTION, 2, 0.7f + 12 / 1000.0f, 0.3f);
  Frame();
  EXPECT_NEAR(Input::GetAxisRaw("RotateX"), 0.5f, 1e-3f);
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("RotateX"), 0);
  Finger(SDL_FINGERUP, 1, 0, 0);
  Finger(SDL_FINGERUP, 2, 0, 0);
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("MoveX"), 0);
  // The two buttons, where TouchWidgets says they are.
  for (const TouchWidget& w : Input::TouchWidgets()) {
    if (w.kind != TouchWidget::kButtonJump && w.kind != TouchWidget::kButtonAttack) continue;
    const char* name = w.kind == TouchWidget::kButtonJump ? "ButtonJump" : "ButtonAttack";
    Finger(SDL_FINGERDOWN, 5, w.x / 1000, w.y / 500);
    Frame();
    EXPECT_TRUE(Input::GetButtonDown(name)) << name;
    EXPECT_EQ(Input::GetAxisRaw("MoveX"), 0) << "a button is not the joystick";
    Finger(SDL_FINGERUP, 5, 0, 0);
    Frame();
    EXPECT_FALSE(Input::GetButton(name));
  }
  Key(SDLK_w, true);
  Frame();
  EXPECT_FALSE(Input::TouchActive());
}

TEST_F(InputTest, ScriptSourceAndStrongestSourceWins) {
  Input::SetScriptAxis("MoveX", 0.4f);
  Input::SetScriptAxis("RotateY", 7);
  Frame();
  EXPECT_FLOAT_EQ(Input::GetAxisRaw("MoveX"), 0.4f);
  EXPECT_EQ(Input::GetAxisRaw("RotateY"), 1);
  Key(SDLK_a, true);
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("MoveX"), -1);
  Input::PressScriptButton("ButtonJump");
  Frame();
  EXPECT_TRUE(Input::GetButtonDown("ButtonJump"));
  Frame();
  EXPECT_FALSE(Input::GetButtonDown("ButtonJump"));
  Input::ReleaseScriptButton("ButtonJump");
  Input::PressScriptButton("ButtonJump");
  Frame();
  EXPECT_TRUE(Input::GetButtonDown("ButtonJump"));
  EXPECT_EQ(Input::GetAxisRaw("NoSuchAxis"), 0);
}

TEST_F(InputTest, LosingFocusReleasesHeldKeys) {
  Key(SDLK_w, true);
  Key(SDLK_SPACE, true);
  Frame();
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("MoveZ"), 0);
  EXPECT_FALSE(Input::GetButton("ButtonJump"));
}

}  // namespace
}  // namespace zp
