/*
 * Keeps one rewarded ad in a static slot and cycles it through request, load, show and close.
 * Initialize starts the cycle once the ad service is ready, and the close handler starts the next
 * round.
 */
#include "game/services/zp_advertisement.h"

#include "engine/core/statics.h"
#include "game/services/l10n_manager.h"

const std::string ZPAdvertisement::AD_UNIT_ID = "zp-rewarded-lobby";
std::shared_ptr<zp::ads::RewardedAd> ZPAdvertisement::_rewarded_ad;

ZP_ON_STATICS_RESET(ZPAdvertisement) {
  ZPAdvertisement::_rewarded_ad.reset();
}

void ZPAdvertisement::Initialize() {
  zp::ads::AdService::Shared().Initialize([] { RequestRewardedAdvertisement(); });
}

void ZPAdvertisement::RequestRewardedAdvertisement() {
  _rewarded_ad = zp::ads::AdService::Shared().CreateRewardedAd(AD_UNIT_ID);
  // The handler reaches the ad through nothing but the static: an ad that captured itself would
  // keep itself alive for ever.
  _rewarded_ad->OnClosed = [] { RequestRewardedAdvertisement(); };
  _rewarded_ad->Load();
}

bool ZPAdvertisement::ShowRewardedAdvertisement() {
  if (_rewarded_ad && _rewarded_ad->IsLoaded()) {
    // The card's tips in the player's language.
    zp::ads::AdSettings& settings = zp::ads::AdService::Shared().Settings();
    settings.title = L10nManager::Get("ad_title");
    // The settings belong to the shared service and outlive this call, so without the clear each
    // showing would add three more tips.
    std::vector<std::string>& tips = settings.tips;
    tips.clear();
    for (const char* key : {"ad_tip_1", "ad_tip_2", "ad_tip_3"})
      tips.push_back(L10nManager::Get(key));
    _rewarded_ad->Show();
    // The state is read after Show, so a card that did not go up is reported as false.
    return _rewarded_ad->State() == zp::ads::AdState::kShowing;
  }
  using zp::ads::AdState;
  // An ad that is still loading is neither failed nor closed and is left alone; replacing it would
  // restart the load at each call.
  const bool spent = _rewarded_ad && (_rewarded_ad->State() == AdState::kFailed ||
                                      _rewarded_ad->State() == AdState::kClosed);
  if (zp::ads::AdService::Shared().Initialized() && (!_rewarded_ad || spent))
    RequestRewardedAdvertisement();
  return false;
}
