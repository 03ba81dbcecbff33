#pragma once
// The rewarded advertisement around the lobby: the ad service is initialised at start-up and one
// rewarded ad is kept loaded ahead of need; the lobby shows it when the player comes back from a
// match. A closed ad is followed by a fresh request. A load that failed (or an ad already used)
// is replaced by a fresh request at the next chance to show one, so one bad answer does not end
// ads for the run. Watching grants nothing.
#include <memory>
#include <string>

#include "engine/ads/ad_service.h"

struct ZPAdvertisement {
  /// The rewarded ad unit (a build-time setting).
  static const std::string AD_UNIT_ID;
  /// The current ad, or none before the first request.
  static std::shared_ptr<zp::ads::RewardedAd> _rewarded_ad;

  /// Initialises the shared ad service; its completion requests the first ad.
  static void Initialize();
  /// Replaces the current ad by a new one for AD_UNIT_ID and starts loading it.
  static void RequestRewardedAdvertisement();
  /// Shows the ad when it has loaded; a failed or spent ad is replaced by a new request instead
  /// (while the service is initialised). True when the ad card went up.
  static bool ShowRewardedAdvertisement();
};
