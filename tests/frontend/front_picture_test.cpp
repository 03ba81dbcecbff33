// The front end's screens as pictures, compared with pictures kept in tests/frontend/reference
// (the lobby's preview figure and the camera's sway are taken out, so the pictures are the same
// from run to run), and their layout at the three screen shapes in every language.
// ZP_UPDATE_REFERENCES=1 rewrites the pictures; ZP_DOCS_PICTURES=DIR also writes the pictures of
// docs/pictures (with the figure) into DIR.
#include <cstdlib>
#include <filesystem>

#include "engine/ads/ad_service.h"
#include "engine/core/time.h"
#include "engine/platform/prefs.h"
#include "engine/render/light.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/ui_review.h"
#include "game/frontend/ui_servers.h"
#include "game/frontend/ui_settings.h"
#include "game/network/network_connector.h"
#include "game/presentation/ui_theme.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_advertisement.h"
#include "game/services/zp_player_data.h"
#include "tests/frontend/front_fixture.h"
#include "tests/support/pictures.h"

namespace front_test {
namespace {

using zp::test::Picture;

// The names Show and Hide compare against, also used in the picture file names. A new entry needs
// a branch in both methods and a reference picture for each language and size of the first test.
const char* const kScreens[] = {"lobby", "servers", "settings", "review", "ad"};

// Adds an offscreen renderer and screen switching to the running game. A picture is made in a
// fixed order: Open, StartIn, then Show, Settle, Shoot and Hide for each screen. The layout test
// never calls Open, so renderer_ stays null there and Show has to cope with that.
class FrontPictureTest : public FrontTest {
 protected:
  void Open(int w, int h) {
    if (zp::test::OpenOffscreen(w, h, renderer_)) zp::ui::UI::InstallDrawPass(*renderer_);
  }
  void TearDown() override {
    // The scene has to go while the renderer still exists. The base class resets the engine again,
    // but only after renderer_ is gone.
    zp::Engine::Get().Reset();
    renderer_.reset();
    FrontTest::TearDown();
  }
  // Virtual frames: the ramps and pops end the same way every time.
  void Settle(float seconds = 0.6f) {
    // The default 0.6 s makes 36 frames of 1/60 s each, however long they really take.
    zp::Engine::Get().RunFrames(static_cast<int>(seconds * 60), 1.0f / 60);
  }
  // The lobby without what moves on its own.
  void StillLobby() {
    LobbyScene* scene = LobbyScene::Instance.Get();
    if (scene->_preview_model) zp::Destroy(scene->_preview_model->GetSceneObject());
    scene->_preview_model = nullptr;
    // Stopped before the camera and sky are zeroed, so that later frames of the scene do not move
    // them off again.
    scene->SetEnabled(false);
    scene->CameraContainer->SetLocalPosition({0, 0, 0});
    zp::RenderSettings::Current().skybox->SetFloat("_Rotation", 0);
  }
  // Puts one screen up over a running lobby. "lobby" matches no branch, as it is what shows
  // already. A failed assertion in here ends only Show, not the test that called it.
  void Show(const std::string& screen) {
    // With a renderer the UI takes its size, such as 1280x591. Without one the size is set to
    // itself, which keeps the shape the layout test chose.
    zp::ui::UI::SetScreenSize(renderer_ ? renderer_->Width() : zp::ui::UI::ScreenWidth(),
                              renderer_ ? renderer_->Height() : zp::ui::UI::ScreenHeight());
    if (screen == "servers") {
      UILobby::Instance->OnButtonChangeServer();
      // Fixed pings, so the cells read the same every time.
      Frames(
          [] {
            // Waits up to 3 s for the first cell to show a real ping. The result is dropped,
            // because the cells get fixed values next either way.
            return !UIServers::Instance->ServerCells[0]->TextPing->GetText().starts_with("--");
          },
          3);
      int32_t ping = 12;
      // The step is added before each call, so the cells read 43, 74, 105 and so on.
      for (UIServersCell* c : UIServers::Instance->ServerCells) c->SetPing(ping += 31);
    } else if (screen == "settings") {
      UILobby::Instance->OnButtonSettings();
    } else if (screen == "review") {
      UIReview::Show();
    } else if (screen == "ad") {
      // The ad loads while frames run, so it may not exist yet on the first rounds; the pointer is
      // tested before it is asked.
      ASSERT_TRUE(Frames([] {
        return ZPAdvertisement::_rewarded_ad && ZPAdvertisement::_rewarded_ad->IsLoaded();
      }));
      ASSERT_TRUE(ZPAdvertisement::ShowRewardedAdvertisement());
      zp::Engine::Get().RunFrames(1, 1.0f / 60);
    }
  }
  // Undoes Show for the same name and does nothing for "lobby". It closes only that screen and
  // does not bring the lobby back.
  void Hide(const std::string& screen) {
    if (screen == "servers") UIServers::Instance->SetActive(false);
    if (screen == "settings") UISettings::Instance->SetActive(false);
    if (screen == "review") UIReview::Instance->SetActive(false);
    if (screen == "ad") {
      // The ad card is held by the shared ad service, so it is closed there and not through
      // SetActive.
      zp::ads::AdService::Shared().Card().Close();
      zp::Engine::Get().RunFrames(2, 1.0f / 60);
    }
  }
  // Name and language are stored before StartGame, so the game finds them from its first scene on.
  // Call it once per SetUp.
  void StartIn(const std::string& language) {
    ZPPlayerData::SetNickName("Bo");
    zp::Prefs::SetString("l10n", language);
    StartGame();
    // StartGame waits for the menu and the figure, not for the connection. The status is refreshed
    // after connecting so that the lobby shows the connected state.
    ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
    UILobby::Instance->RefreshNetworkStatus();
  }
  std::unique_ptr<zp::Renderer> renderer_;
};

TEST_F(FrontPictureTest, EveryScreenInEnglishAndJapanese) {
  struct Case {
    const char* language;
    int width, height;
  };
  // Two languages, each at its own shape: 1280x720 is 16:9, and 1280x591 is 19.5:9 (1280 * 9 /
  // 19.5 = 590.8).
  for (const Case c : {Case{"us", 1280, 720}, Case{"jp", 1280, 591}}) {
    SCOPED_TRACE(c.language);
    Open(c.width, c.height);
    StartIn(c.language);
    StillLobby();
    for (const std::string screen : kScreens) {
      SCOPED_TRACE(screen);
      Show(screen);
      Settle();
      const Picture p = zp::test::Shoot(*renderer_);
      // The name joins screen, language and size, for example "servers_jp_1280x591".
      zp::test::ExpectMatchesReference(p, std::string(ZP_SOURCE_DIR) + "/tests/frontend/reference",
                                       screen + "_" + c.language + "_" + std::to_string(c.width) +
                                           "x" + std::to_string(c.height),
                                       32, 0.006);
      Hide(screen);
    }
    // Each case needs a game started afresh in its language and size. SetUp also runs after the
    // last case, so the TearDown that the test framework calls finds a complete fixture.
    TearDown();
    SetUp();
  }
}

TEST_F(FrontPictureTest, DocsPictures) {
  const char* dir = std::getenv("ZP_DOCS_PICTURES");
  if (!dir) GTEST_SKIP() << "ZP_DOCS_PICTURES is not set";
  struct Case {
    const char* language;
    int width, height;
  };
  for (const Case c : {Case{"us", 1920, 1080}, Case{"us", 2340, 1080}, Case{"cn", 1920, 1080},
                       Case{"cn", 2340, 1080}}) {
    // StillLobby is left out on purpose: these pictures show the figure and are compared with
    // nothing, so its movement does no harm.
    Open(c.width, c.height);
    StartIn(c.language);
    FramesFor(1.5);
    for (const std::string screen : kScreens) {
      Show(screen);
      Settle();
      const Picture p = zp::test::Shoot(*renderer_);
      const std::string name = std::string(dir) + "/front_" + screen + "_" + c.language + "_" +
                               std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
      // An expectation and not an assertion, so one file that cannot be written does not stop the
      // others.
      EXPECT_TRUE(zp::test::SavePng(name, p)) << name;
      Hide(screen);
    }
    TearDown();
    SetUp();
  }
}

// Every screen of the front end at 16:9, 19.5:9 and 4:3 in every language: inside the screen,
// each label's text inside its box, no glyph missing.
TEST_F(FrontPictureTest, NoLabelOverflowsItsBoxInAnyLanguageOrScreenShape) {
  // Started once and without a renderer: layout is measured, not drawn, and the languages are
  // switched in the running game.
  StartIn("us");
  // The widest name there can be: 16 full-width letters.
  ZPPlayerData::SetNickName(
      "\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37\uff37"
      "\uff37");
  const std::pair<int, int> shapes[] = {{1920, 1080}, {2340, 1080}, {1440, 1080}};
  for (const std::string& lang : L10nManager::SupportedLanguages) {
    L10nManager::ChangeLanguage(lang);
    // Refreshes from the lobby's parent, so that screens beside the lobby are covered as well.
    UITheme::Refresh(UILobby::Instance->GetSceneObject()->GetNode()->Parent()->GetSceneObject());
    for (auto [w, h] : shapes) {
      zp::ui::UI::SetScreenSize(w, h);
      for (const std::string screen : {"lobby", "servers", "settings", "review"}) {
        SCOPED_TRACE(lang + " " + std::to_string(w) + "x" + std::to_string(h) + " " + screen);
        // Hide leaves the lobby as it is, so it is switched on again before Show uses its buttons.
        UILobby::Instance->SetActive(true);
        Show(screen);
        Settle(0.5f);
        // The casts give the branches a common type, since pointers to two different screen
        // classes do not convert to each other.
        UIBase* ui = screen == "lobby"      ? static_cast<UIBase*>(UILobby::Instance.Get())
                     : screen == "servers"  ? UIServers::Instance.Get()
                     : screen == "settings" ? static_cast<UIBase*>(UISettings::Instance.Get())
                                            : UIReview::Instance.Get();
        // Both of the lobby's state buttons, whichever shows now.
        if (screen == "lobby") {
          UILobby::Instance->ButtonReconnect->GetSceneObject()->SetActive(true);
          UILobby::Instance->TextButtonReconnect->SetText(L10nManager::Get("reconnect"));
        }
        // The callback returns true on every path, so skipping an object leaves out its own checks
        // without changing the walk.
        ui->GetSceneObject()->Visit(false, [&](zp::SceneObject* o) {
          if (o->Name() == "Dim" || o->Name() == "Shadow") return true;
          // An input field's text scrolls inside its clipped area; the field itself is checked.
          zp::Node* up = o->GetNode()->Parent();
          if (up && up->GetSceneObject()->Name() == "TextArea") return true;
          const zp::ui::Rect b = zp::ui::EnsureRect(o)->ScreenBounds();
          // Half a unit is allowed for rounding: at width 1920 a right edge of 1920.4 passes and
          // 1920.6 fails.
          EXPECT_GE(b.x, -0.5f) << o->Name();
          EXPECT_GE(b.y, -0.5f) << o->Name();
          EXPECT_LE(b.x + b.width, w + 0.5f) << o->Name();
          EXPECT_LE(b.y + b.height, h + 0.5f) << o->Name();
          if (auto* t = o->GetComponent<zp::ui::Text>()) {
            // Text is held to its own box, not to the screen: in a box 200 wide, a line may
            // measure up to 200.5.
            const zp::ui::TextLayout& l = t->Layout();
            const zp::Vector2 box = zp::ui::EnsureRect(o)->Size();
            EXPECT_LE(l.Width(), box.x + 0.5f) << o->Name() << ": " << t->GetText();
            EXPECT_LE(l.Height(), box.y + 0.5f) << o->Name() << ": " << t->GetText();
            EXPECT_EQ(t->MissingGlyphs(), 0) << o->Name() << ": " << t->GetText();
          }
          return true;
        });
        if (screen == "lobby") {
          // The link areas sit on their phrases, inside the terms line.
          for (zp::SceneObject* link :
               {UILobby::Instance->ImageHyperlink1, UILobby::Instance->ImageHyperlink2}) {
            const zp::ui::Rect b = zp::ui::EnsureRect(link)->ScreenBounds();
            const zp::ui::Rect line =
                zp::ui::EnsureRect(UILobby::Instance->TextTerms->GetSceneObject())->ScreenBounds();
            // A link area that collapsed to nothing would pass the two edge checks below, so a
            // minimum width is asked for as well.
            EXPECT_GT(b.width, 20) << link->Name();
            EXPECT_GE(b.x, line.x - 1) << link->Name();
            EXPECT_LE(b.XMax(), line.XMax() + 1) << link->Name();
          }
        }
        Hide(screen);
      }
    }
  }
}

}  // namespace
}  // namespace front_test
