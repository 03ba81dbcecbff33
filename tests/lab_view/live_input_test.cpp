// The live scene of zp-lab in-process, offscreen: synthetic touch and controller events from SDL
// walk the figure, and the touch controls appear once touch is used.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "apps/zp-lab/view.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "game/ragdoll/zp_controller.h"

namespace {

class LiveInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::RenderOptions o;
    o.width = 320;
    o.height = 180;
    o.offscreen = true;
    o.vsync = false;
    std::string error;
    renderer_ = zp::Renderer::Create(o, &error);
    ASSERT_TRUE(renderer_->HasContext()) << error;
    lab::BuildLiveScene(lab::Options{});
    ASSERT_TRUE(zp::Input::Init());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    zp::Input::SetScreenSize(320, 180);
    zp::Engine::Get().SetDrawHook([this] { lab::DrawFrame(*renderer_, false, false); });
    Frames(60);  // the figure settles on its feet
  }
  void TearDown() override {
    zp::Engine::Get().SetDrawHook(nullptr);
    zp::Engine::Get().Reset();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      zp::Input::PumpEvents();
      zp::Input::Update(1 / 60.0f);
      zp::Engine::Get().RunFrame(1 / 60.0f);
    }
  }
  static zp::Vector3 Root() {
    ZPController* c = lab::FirstFigure();
    return c && c->RootNode ? c->RootNode->Position() : zp::Vector3::Zero();
  }
  static void Finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = 1;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  std::unique_ptr<zp::Renderer> renderer_;
};

TEST_F(LiveInputTest, TouchJoystickWalksTheFigureAndShowsTheControls) {
  EXPECT_TRUE(renderer_->overlay.empty());
  zp::Vector3 start = Root();
  // Left half: put a finger down and push it up the screen, past the joystick's rim.
  Finger(SDL_FINGERDOWN, 0.25f, 0.7f);
  Finger(SDL_FINGERMOTION, 0.25f, 0.45f);
  Frames(90);
  EXPECT_EQ(renderer_->overlay.size(), 4u);  // joystick base and knob, two buttons
  zp::Vector3 moved = Root();
  EXPECT_GT(moved.z - start.z, 2.0f);  // forward: the camera looks along +z
  Finger(SDL_FINGERUP, 0.25f, 0.45f);
  Frames(60);
  zp::Vector3 stopped = Root();
  Frames(60);
  EXPECT_LT((Root() - stopped).Magnitude(), 1.0f);
}

TEST_F(LiveInputTest, ControllerLeftStickWalksTheFigure) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  Frames(1);
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  zp::Vector3 start = Root();
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 32767);  // to the right
  SDL_JoystickUpdate();
  Frames(90);
  EXPECT_GT(Root().x - start.x, 2.0f);
  EXPECT_TRUE(renderer_->overlay.empty());  // no touch, no on-screen controls
  SDL_JoystickDetachVirtual(index);
  Frames(1);
}

}  // namespace
