// The front end as a player meets it: start-up to the lobby, the lobby menu's buttons, the server
// picker, the settings panel and the rewarded ad, against a real region server on loopback.
#include <cmath>
#include <fstream>

#include "engine/ads/ad_service.h"
#include "engine/core/time.h"
#include "engine/platform/browser.h"
#include "engine/platform/resources.h"
#include "engine/render/camera.h"
#include "engine/render/glyph_atlas.h"
#include "game/frontend/lobby_scene.h"
#include "game/frontend/splash_scene.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/ui_servers.h"
#include "game/frontend/ui_settings.h"
#include "game/network/network_connector.h"
#include "game/network/network_manager.h"
#include "game/network/network_view.h"
#include "game/network/room_message_codec.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_advertisement.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_persistent.h"
#include "game/services/zp_player_data.h"
#include "tests/frontend/front_fixture.h"

namespace front_test {
namespace {

zp::Component* Host() {
  return zp::SceneObject::Create("Host", ZPPersistent::Instance->GetNode())
      ->AddComponent<zp::Component>();
}

bool Shown(zp::ui::Graphic* g) {
  return g->GetSceneObject()->ActiveInHierarchy();
}

TEST_F(FrontTest, StartUpPreparesEveryServiceAndReachesTheConnectedLobby) {
  StartGame();
  EXPECT_TRUE(SplashScene::Finished);
  EXPECT_EQ(zp::Engine::Get().ActiveScene(), "Lobby");
  EXPECT_TRUE(RoomMessageCodec::EncodersRegistered());
  EXPECT_EQ(zp::Time::TargetFrameRate(), 60);
  EXPECT_EQ(ZPPlayerData::LayerGround, ZPLayers::GROUND);
  EXPECT_EQ(ZPPlayerData::LayerGroundMask, 1 << ZPLayers::GROUND);
  EXPECT_EQ(ZPPlayerData::LayerPlayersMask, 1 << ZPLayers::PLAYERS);
  EXPECT_NE(L10nManager::Get("start_game"), "N/A");
  EXPECT_EQ(StoredInt("launched_times"), 1);  // counted and already in the file
  ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
  UILobby* lobby = UILobby::Instance.Get();
  EXPECT_TRUE(lobby->ButtonStart->GetSceneObject()->ActiveSelf());
  EXPECT_FALSE(lobby->ButtonReconnect->GetSceneObject()->ActiveSelf());
  EXPECT_EQ(lobby->TextNickName->GetText(), ZPPlayerData::NickName());
  EXPECT_FALSE(UILoading::Instance->Active());
  // The first lobby of a run shows no ad, even once one has loaded.
  ASSERT_TRUE(Frames(
      [] { return ZPAdvertisement::_rewarded_ad && ZPAdvertisement::_rewarded_ad->IsLoaded(); }));
  EXPECT_FALSE(zp::ads::AdService::Shared().Card().Visible());
}

TEST_F(FrontTest, ComingBackToTheLobbyShowsTheAdAndItsCloseRequestsAFreshOne) {
  StartGame();
  ASSERT_TRUE(Frames(
      [] { return ZPAdvertisement::_rewarded_ad && ZPAdvertisement::_rewarded_ad->IsLoaded(); }));
  std::weak_ptr<zp::ads::RewardedAd> first = ZPAdvertisement::_rewarded_ad;
  Host()->StartRoutine(UIFade::FadeOut("Lobby"));
  zp::ads::AdCard& card = zp::ads::AdService::Shared().Card();
  // Entered while connected: no spinner and no new connection on the way in.
  bool spinner = false, reconnected = false;
  ASSERT_TRUE(Frames([&] {
    spinner = spinner || UILoading::Instance->Active();
    reconnected = reconnected || NetworkConnector::State() != zp::net::ClientState::kJoinedLobby;
    return card.Visible() && UILobby::Instance->Active();
  }));
  EXPECT_FALSE(spinner);
  EXPECT_FALSE(reconnected);
  EXPECT_EQ(card.UnitId(), ZPAdvertisement::AD_UNIT_ID);
  card.Close();
  ASSERT_TRUE(Frames([&] { return ZPAdvertisement::_rewarded_ad != first.lock(); }));
  // The closed ad is gone: its handler held nothing that keeps it alive.
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(ZPAdvertisement::_rewarded_ad->State(), zp::ads::AdState::kLoading);
}

TEST_F(FrontTest, ALobbyEnteredWhileAConnectionIsUnderWayWaitsForItOnlyABit) {
  // A region whose server does not answer: every attempt runs until the client's time-out.
  server_->Stop();
  NetworkManager::TimeoutMs = 3000;
  LobbyScene::CONNECTING_WAIT_SECONDS = 0.3f;
  StartGame();  // the first attempt has failed: the menu shows offline
  EXPECT_FALSE(NetworkConnector::IsConnected());
  EXPECT_TRUE(UILobby::Instance->ButtonReconnect->GetSceneObject()->ActiveSelf());
  UIPopup::Instance->SetActive(false);
  zp::Component* host = Host();
  auto* connector = zp::Engine::Get().Find("Networks")->GetComponent<NetworkConnector>();
  host->StartRoutine(connector->ConnectServer());
  host->StartRoutine(UIFade::FadeOut("Lobby"));
  ASSERT_TRUE(Frames([] { return LobbyScene::Instance && UILoading::Instance->Active(); }));
  ASSERT_TRUE(Frames([] { return UILobby::Instance->Active(); }));
  // The menu came while the attempt still ran, with the spinner gone.
  EXPECT_EQ(NetworkConnector::State(), zp::net::ClientState::kConnectingToMaster);
  EXPECT_FALSE(UILoading::Instance->Active());
}

TEST_F(FrontTest, APushedPreviewFigureWalksBackToItsHomeCell) {
  StartGame();
  LobbyScene* scene = LobbyScene::Instance.Get();
  ZPController* figure = scene->_preview_model;
  FramesFor(1.5);  // landed on the stage
  EXPECT_EQ(figure->FixedPointPosition.x, scene->_default_fixed_pos_x);
  EXPECT_EQ(figure->FixedPointPosition.z, scene->_default_fixed_pos_z);
  zp::Node* top = figure->GetSceneObject()->GetNode();
  top->SetPosition(top->Position() + zp::Vector3{2.0f, 0, 0});
  ASSERT_TRUE(Frames(
      [&] {
        return figure->FixedPointPosition.x == scene->_default_fixed_pos_x &&
               figure->FixedPointPosition.z == scene->_default_fixed_pos_z;
      },
      10))
      << "still at " << figure->FixedPointPosition.x << ", " << figure->FixedPointPosition.z;
}

TEST_F(FrontTest, StartNeedsTheTermsThenJoinsARoomAndFadesToTheGame) {
  StartGame();
  ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
  UILobby* lobby = UILobby::Instance.Get();
  lobby->ButtonTermsCheckbox->Press();
  EXPECT_FALSE(lobby->TermsAccepted());
  lobby->ButtonStart->Press();
  EXPECT_TRUE(UIPopup::Instance->Active());
  EXPECT_EQ(UIPopup::Instance->Content->GetText(), L10nManager::Get("terms_error"));
  UIPopup::Instance->OnButtonClose();
  // Showing the lobby again ticks the box anew.
  lobby->SetActive(true);
  EXPECT_TRUE(lobby->TermsAccepted());

  lobby->ButtonStart->Press();
  EXPECT_TRUE(UILobby::Busy());
  EXPECT_TRUE(UILoading::Instance->Active());
  // While the search runs, the other long operations are inert.
  lobby->ButtonChangeServer->Press();
  EXPECT_FALSE(UIServers::Instance->Active());
  EXPECT_FALSE(lobby->ChangeRegion("eu"));
  ASSERT_TRUE(Frames([] { return zp::Engine::Get().ActiveScene() == "Game"; }));
  EXPECT_NE(NetworkConnector::CurrentRoom(), nullptr);
  EXPECT_EQ(ZPPlayerData::Region(), "us");
}

TEST_F(FrontTest, PickingARegionReconnectsThereFromTheLobbyAndASecondConfirmDoesNothing) {
  StartGame();
  ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
  UILobby* lobby = UILobby::Instance.Get();
  lobby->ButtonChangeServer->Press();
  UIServers* servers = UIServers::Instance.Get();
  ASSERT_TRUE(servers->Active());
  ASSERT_EQ(servers->ServerCells.size(), 4u);
  EXPECT_TRUE(servers->ServerCells[0]->Highlighted());  // "us", the current one
  // Confirming the current region only closes the picker.
  servers->OnButtonConfirm();
  EXPECT_FALSE(servers->Active());
  EXPECT_TRUE(NetworkConnector::IsConnected());

  lobby->ButtonChangeServer->Press();
  servers->ServerCells[1]->OnCellClicked();  // "eu"
  EXPECT_FALSE(servers->ServerCells[0]->Highlighted());
  servers->OnButtonConfirm();
  EXPECT_TRUE(UILobby::Busy());
  // Another cell and another confirm while the change runs: ignored.
  servers->ServerCells[2]->OnCellClicked();
  servers->OnButtonConfirm();
  // Closing the picker does not drop the change: it runs on the lobby.
  servers->OnButtonClose();
  ASSERT_TRUE(Frames([] { return !UILobby::Busy(); }, 10));
  EXPECT_TRUE(NetworkConnector::IsConnected());
  EXPECT_EQ(ZPPlayerData::Region(), "eu");
  EXPECT_EQ(StoredString("region"), "eu");
  EXPECT_EQ(lobby->ImageFlag->GetPicture().name, "eu");
  EXPECT_FALSE(UILoading::Instance->Active());
  EXPECT_FALSE(UIPopup::Instance->Active());  // asked for: no error
}

TEST_F(FrontTest, ALostConnectionShowsTheErrorAndAFailedReconnectSaysSoAgain) {
  StartGame();
  ASSERT_TRUE(Frames([] { return NetworkConnector::IsConnected(); }));
  UILobby* lobby = UILobby::Instance.Get();
  // Reconnect while connected only refreshes.
  lobby->OnButtonReConnect();
  EXPECT_FALSE(UILobby::Busy());
  server_->Stop();  // the client hears nothing more and times out
  ASSERT_TRUE(Frames([] { return UIPopup::Instance->Active(); }, 12));
  EXPECT_EQ(UIPopup::Instance->Content->GetText(), L10nManager::Get("network_error"));
  EXPECT_TRUE(lobby->Active());
  EXPECT_TRUE(lobby->ButtonReconnect->GetSceneObject()->ActiveSelf());
  EXPECT_FALSE(lobby->ButtonStart->GetSceneObject()->ActiveSelf());
  UIPopup::Instance->OnButtonClose();
  lobby->ButtonReconnect->Press();
  EXPECT_TRUE(UILobby::Busy());
  lobby->ButtonReconnect->Press();  // inert while the first attempt runs
  ASSERT_TRUE(Frames([] { return !UILobby::Busy(); }, 12));
  EXPECT_FALSE(UILoading::Instance->Active());
  EXPECT_TRUE(UIPopup::Instance->Active());
  EXPECT_EQ(UIPopup::Instance->Content->GetText(), L10nManager::Get("network_error"));
}

TEST_F(FrontTest, SettingsApplyStoreAndRefreshTheLobbyAtOnce) {
  StartGame();
  UILobby* lobby = UILobby::Instance.Get();
  lobby->ButtonSettings->Press();
  UISettings* settings = UISettings::Instance.Get();
  ASSERT_TRUE(settings->Active());

  // The nickname: cleaned, stored, shown as typed.
  const std::string before = ZPPlayerData::NickName();
  settings->InputNickName->SetText("   ");
  settings->OnFinishInputName();
  EXPECT_EQ(ZPPlayerData::NickName(), before);
  EXPECT_EQ(settings->InputNickName->GetText(), before);
  settings->InputNickName->SetText("  <b>Bo\x01</b>  ");
  settings->OnFinishInputName();
  EXPECT_EQ(ZPPlayerData::NickName(), "<b>Bo</b>");
  EXPECT_EQ(StoredString("nick_name"), "<b>Bo</b>");
  EXPECT_EQ(lobby->TextNickName->GetText(), "<b>Bo</b>");
  EXPECT_FALSE(lobby->TextNickName->rich_text);

  // Switches: applied, and in the file at once.
  settings->OnButtonMute();
  EXPECT_TRUE(ZPPlayerData::MuteSound());
  EXPECT_EQ(StoredInt("mute_sound"), 1);
  EXPECT_TRUE(Shown(settings->ImageMuteOn));
  EXPECT_FALSE(Shown(settings->ImageMuteOff));
  auto* post =
      LobbyScene::Instance->MainCamera->GetSceneObject()->GetComponent<zp::PostProcessLayer>();
  const bool fancy = ZPPlayerData::FancyGraphics();
  EXPECT_EQ(post->Enabled(), fancy);
  settings->OnButtonFancyGraphics();
  EXPECT_EQ(post->Enabled(), !fancy);
  EXPECT_EQ(StoredInt("fancy_graphics"), fancy ? 0 : 1);

  // The language: the French flag turns to colour, the others grey, the lobby follows.
  auto flag = [&](const std::string& code) {
    for (zp::ui::Button* b : settings->Flags)
      if (b->GetSceneObject()->GetComponent<zp::ui::Image>()->GetPicture().name.substr(0, 2) ==
          code)
        return b;
    return static_cast<zp::ui::Button*>(nullptr);
  };
  flag("fr")->Press();
  EXPECT_EQ(L10nManager::GetLanguage(), "fr");
  EXPECT_EQ(StoredString("l10n"), "fr");
  EXPECT_EQ(settings->Title->GetText(), L10nManager::Get("settings"));
  EXPECT_EQ(lobby->TextButtonStart->GetText(), L10nManager::Get("start_game"));
  EXPECT_EQ(flag("fr")->GetSceneObject()->GetComponent<zp::ui::Image>()->GetPicture().name, "fr");
  EXPECT_EQ(flag("us")->GetSceneObject()->GetComponent<zp::ui::Image>()->GetPicture().name,
            "us_gray");
  // Chinese and Korean texts use their own glyph forms.
  struct Case {
    const char* code;
    zp::CjkForm form;
  };
  for (Case c : {Case{"cn", zp::CjkForm::kSimplifiedChinese}, Case{"kr", zp::CjkForm::kKorean},
                 Case{"jp", zp::CjkForm::kJapanese}, Case{"de", zp::CjkForm::kJapanese}}) {
    flag(c.code)->Press();
    EXPECT_EQ(L10nManager::GetLanguage(), c.code);
    EXPECT_EQ(zp::GlyphAtlas::Get().DefaultCjkForm(), c.form) << c.code;
  }
}

TEST_F(FrontTest, ALanguageThatCannotBeLoadedKeepsTheCurrentOneAndSaysSo) {
  // A resource folder whose Russian table is broken.
  const std::filesystem::path res = dir_ / "res";
  std::filesystem::create_directories(res / "l10n");
  for (const std::string& code : L10nManager::SupportedLanguages)
    std::filesystem::copy_file(*zp::Resources::Root() / L10nManager::ResourcePath(code),
                               res / L10nManager::ResourcePath(code));
  std::ofstream(res / L10nManager::ResourcePath("ru"), std::ios::trunc) << "{\"error\": ";
  zp::Resources::SetRoot(res);
  StartGame();
  UILobby::Instance->ButtonSettings->Press();
  UISettings* settings = UISettings::Instance.Get();
  settings->OnFlagClicked("de_gray");
  const std::string german_start = L10nManager::Get("start_game");
  settings->OnFlagClicked("ru_gray");
  EXPECT_EQ(L10nManager::GetLanguage(), "de");
  EXPECT_EQ(StoredString("l10n"), "de");
  EXPECT_EQ(L10nManager::Get("start_game"), german_start);
  EXPECT_EQ(UILobby::Instance->TextButtonStart->GetText(), german_start);
  ASSERT_TRUE(UIPopup::Instance->Active());
  EXPECT_EQ(UIPopup::Instance->Content->GetText(), L10nManager::Get("language_error"));
}

}  // namespace
}  // namespace front_test
