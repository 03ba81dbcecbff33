/*
 * Moves rewarded ads through their states on a clock: Load and Show only note times and raise the
 * card, and Service() completes initialisation, loads and auto-close once they are due. Handlers
 * and completions go through Post into one queue, which Service() runs last, after its own state
 * is settled. No load finishes before Initialize has been called and its delay has passed. The
 * service holds ads by weak reference, so the caller must keep the shared pointer.
 */
#include "engine/ads/ad_service.h"

#include <utility>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp::ads {
namespace {

// The id is kept so that a statics reset can take the frame callback out of the engine; 0 means
// none is registered.
struct SharedState {
  std::unique_ptr<AdService> service;
  Engine::ServiceId id = 0;
};
SharedState& SharedSlot() {
  static SharedState state;
  return state;
}

// Our own tips, shown in turn on the card.
const std::vector<std::string>& DefaultTips() {
  static const std::vector<std::string> tips = {
      "Tip: a punch just before the finish line can knock a rival off balance.",
      "Tip: hexagon tiles drop 1.2 seconds after you step on them. Keep moving!",
      "Tip: the first 12 players over the finish line go on to the hexagon floors.",
      "Tip: balls roll down the slope in waves. Wait at the side for a gap.",
      "Tip: knocked over? Your figure gets back up by itself after a moment.",
      "Tip: jump onto a turning table where its edge moves toward you.",
  };
  return tips;
}

}  // namespace

ZP_ON_STATICS_RESET(AdService) {
  SharedState& s = SharedSlot();
  if (s.id) Engine::Get().RemoveService(s.id);
  s.id = 0;
  s.service.reset();
}

const char* AdStateName(AdState state) {
  switch (state) {
    case AdState::kCreated:
      return "created";
    case AdState::kLoading:
      return "loading";
    case AdState::kLoaded:
      return "loaded";
    case AdState::kFailed:
      return "failed";
    case AdState::kShowing:
      return "showing";
    case AdState::kClosed:
      return "closed";
  }
  return "unknown";
}

void RewardedAd::Load(const AdRequest&) {
  // service_ is a raw pointer, so the expired token is what stops an ad that outlived its service
  // from following it.
  if (state_ != AdState::kCreated || alive_.expired()) return;
  state_ = AdState::kLoading;
  service_->StartLoad(this);
}

void RewardedAd::Show() {
  if (state_ != AdState::kLoaded || alive_.expired()) return;
  service_->ShowAd(this);
}

void AdCard::Close() {
  if (visible_) service_->CloseCard();
}

AdService::AdService(AdSettings settings) : settings_(std::move(settings)), card_(this) {}

AdService::~AdService() = default;

AdService& AdService::Shared() {
  SharedState& s = SharedSlot();
  if (!s.service) {
    s.service = std::make_unique<AdService>();
    // The callback looks the slot up again instead of capturing the service, so it finds null
    // after a reset.
    s.id = Engine::Get().AddService([] {
      if (auto& service = SharedSlot().service) service->Service();
    });
  }
  return *s.service;
}

double AdService::Now() const {
  return settings_.use_game_time ? static_cast<double>(Time::GameTime())
                                 : Time::RealtimeSinceStartup();
}

void AdService::Initialize(std::function<void()> done) {
  if (initialized_) {
    if (done) Post(std::move(done));
    return;
  }
  if (done) init_done_.push_back(std::move(done));
  // A further call while initialising leaves the due time alone, so repeated calls cannot postpone
  // completion.
  if (!initializing_) {
    initializing_ = true;
    init_due_ = Now() + settings_.init_delay_seconds;
  }
}

std::shared_ptr<RewardedAd> AdService::CreateRewardedAd(const std::string& unit_id) {
  // The constructor is private and make_shared cannot reach it, hence the plain new.
  return std::shared_ptr<RewardedAd>(new RewardedAd(this, alive_, unit_id));
}

void AdService::StartLoad(RewardedAd* ad) {
  // Before initialisation this due time is provisional. With the default delays, Initialize at 0
  // and Load at 0.1 give 1.1 here, which Service() replaces with 1.2 if it runs at 0.2.
  ad->load_started_ = initialized_;
  ad->load_due_ = Now() + settings_.load_delay_seconds;
  loading_.push_back(ad->weak_from_this());
}

void AdService::ShowAd(RewardedAd* ad) {
  if (card_.visible_) return;  // one card at a time; the ad stays loaded
  ad->state_ = AdState::kShowing;
  const std::vector<std::string>& tips = settings_.tips.empty() ? DefaultTips() : settings_.tips;
  card_.visible_ = true;
  // The counter only grows and wraps by the current list size: with six tips the seventh show is
  // back at the first, and swapping the list keeps the index in range.
  card_.tip_ = tips[next_tip_++ % tips.size()];
  card_.title_ = settings_.title.empty() ? "GAME TIP" : settings_.title;
  card_.unit_id_ = ad->unit_id_;
  ++card_.shows_;
  showing_ = ad->weak_from_this();
  shown_at_ = Now();
  std::weak_ptr<RewardedAd> weak = showing_;
  // The weak capture lets a dropped ad go unnotified, while the locked pointer keeps the ad alive
  // should its handler release the last reference.
  Post([weak] {
    if (auto a = weak.lock(); a && a->OnOpened) a->OnOpened();
  });
}

void AdService::CloseCard() {
  if (!card_.visible_) return;
  card_.visible_ = false;
  card_.unit_id_.clear();
  std::shared_ptr<RewardedAd> ad = showing_.lock();
  showing_.reset();
  // The ad may have been dropped while its card was up; the card still comes down, but no event is
  // posted.
  if (!ad) return;
  ad->state_ = AdState::kClosed;
  std::weak_ptr<RewardedAd> weak = ad;
  Post([weak] {
    if (auto a = weak.lock(); a && a->OnClosed) a->OnClosed();
  });
}

void AdService::Post(std::function<void()> event) {
  events_.push_back(std::move(event));
}

void AdService::Service() {
  const double now = Now();
  // Initialisation comes before the loads, so a load with no delay can complete in the same pass.
  if (initializing_ && now >= init_due_) {
    initializing_ = false;
    initialized_ = true;
    for (auto& done : init_done_) Post(std::move(done));
    init_done_.clear();
    // Loads asked for before initialisation start their delay now.
    for (auto& weak : loading_) {
      if (auto ad = weak.lock(); ad && !ad->load_started_) {
        ad->load_started_ = true;
        ad->load_due_ = now + settings_.load_delay_seconds;
      }
    }
  }
  if (initialized_) {
    std::vector<std::weak_ptr<RewardedAd>> still;
    for (auto& weak : loading_) {
      std::shared_ptr<RewardedAd> ad = weak.lock();
      if (!ad) continue;  // dropped: its answer is never delivered
      if (now < ad->load_due_) {
        still.push_back(weak);
        continue;
      }
      // Read when the load falls due, so the setting also affects loads already waiting.
      if (settings_.fail_loads) {
        ad->state_ = AdState::kFailed;
        Post([weak] {
          if (auto a = weak.lock(); a && a->OnFailedToLoad) a->OnFailedToLoad("no fill");
        });
      } else {
        ad->state_ = AdState::kLoaded;
        Post([weak] {
          if (auto a = weak.lock(); a && a->OnLoaded) a->OnLoaded();
        });
      }
    }
    loading_.swap(still);
  }
  // Runs before the queue is taken, so OnClosed goes out in this same pass.
  if (card_.visible_ && settings_.auto_close_seconds > 0 &&
      now - shown_at_ >= settings_.auto_close_seconds) {
    CloseCard();
  }
  // Callbacks may start new work (a closed ad requests the next one); that is delivered later.
  std::vector<std::function<void()>> ready;
  // Swapping leaves events_ empty for Post, so a callback that posts does not grow the vector
  // being iterated.
  ready.swap(events_);
  for (auto& event : ready) event();
}

}  // namespace zp::ads
