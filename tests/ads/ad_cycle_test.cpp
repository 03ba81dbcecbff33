// The desktop ad service through the game's cycle: initialise, request and load, show, close,
// request the next; with loads that succeed and loads that fail.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/ads/ad_service.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp::ads {
namespace {

// Drives an ad service through simulated frames and checks that state changes at once on a call
// while callbacks arrive later, from Service(). Advance() moves time on and delivers what is due;
// Request() stores the newest ad in ad_ and wires its callbacks to log_, so a test can compare
// both the ad's state and the order of events. Closing an ad calls Request() again, which replaces
// ad_, so a test that still needs the old ad must hold its own pointer. The last test leaves the
// fixture out and lets the engine's frame loop do the delivering.
class AdCycle : public ::testing::Test {
 protected:
  // The delays are set here because the spans passed to Advance() are chosen around them: 0.25 s
  // just clears the 0.2 s initialisation, and 1.1 s just clears the 1 s load.
  void SetUp() override {
    ResetStatics();
    AdSettings s;
    s.init_delay_seconds = 0.2f;
    s.load_delay_seconds = 1.0f;
    service_ = std::make_unique<AdService>(s);
  }
  void TearDown() override { Time::SetTimeScale(1); }

  // Runs frames of 0.05 s for `seconds`, the service delivering after each like step 2 would.
  void Advance(float seconds) {
    // Adding 0.5 rounds to the nearest frame count, so float error in the division cannot lose a
    // frame: 0.25 s gives 5 frames, 0.8 s gives 16.
    for (int i = 0; i < static_cast<int>(seconds / 0.05f + 0.5f); ++i) {
      Engine::Get().RunFrames(1, 0.05f);
      service_->Service();
    }
  }

  // What the game's rewarded-ad wrapper does: a new ad per request, the next request on close.
  void Request() {
    ad_ = service_->CreateRewardedAd("unit-7");
    // The callbacks capture the fixture and not the ad; a shared_ptr to the ad held in its own
    // callback would keep it alive for good.
    ad_->OnLoaded = [this] { log_.push_back("loaded"); };
    ad_->OnFailedToLoad = [this](const std::string& why) { log_.push_back("failed:" + why); };
    ad_->OnOpened = [this] { log_.push_back("opened"); };
    ad_->OnClosed = [this] {
      log_.push_back("closed");
      Request();
    };
    ad_->Load(AdRequest{});
    ++requests_;
  }

  std::unique_ptr<AdService> service_;
  std::shared_ptr<RewardedAd> ad_;
  std::vector<std::string> log_;
  int requests_ = 0;
};

TEST_F(AdCycle, LoadsShowsClosesAndPreloadsTheNext) {
  bool initialised = false;
  service_->Initialize([&] {
    initialised = true;
    Request();
  });
  // No frame has run yet, so no time has passed and this delivery must bring nothing.
  service_->Service();
  EXPECT_FALSE(initialised) << "completion must wait for the initialisation delay";
  Advance(0.25f);
  ASSERT_TRUE(initialised);
  ASSERT_TRUE(ad_);
  EXPECT_EQ(ad_->State(), AdState::kLoading);
  EXPECT_FALSE(ad_->IsLoaded());
  Advance(0.8f);
  EXPECT_EQ(ad_->State(), AdState::kLoading) << "loaded before its delay";
  Advance(0.3f);
  ASSERT_TRUE(ad_->IsLoaded());
  EXPECT_EQ(log_, std::vector<std::string>{"loaded"});

  // Keeps the first ad alive and comparable after the close callback has put the next one in ad_.
  std::shared_ptr<RewardedAd> first = ad_;
  first->Show();
  const AdCard& card = service_->Card();
  EXPECT_TRUE(card.Visible());
  EXPECT_FALSE(card.TipText().empty());
  EXPECT_EQ(card.UnitId(), "unit-7");
  EXPECT_EQ(first->State(), AdState::kShowing);
  EXPECT_FALSE(first->IsLoaded());
  const std::string first_tip = card.TipText();
  first->Show();  // already on show
  EXPECT_EQ(card.ShowCount(), 1);
  Advance(0.05f);
  EXPECT_EQ(log_, (std::vector<std::string>{"loaded", "opened"}));

  Advance(30);  // the card stays until closed
  EXPECT_TRUE(card.Visible());
  service_->Card().Close();
  EXPECT_FALSE(card.Visible());
  EXPECT_EQ(first->State(), AdState::kClosed);
  EXPECT_EQ(requests_, 1) << "the closed notification arrives from Service(), not from Close()";
  Advance(0.05f);
  EXPECT_EQ(requests_, 2);
  ASSERT_NE(ad_, first);
  EXPECT_EQ(ad_->State(), AdState::kLoading);
  first->Show();  // an ad is shown once
  EXPECT_FALSE(card.Visible());

  Advance(1.1f);
  ASSERT_TRUE(ad_->IsLoaded());
  ad_->Show();
  EXPECT_TRUE(card.Visible());
  EXPECT_NE(card.TipText(), first_tip) << "tips take turns";
  EXPECT_EQ(card.ShowCount(), 2);
}

TEST_F(AdCycle, AFailedLoadIsNotRetriedAndCannotBeShown) {
  service_->SetFailLoads(true);
  service_->Initialize([&] { Request(); });
  Advance(1.5f);
  ASSERT_TRUE(ad_);
  EXPECT_EQ(ad_->State(), AdState::kFailed);
  EXPECT_EQ(log_, std::vector<std::string>{"failed:no fill"});
  ad_->Show();
  EXPECT_FALSE(service_->Card().Visible());
  ad_->Load();  // a failed ad stays failed
  service_->SetFailLoads(false);
  // Five seconds is well past the 1 s load delay, so a retry by the service or by the second
  // Load() would show up here.
  Advance(5);
  EXPECT_EQ(ad_->State(), AdState::kFailed);
  EXPECT_EQ(requests_, 1);

  Request();  // a fresh ad loads once failures are switched off
  Advance(1.1f);
  EXPECT_TRUE(ad_->IsLoaded());
  EXPECT_EQ(log_, (std::vector<std::string>{"failed:no fill", "loaded"}));
}

TEST_F(AdCycle, ALoadBeforeInitialisationWaitsForIt) {
  Request();
  Advance(3);
  EXPECT_EQ(ad_->State(), AdState::kLoading) << "nothing loads before Initialize";
  service_->Initialize(nullptr);
  Advance(0.25f);
  EXPECT_TRUE(service_->Initialized());
  // The 3 s spent before Initialize() do not count towards the load: its 1 s delay still has to
  // run from here.
  EXPECT_EQ(ad_->State(), AdState::kLoading);
  Advance(1.0f);
  EXPECT_TRUE(ad_->IsLoaded());
}

TEST_F(AdCycle, CompletionsAreNeverDeliveredInsideTheCall) {
  int done = 0;
  service_->Initialize([&] { ++done; });
  service_->Initialize([&] { ++done; });
  Advance(0.25f);
  EXPECT_EQ(done, 2);
  // Even with initialisation already done, the callback waits for the next Service() and does not
  // run inside Initialize().
  service_->Initialize([&] { ++done; });
  EXPECT_EQ(done, 2);
  service_->Service();
  EXPECT_EQ(done, 3);
}

TEST_F(AdCycle, ADroppedAdHearsNothing) {
  service_->Initialize(nullptr);
  Advance(0.25f);
  auto calls = std::make_shared<int>(0);
  {
    auto ad = service_->CreateRewardedAd("unit-7");
    ad->OnLoaded = [calls] { ++*calls; };
    ad->Load();
  }
  // The block's end released the only pointer the test had, and the wait outlasts the load delay,
  // so a late OnLoaded would have been counted.
  Advance(1.5f);
  EXPECT_EQ(*calls, 0);

  // Dropped while on show: the card still closes, with no one to tell.
  auto ad = service_->CreateRewardedAd("unit-7");
  ad->OnClosed = [calls] { ++*calls; };
  ad->Load();
  Advance(1.1f);
  ASSERT_TRUE(ad->IsLoaded());
  ad->Show();
  ad.reset();
  service_->Card().Close();
  Advance(0.1f);
  EXPECT_FALSE(service_->Card().Visible());
  EXPECT_EQ(*calls, 0);
}

TEST_F(AdCycle, DelaysRunOnTheChosenClock) {
  struct Case {
    bool game_time;
    bool loads_while_paused;
  };
  for (Case c : {Case{false, true}, Case{true, false}}) {
    // Starts each case with a fresh service and reset statics, since the case before leaves its
    // service initialised.
    SetUp();
    service_->Settings().use_game_time = c.game_time;
    service_->Initialize([&] { Request(); });
    Advance(0.25f);
    ASSERT_TRUE(ad_) << c.game_time;
    Time::SetTimeScale(0);
    // At scale 0 these 2 s add nothing to game time, yet exceed the 1 s load delay on the unscaled
    // clock.
    Advance(2);
    EXPECT_EQ(ad_->IsLoaded(), c.loads_while_paused) << "game time: " << c.game_time;
    Time::SetTimeScale(1);
    Advance(1.1f);
    EXPECT_TRUE(ad_->IsLoaded()) << "game time: " << c.game_time;
  }
}

TEST_F(AdCycle, AutoCloseAndOwnTips) {
  service_->Settings().auto_close_seconds = 2;
  service_->Settings().tips = {"one", "two"};
  service_->Initialize([&] { Request(); });
  std::vector<std::string> tips;
  for (int round = 0; round < 3; ++round) {
    // The first round needs 0.2 s + 1 s before its ad is loaded; later rounds need only the load,
    // as the request went out when the previous card closed.
    Advance(1.3f);
    ASSERT_TRUE(ad_->IsLoaded()) << round;
    ad_->Show();
    tips.push_back(service_->Card().TipText());
    Advance(1.5f);
    EXPECT_TRUE(service_->Card().Visible()) << round;
    // Brings the time on show to 2.1 s, just past the 2 s limit; the 1.5 s before it fell short.
    Advance(0.6f);
    EXPECT_FALSE(service_->Card().Visible()) << round;
  }
  EXPECT_EQ(tips, (std::vector<std::string>{"one", "two", "one"}));
  // One request from initialisation and one after each of the three closes.
  EXPECT_EQ(requests_, 4);
}

TEST_F(AdCycle, AnAdOutlivingItsServiceDoesNothing) {
  service_->Initialize(nullptr);
  Advance(0.25f);
  auto ad = service_->CreateRewardedAd("unit-7");
  service_.reset();
  // With the service gone neither call may change the ad: it stays in kCreated and does not even
  // reach kLoading.
  ad->Load();
  ad->Show();
  EXPECT_EQ(ad->State(), AdState::kCreated);
  EXPECT_FALSE(ad->IsLoaded());
}

TEST(SharedAdService, IsDrivenByTheFrameLoop) {
  ResetStatics();
  AdService& ads = AdService::Shared();
  std::shared_ptr<RewardedAd> ad;
  ads.Initialize([&] {
    ad = ads.CreateRewardedAd("unit-1");
    ad->Load();
  });
  // Nothing here calls Service(), so the 40 frames (2 s) must themselves deliver the
  // initialisation and then the load.
  Engine::Get().RunFrames(40, 0.05f);
  ASSERT_TRUE(ad);
  EXPECT_TRUE(ad->IsLoaded());
  ResetStatics();  // a fresh shared service afterwards
  EXPECT_FALSE(AdService::Shared().Initialized());
}

}  // namespace
}  // namespace zp::ads
