/*
 * Drives the lobby from its arrival to the player's next choice. OnSceneStart runs StartUp as a
 * routine that clears the old screens and players, gets a connection or gives up on one, opens the
 * menu and only then places the preview figure. From then on OnFrame feeds the figure its input
 * and OnPhysicsStep moves it on, both idle until _preview_model is set. Other code reaches the
 * scene through Instance, which the disconnect callback also looks up when it fires.
 */
#include "game/frontend/lobby_scene.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/render/light.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/ui_review.h"
#include "game/network/network_connector.h"
#include "game/players/players_manager.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/zp_audio_player.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_advertisement.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_resources.h"
#include "game/services/zp_review.h"

zp::Ref<LobbyScene> LobbyScene::Instance;
bool LobbyScene::_enter_lobby_from_game_scene = false;
float LobbyScene::CONNECTING_WAIT_SECONDS = 5;

ZP_ON_STATICS_RESET(LobbyScene) {
  LobbyScene::Instance.Reset();
  LobbyScene::_enter_lobby_from_game_scene = false;
  LobbyScene::CONNECTING_WAIT_SECONDS = 5;
}

namespace {
NetworkConnector* Connector() {
  zp::SceneObject* networks = zp::Engine::Get().Find("Networks");
  return networks ? networks->GetComponent<NetworkConnector>() : nullptr;
}
}  // namespace

void LobbyScene::OnCreate() {
  Instance = this;
  // The callback captures nothing and looks Instance up each time, so it does not hold a pointer
  // to a lobby that may be gone.
  NetworkConnector::OnDisconnectedInScene = [] {
    if (LobbyScene* lobby = Instance.Get()) lobby->OnDisconnected();
  };
}

void LobbyScene::OnDestroyed() {
  // Only the lobby that still owns Instance clears it and the callback. If a newer lobby has
  // already taken both over, destroying the old one leaves them alone.
  if (Instance.Get() == this) {
    Instance.Reset();
    NetworkConnector::OnDisconnectedInScene = nullptr;
  }
}

void LobbyScene::OnSceneStart() {
  StartRoutine(StartUp());
}

void LobbyScene::CheckFancyGraphics() {
  if (!MainCamera) return;
  if (auto* post = MainCamera->GetSceneObject()->GetComponent<zp::PostProcessLayer>())
    post->SetEnabled(ZPPlayerData::FancyGraphics());
}

zp::Routine LobbyScene::StartUp() {
  // The fade screen stays up, since the FadeIn below still has to uncover the scene with it.
  const std::vector<UIBase*> keep = {UIFade::Instance.Get()};
  UIBase::HideAllUIs(&keep);
  PlayersManager::DestroyAllPlayers();
  ZPMainCamera::SetActive(false);
  CheckFancyGraphics();
  // The flag is false only for the first lobby of a run, which sets it. Later lobbies find it true
  // and show the ad, until a statics reset.
  if (_enter_lobby_from_game_scene)
    ZPAdvertisement::ShowRewardedAdvertisement();
  else
    _enter_lobby_from_game_scene = true;
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->PlayMusic("MenuLoop");

  if (NetworkConnector::IsConnected()) {
    co_await UIFade::FadeIn();
  } else {
    if (UILoading* loading = UILoading::Instance.Get()) loading->SetActive(true);
    co_await UIFade::FadeIn();
    // An attempt already under way is waited for instead of starting a second one. When the wait
    // runs out the menu opens anyway, with its reconnect button in place of start.
    if (NetworkConnector::State() == zp::net::ClientState::kConnectingToMaster) {
      const double deadline = zp::Time::RealtimeSinceStartup() + CONNECTING_WAIT_SECONDS;
      while (zp::Time::RealtimeSinceStartup() <= deadline && !NetworkConnector::IsConnected())
        co_await zp::EndOfFrame();
    } else if (NetworkConnector* connector = Connector()) {
      co_await connector->ConnectServer();
    }
    if (UILoading* loading = UILoading::Instance.Get()) loading->SetActive(false);
  }
  if (UILobby* lobby = UILobby::Instance.Get()) lobby->SetActive(true);

  if (ColliderRegion) {
    const zp::TemplateAsset model =
        ZPResources::GetZPTemplate(ZPResources::GetRandomZPTemplateName());
    if (zp::SceneObject* figure = model.Clone(nullptr)) {
      figure->GetNode()->SetPosition(ColliderRegion->Position() + zp::Vector3{0, 5, 0});
      figure->GetNode()->SetRotation(zp::Quaternion::Identity());
      _preview_model = figure->GetComponent<ZPController>();
      if (_preview_model) _preview_model->InitZPController({0, 0, 1, 1});
    }
    // Floor, not a plain cast, keeps cells even across zero: -2.5 becomes -3, where a cast would
    // give -2. OnFrame compares these with the figure's FixedPointPosition to tell whether it was
    // pushed off its cell.
    _default_fixed_pos_x = static_cast<int32_t>(std::floor(ColliderRegion->Position().x));
    _default_fixed_pos_z = static_cast<int32_t>(std::floor(ColliderRegion->Position().z));
  }
  if (ZPReview::NeedShowReviewPage()) UIReview::Show();
}

zp::Vector2 LobbyScene::WalkHomeInput(zp::Vector3 home, zp::Vector3 figure, zp::Quaternion facing) {
  zp::Vector3 d = home - figure;
  d.y = 0;
  // Within 0.01 units of home, seen from above, there is no direction worth taking. The negated
  // test also sends a NaN distance here, so the input stays zero.
  if (!(std::fabs(d.x * d.x + d.z * d.z) > 0.0001f)) return {0, 0};
  // The inverse rotation turns the world offset into the figure's axes. With home 3 units along +x
  // and the figure facing +x, local is (0, 0, 3) and the input is clamped to (0, 1).
  const zp::Vector3 local = zp::Quaternion::Inverse(facing) * d;
  zp::Vector2 in{local.x, local.z};
  const float len = std::sqrt(in.x * in.x + in.y * in.y);
  if (len > 1) in = {in.x / len, in.y / len};
  return in;
}

void LobbyScene::OnFrame() {
  if (zp::RenderSettings::Current().skybox)
    zp::RenderSettings::Current().skybox->SetFloat("_Rotation", zp::Time::GameTime() * 4);
  if (_preview_model && _preview_model->RootNode && ColliderRegion) {
    // Cleared first each frame, so the figure stops pushing as soon as it is back in its home
    // cell.
    _preview_model->InputMoveDirection = {0, 0};
    const zp::Vector3Int& cell = _preview_model->FixedPointPosition;
    if (cell.x != _default_fixed_pos_x || cell.z != _default_fixed_pos_z) {
      _preview_model->InputMoveDirection =
          WalkHomeInput(ColliderRegion->Position(), _preview_model->RootNode->Position(),
                        _preview_model->RootNode->Rotation());
    }
    _preview_model->UpdateZPController();
  }
  if (CameraContainer) {
    // A slow sideways sway of 0.2 units either way, one swing in about 7.9 s (2π / 0.8).
    const float x = 0.2f * std::sin(0.8f * static_cast<float>(zp::Time::RealtimeSinceStartup()));
    CameraContainer->SetLocalPosition({x, 0, 0});
  }
}

void LobbyScene::OnPhysicsStep() {
  if (_preview_model) _preview_model->FixedUpdateZPController();
}

void LobbyScene::OnDisconnected() {
  // Hiding comes first because the lobby menu is itself one of these screens. It is shown again
  // below, with the popup after it.
  UIBase::HideAllUIs();
  if (ZPAudioPlayer* audio = ZPAudioPlayer::Instance.Get()) audio->Play2DSound("Error");
  if (UILobby* lobby = UILobby::Instance.Get()) lobby->SetActive(true);
  UIPopup::ShowNotification(L10nManager::Get("error"), L10nManager::Get("network_error"));
}

void LobbyScene::OnButtonPreviewModelAction() {
  if (!_preview_model) return;
  if (zp::Random::Value() < 0.5f)
    _preview_model->InputPunchingLeft = true;
  else
    _preview_model->InputPunchingRight = true;
}
