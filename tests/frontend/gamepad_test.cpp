// The menus played with a game controller: a virtual controller attached through SDL's joystick
// layer, so its buttons and stick come in as SDL's game controller events, through the input
// layer's event pump, to the screens. ZP_DOCS_PICTURES=DIR also writes a picture of the focus ring
// on the settings panel into DIR.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "content/pictures/pictures.h"
#include "engine/ads/ad_service.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/ui/navigation.h"
#include "engine/ui/pictures.h"
#include "engine/ui/selectable.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/ui_settings.h"
#include "game/network/network_connector.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_advertisement.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/pictures.h"

namespace front_test {
namespace {

using zp::ui::Navigation;

class GamepadTest : public FrontTest {
 protected:
  void SetUp() override {
    FrontTest::SetUp();
    ASSERT_TRUE(zp::Input::Init()) << SDL_GetError();
    zp::Input::InstallService();
    zp::ui::UI::InstallEventListener();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "zp test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index)) << "the virtual device has no controller mapping";
    joystick_ = SDL_JoystickOpen(index);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    device_ = index;
  }
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
    renderer_.reset();
    FrontTest::TearDown();
  }
  // A button pressed and let go as a hand would, a few frames each way.
  void Tap(SDL_GameControllerButton b) {
    SDL_JoystickSetVirtualButton(joystick_, b, 1);
    FramesFor(0.08);
    SDL_JoystickSetVirtualButton(joystick_, b, 0);
    FramesFor(0.08);
  }
  void Stick(SDL_GameControllerAxis a, float v) {
    SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(v * 32767));
    FramesFor(0.08);
  }
  zp::ui::Selectable* Focus() { return Navigation::Current(); }
  // Whether the ring is among the quads drawn this frame.
  bool RingDrawn() {
    zp::ui::UiDrawList list;
    zp::ui::UI::BuildDrawList(list);
    const zp::ui::Picture* ring = zp::ui::Pictures::Find("theme_focus");
    for (const auto& b : list.batches)
      if (ring && b.texture == ring->texture) return true;
    return false;
  }

  SDL_Joystick* joystick_ = nullptr;
  int device_ = -1;
  std::unique_ptr<zp::Renderer> renderer_;
};

TEST_F(GamepadTest, DpadAndStickMoveTheRingAPressesBBacksOutOfThePanel) {
  StartGame();
  ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
  UILobby* lobby = UILobby::Instance.Get();
  // The controller is opened by the input layer when it comes in; no ring before it is used.
  EXPECT_FALSE(Navigation::RingShown());
  EXPECT_FALSE(RingDrawn());

  // The first press shows the ring on Start; up from Start is Settings (right column).
  Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  ASSERT_TRUE(Navigation::RingShown());
  EXPECT_EQ(Focus(), lobby->ButtonStart);
  EXPECT_TRUE(RingDrawn());
  Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  EXPECT_EQ(Focus(), lobby->ButtonSettings);

  // A opens the settings; its confirm button takes the focus.
  Tap(SDL_CONTROLLER_BUTTON_A);
  ASSERT_TRUE(Frames([] { return UISettings::Instance->Active(); }, 2));
  FramesFor(0.4);  // the panel pops in
  UISettings* settings = UISettings::Instance.Get();
  EXPECT_EQ(Focus(), settings->GetNode()
                         ->Find("Panel")
                         ->Find("ButtonConfirm")
                         ->GetSceneObject()
                         ->GetComponent<zp::ui::Selectable>());

  // Up from confirm reaches the flag row; the stick moves one flag per push (held, it does not
  // run on); A on a flag switches the language.
  Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  const auto& flags = settings->Flags;
  auto flag_index = [&]() -> int {
    for (size_t i = 0; i < flags.size(); ++i)
      if (Focus() == flags[i]) return static_cast<int>(i);
    return -1;
  };
  const int first = flag_index();
  ASSERT_GE(first, 1) << (Focus() ? Focus()->GetNode()->Name() : "nothing");
  Stick(SDL_CONTROLLER_AXIS_LEFTX, -0.9f);
  FramesFor(0.3);
  EXPECT_EQ(flag_index(), first - 1);
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 0.9f);
  Stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_EQ(flag_index(), first);
  const std::string language = content::pictures::LanguageCodes()[static_cast<size_t>(first)];
  ASSERT_NE(language, L10nManager::GetLanguage());
  Tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(L10nManager::GetLanguage(), language);
  EXPECT_EQ(StoredString("l10n"), language);

  // The lobby's controls below the dim are out of reach whichever way the focus goes.
  for (auto b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP,
                 SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP,
                 SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
                 SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_DOWN}) {
    Tap(b);
    ASSERT_NE(Focus(), nullptr);
    EXPECT_TRUE(Focus()->GetNode()->IsChildOf(settings->GetNode())) << Focus()->GetNode()->Name();
  }

  if (const char* dir = std::getenv("ZP_DOCS_PICTURES")) {
    if (!zp::test::OpenOffscreen(1280, 720, renderer_)) return;
    zp::ui::UI::InstallDrawPass(*renderer_);
    zp::ui::UI::SetScreenSize(1280, 720);
    FramesFor(0.2);
    renderer_->Render();
    EXPECT_TRUE(
        renderer_->SaveScreenshot(std::string(dir) + "/front_focus_" + language + "_1280x720.png"));
  }

  // B backs out of the panel; the ring comes back on the lobby's Start.
  Tap(SDL_CONTROLLER_BUTTON_B);
  ASSERT_TRUE(Frames([] { return !UISettings::Instance->Active(); }, 2));
  EXPECT_TRUE(lobby->Active());
  EXPECT_EQ(Focus(), lobby->ButtonStart);

  // A mouse press hides the ring; the next controller press shows it again.
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.x = 5;
  click.button.y = 700;
  zp::ui::UI::HandleEvent(click);
  click.type = SDL_MOUSEBUTTONUP;
  zp::ui::UI::HandleEvent(click);
  EXPECT_FALSE(Navigation::RingShown());
  EXPECT_FALSE(RingDrawn());
  Tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  EXPECT_TRUE(Navigation::RingShown());
}

TEST_F(GamepadTest, TheAdCardClosesWithAOrBAndAButtonHeldDoesNotPressTwice) {
  StartGame();
  ASSERT_TRUE(Frames(
      [] { return ZPAdvertisement::_rewarded_ad && ZPAdvertisement::_rewarded_ad->IsLoaded(); }));
  zp::ads::AdCard& card = zp::ads::AdService::Shared().Card();
  for (SDL_GameControllerButton b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B}) {
    SCOPED_TRACE(b == SDL_CONTROLLER_BUTTON_A ? "A" : "B");
    ASSERT_TRUE(Frames(
        [] { return ZPAdvertisement::_rewarded_ad && ZPAdvertisement::_rewarded_ad->IsLoaded(); }));
    ASSERT_TRUE(ZPAdvertisement::ShowRewardedAdvertisement());
    ASSERT_TRUE(Frames([&] { return card.Visible(); }, 2));
    FramesFor(0.1);
    // The first A only shows the ring (on the card's close button); B presses straight away.
    if (b == SDL_CONTROLLER_BUTTON_A && !Navigation::RingShown()) Tap(b);
    EXPECT_TRUE(card.Visible());
    // Held: the press lands once, on release, like a tap.
    SDL_JoystickSetVirtualButton(joystick_, b, 1);
    FramesFor(0.3);
    if (b == SDL_CONTROLLER_BUTTON_A) {
      EXPECT_TRUE(card.Visible()) << "A clicks on release";
    }
    SDL_JoystickSetVirtualButton(joystick_, b, 0);
    ASSERT_TRUE(Frames([&] { return !card.Visible(); }, 2));
  }
}

}  // namespace
}  // namespace front_test
