// Controller navigation over a small screen: which control a direction reaches, what it skips
// (switched-off controls, controls under a modal dim, screens not marked navigable), and what A
// and B press. Controller events are pushed through SDL's queue as a controller would send them.
#include "engine/ui/navigation.h"
#include "engine/ui/canvas.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

class NavigationTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // A navigable menu: a 3 x 2 grid of buttons, "b0 b1 b2" over "b3 b4 b5".
    menu_ = Screen(0);
    menu_->GetSceneObject()->GetComponent<Canvas>()->navigable = true;
    for (int i = 0; i < 6; ++i) {
      const float x = (i % 3 - 1) * 400.0f, y = i < 3 ? 150.0f : -150.0f;
      Button* b = MakeButton("b" + std::to_string(i), menu_, "", {0.5f, 0.5f}, {x, y}, {300, 120},
                             Color::White());
      b->OnClick().AddListener([this, i] { ++clicks_[i]; });
      grid_.push_back(b);
    }
    grid_[4]->is_default = true;
    // A HUD above it that is not navigable, with a button of its own in a corner.
    Node* hud = Screen(10);
    hud_button_ = MakeButton("Exit", hud, "", {1, 1}, {-100, -100}, {120, 120}, Color::White());
    hud_button_->OnClick().AddListener([this] { ++hud_clicks_; });
  }
  void Pad(SDL_GameControllerButton b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = static_cast<Uint8>(b);
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    SDL_PushEvent(&e);
    Pump();
  }
  int FocusIndex() {
    for (size_t i = 0; i < grid_.size(); ++i)
      if (Navigation::Current() == grid_[i]) return static_cast<int>(i);
    return Navigation::Current() ? 99 : -1;
  }

  Node* menu_ = nullptr;
  std::vector<Button*> grid_;
  Button* hud_button_ = nullptr;
  int clicks_[6] = {0, 0, 0, 0, 0, 0};
  int hud_clicks_ = 0;
};

TEST_F(NavigationTest, DirectionsReachTheNearestControlThatWayAndSkipWhatCannotBePressed) {
  // The first press shows the ring on the default control and moves nowhere.
  Pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  ASSERT_TRUE(Navigation::RingShown());
  EXPECT_EQ(FocusIndex(), 4);
  struct Case {
    SDL_GameControllerButton press;
    int expected;
  };
  const Case moves[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 1},    {SDL_CONTROLLER_BUTTON_DPAD_UP, 1},  // none above
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 2}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 5},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 3},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 3},  {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},
  };
  for (const Case& c : moves) {
    Pad(c.press);
    EXPECT_EQ(FocusIndex(), c.expected) << "after pressing " << c.press;
  }
  // A switched-off control is passed over: right from b0 goes on to b2.
  grid_[1]->interactable = false;
  Pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  EXPECT_EQ(FocusIndex(), 2);
  // A presses the focused control once, on release.
  Pad(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(clicks_[2], 1);
  // The HUD's button (not navigable) is never reached, whichever way the focus goes.
  for (auto b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
    Pad(b);
    EXPECT_NE(Navigation::Current(), hud_button_);
  }
  EXPECT_EQ(hud_clicks_, 0);
}

TEST_F(NavigationTest, AModalDimKeepsTheFocusInItsPanelAndBPressesItsWayBack) {
  Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_EQ(FocusIndex(), 4);
  // A panel over the menu: a dim over the whole screen, a close button marked as the way back.
  Node* panel = Screen(5);
  panel->GetSceneObject()->GetComponent<Canvas>()->navigable = true;
  Image* dim = MakeImage("Dim", panel, "", {0.5f, 0.5f}, {}, {1920, 1080}, {0, 0, 0, 0.5f});
  (void)dim;
  int closed = 0, confirmed = 0;
  Button* confirm =
      MakeButton("Confirm", panel, "", {0.5f, 0.5f}, {0, -100}, {300, 120}, Color::White());
  confirm->OnClick().AddListener([&] { ++confirmed; });
  Button* close =
      MakeButton("Close", panel, "", {0.5f, 0.5f}, {300, 200}, {100, 100}, Color::White());
  close->is_back = true;
  close->OnClick().AddListener([&] {
    ++closed;
    panel->GetSceneObject()->SetActive(false);
  });
  // The menu's focus is out of reach now: the panel's first control takes it.
  EXPECT_TRUE(Navigation::Current() == confirm || Navigation::Current() == close);
  for (auto b : {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                 SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}) {
    Pad(b);
    EXPECT_TRUE(Navigation::Current() == confirm || Navigation::Current() == close)
        << "after pressing " << b;
  }
  Pad(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(confirmed, 0);
  for (int c : clicks_) EXPECT_EQ(c, 0);
  // Back on the menu the ring lands on its default again; B there has nothing to press.
  EXPECT_EQ(FocusIndex(), 4);
  Pad(SDL_CONTROLLER_BUTTON_B);
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace zp::ui::test
