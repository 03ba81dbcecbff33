/*
 * Runs the whole set-up in one go, since the routine first waits at the closing fade. Enabled must
 * be set before the scene starts, or nothing here runs.
 */
#include "game/frontend/splash_scene.h"

#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "game/network/network_manager.h"
#include "game/network/room_message_codec.h"
#include "game/presentation/ui_fade.h"
#include "game/services/l10n_manager.h"
#include "game/services/zp_advertisement.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"
#include "game/services/zp_review.h"

bool SplashScene::Enabled = false;
bool SplashScene::Finished = false;

ZP_ON_STATICS_RESET(SplashScene) {
  SplashScene::Enabled = false;
  SplashScene::Finished = false;
}

void SplashScene::OnSceneStart() {
  if (Enabled) StartRoutine(StartUp());
}

zp::Routine SplashScene::StartUp() {
  RoomMessageCodec::RegisterEncoders();
  zp::Time::SetTargetFrameRate(60);
  ZPAdvertisement::Initialize();
  ZPPlayerData::LoadPublishVersion();
  ZPLayers::Store();
  L10nManager::LoadL10nTexts();
  L10nManager::ApplyCjkForm();
  NetworkManager::InitNetworkManager();
  ZPReview::SetUserLaunchedTimes(ZPReview::UserLaunchedTimes() + 1);
  // Set before the fade is awaited, so whoever polls it sees true while the fade may still be
  // running.
  Finished = true;
  co_await UIFade::FadeOut("Lobby");
}
