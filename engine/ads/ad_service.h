#pragma once
// The ad service: initialise with a completion callback, create a rewarded ad for an ad unit id,
// load it, ask whether it is loaded, show it, and hear when it is closed. On the desktop it is a
// local implementation: a load completes after a delay (or fails when told to), and showing an ad
// raises the ad card (a full-screen card with a game tip and a close button) that the screen
// toolkit draws; nothing leaves the machine. Every callback is delivered from Service() on the
// main thread (the engine calls the shared service's Service() in step 2 of each frame), never
// from inside the call that caused it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ads/ad_card.h"

namespace zp::ads {

class AdService;

/// Targeting and extras of a load; the default, empty request is all the game uses.
struct AdRequest {};

enum class AdState {
  kCreated,  ///< made, not asked to load
  kLoading,  ///< waiting for the service to initialise or for its load delay
  kLoaded,   ///< ready to show
  kFailed,   ///< the load failed; it is not retried
  kShowing,  ///< its card is up
  kClosed,   ///< shown and closed; an ad is shown once
};
/// "created", "loading", ...
const char* AdStateName(AdState state);

/// A rewarded ad for one ad unit id. Dropping the last reference drops its pending events.
class RewardedAd : public std::enable_shared_from_this<RewardedAd> {
 public:
  using Handler = std::function<void()>;
  using FailureHandler = std::function<void(const std::string& reason)>;

  /// The ad unit id it was made for.
  const std::string& UnitId() const { return unit_id_; }
  /// Where the ad is in its life.
  AdState State() const { return state_; }
  /// Starts loading; ignored unless the ad is freshly made.
  void Load(const AdRequest& request = {});
  /// True while loaded and not yet shown.
  bool IsLoaded() const { return state_ == AdState::kLoaded; }
  /// Raises the ad card when loaded; otherwise nothing happens.
  void Show();

  // Notifications, each delivered from the service's Service().
  Handler OnLoaded;
  FailureHandler OnFailedToLoad;
  Handler OnOpened;  ///< the card is up
  Handler OnClosed;  ///< the card was closed

 private:
  friend class AdService;
  RewardedAd(AdService* service, std::weak_ptr<void> alive, std::string unit_id)
      : service_(service), alive_(std::move(alive)), unit_id_(std::move(unit_id)) {}
  AdService* service_;
  std::weak_ptr<void> alive_;  // empty once the service is gone: the ad then does nothing
  std::string unit_id_;
  AdState state_ = AdState::kCreated;
  double load_due_ = 0;  // clock time at which a load completes, once the service is ready
  bool load_started_ = false;
};

struct AdSettings {
  float init_delay_seconds = 0.2f;  ///< from Initialize to its completion
  float load_delay_seconds = 1.0f;  ///< from a load (or the end of initialisation) to its answer
  bool use_game_time = false;       ///< delays run on game time instead of real time
  bool fail_loads = false;          ///< every load fails ("no fill") while set
  float auto_close_seconds = 0;     ///< closes a card left up this long (0: never; headless bots)
  /// Texts the card shows, one per show in turn; a built-in set when empty.
  std::vector<std::string> tips;
  /// The card's heading; a built-in one when empty.
  std::string title;
};

class AdService {
 public:
  explicit AdService(AdSettings settings = {});
  ~AdService();
  AdService(const AdService&) = delete;
  AdService& operator=(const AdService&) = delete;

  /// The process's service; its Service() is registered with the engine's frame loop.
  static AdService& Shared();

  /// The settings in use; changes apply to delays that start afterwards.
  AdSettings& Settings() { return settings_; }
  /// Makes every later load fail (true) or succeed again (false).
  void SetFailLoads(bool fail) { settings_.fail_loads = fail; }

  /// Starts initialising; `done` runs once it completes. A second call only adds a completion.
  void Initialize(std::function<void()> done);
  /// True once initialisation has completed.
  bool Initialized() const { return initialized_; }
  /// A new rewarded ad for the unit id (not loading yet).
  std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& unit_id);

  /// The card the screen toolkit draws.
  AdCard& Card() { return card_; }
  const AdCard& Card() const { return card_; }

  /// Completes what is due (initialisation, loads, auto-close) and delivers the callbacks.
  void Service();
  /// The clock the delays run on (seconds).
  double Now() const;

 private:
  friend class RewardedAd;
  friend class AdCard;
  void StartLoad(RewardedAd* ad);
  void ShowAd(RewardedAd* ad);
  void CloseCard();
  void Post(std::function<void()> event);

  AdSettings settings_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  AdCard card_;
  bool initializing_ = false;
  bool initialized_ = false;
  double init_due_ = 0;
  std::vector<std::function<void()>> init_done_;
  std::vector<std::weak_ptr<RewardedAd>> loading_;
  std::weak_ptr<RewardedAd> showing_;
  double shown_at_ = 0;
  size_t next_tip_ = 0;
  std::vector<std::function<void()>> events_;
};

}  // namespace zp::ads
