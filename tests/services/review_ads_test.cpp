// The review prompt's rules and the rewarded ad's cycle on the local ad service.
#include <gtest/gtest.h>

#include "engine/ads/ad_service.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/platform/browser.h"
#include "engine/platform/device.h"
#include "engine/platform/pref_store.h"
#include "engine/platform/prefs.h"
#include "game/services/zp_advertisement.h"
#include "game/services/zp_review.h"

namespace {

// Runs against a real preference file in a temporary folder. Browser opening is replaced by a
// recorder, so no page is really opened and the tests can inspect the requested addresses.
class ReviewAdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::Engine::Get().Reset();
    zp::ResetStatics();
    // The process id and the test name keep the folders of tests running at the same time apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("zp_review_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    zp::Prefs::Open(dir_);
    zp::Browser::SetOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // The opener captures this fixture, so it has to be removed before the fixture is destroyed.
    zp::Browser::SetOpener(nullptr);
    zp::Device::ClearOverrides();
    zp::Engine::Get().Reset();
    zp::ResetStatics();
    zp::Prefs::Close();
    std::filesystem::remove_all(dir_);
  }
  std::optional<int> Stored(const std::string& key) {
    // Reads the file through a second store, so the result shows what was flushed and not what is
    // pending.
    return zp::PrefStore::OpenFile(dir_ / zp::Prefs::kFileName)->GetInt(key);
  }
  // Steps the engine at 60 frames per second without waiting in real time: 2 seconds are 120
  // frames and 0.1 seconds are 6.
  void Seconds(float s) { zp::Engine::Get().RunFrames(static_cast<int>(s * 60), 1.0f / 60); }
  std::filesystem::path dir_;
  std::vector<std::string> opened_;
};

TEST_F(ReviewAdsTest, ThePromptIsOfferedFromTheThirdLaunchOnceARunUntilReviewed) {
  struct Case {
    int launches;
    bool reviewed;
    bool shown_this_run;
    bool draws;  // whether the random draw decides
  };
  // Below three launches, after a review, or once shown in this run, the answer is no without a
  // draw. In the two remaining cases the draw decides.
  const Case cases[] = {
      {0, false, false, false}, {2, false, false, false}, {3, false, false, true},
      {5, false, false, true},  {5, true, false, false},  {5, false, true, false},
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    zp::Random::InitState(seed);
    // The first two values of the seed are noted beforehand: the first predicts the decision, and
    // the second shows whether exactly one value was used up.
    const float draw = zp::Random::Value();
    const float after = zp::Random::Value();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " launches " << c.launches);
      ZPReview::_user_launched_times = c.launches;
      ZPReview::_user_has_reviewed = c.reviewed;
      ZPReview::_has_shown_this_launch = c.shown_this_run;
      zp::Random::InitState(seed);
      // The prompt appears for a draw of up to 0.2, roughly one time in five.
      const bool want = c.draws && draw <= 0.2f;
      EXPECT_EQ(ZPReview::NeedShowReviewPage(), want);
      // A case the draw does not decide leaves the generator untouched.
      EXPECT_EQ(zp::Random::Value(), c.draws ? after : draw);
      if (want) {
        EXPECT_FALSE(ZPReview::NeedShowReviewPage());  // once per run
      }
    }
  }
}

TEST_F(ReviewAdsTest, CounterAndReviewFlagReachTheFileWhenTheyChange) {
  EXPECT_EQ(ZPReview::UserLaunchedTimes(), 0);
  ZPReview::SetUserLaunchedTimes(1);
  EXPECT_EQ(Stored("launched_times"), 1);
  struct Case {
    zp::DevicePlatform platform;
    bool opens;
  };
  for (Case c :
       {Case{zp::DevicePlatform::kLinuxDesktop, false}, Case{zp::DevicePlatform::kAndroid, true},
        Case{zp::DevicePlatform::kIPhone, true}}) {
    SCOPED_TRACE(zp::Device::PlatformName(c.platform));
    zp::Device::OverridePlatform(c.platform);
    opened_.clear();
    // Both the flag in memory and the stored one go back to unset; otherwise the previous
    // platform's review would leave nothing to write in this round.
    ZPReview::_user_has_reviewed = false;
    zp::Prefs::SetInt("has_reviewed", 0);
    zp::Prefs::Flush();
    const std::string page = ZPReview::GotoReviewPage();
    EXPECT_EQ(Stored("has_reviewed"), 1);
    EXPECT_TRUE(ZPReview::HasReviewed());
    // On the Linux desktop no page is opened, yet the review still counts as done and is stored.
    EXPECT_EQ(opened_.size(), c.opens ? 1u : 0u);
    if (c.opens) {
      EXPECT_EQ(opened_[0], page);
    }
    if (c.platform == zp::DevicePlatform::kAndroid) {
      EXPECT_EQ(page, ZPReview::AndroidStorePage(zp::Device::AppIdentifier()));
    }
  }
  // Nothing to write when the value is the same.
  zp::Prefs::SetInt("launched_times", 7);  // pending, not flushed
  // The count in memory is still 1, because the 7 went to the store behind it, so this call counts
  // as no change.
  ZPReview::SetUserLaunchedTimes(1);
  EXPECT_EQ(Stored("launched_times"), 1);
}

TEST_F(ReviewAdsTest, AFailedAdLoadIsRetriedAtTheNextChance) {
  zp::ads::AdService& ads = zp::ads::AdService::Shared();
  EXPECT_FALSE(ZPAdvertisement::ShowRewardedAdvertisement());  // nothing before initialisation
  // Set before Initialize, because that call requests the first ad and the request has to fail.
  ads.SetFailLoads(true);
  ZPAdvertisement::Initialize();
  Seconds(2);
  ASSERT_TRUE(ZPAdvertisement::_rewarded_ad);
  EXPECT_EQ(ZPAdvertisement::_rewarded_ad->State(), zp::ads::AdState::kFailed);
  ads.SetFailLoads(false);
  // The next chance finds the failed ad: it cannot show, and a fresh one is asked for.
  EXPECT_FALSE(ZPAdvertisement::ShowRewardedAdvertisement());
  EXPECT_EQ(ZPAdvertisement::_rewarded_ad->State(), zp::ads::AdState::kLoading);
  Seconds(2);
  EXPECT_TRUE(ZPAdvertisement::ShowRewardedAdvertisement());
  EXPECT_TRUE(ads.Card().Visible());
  // Closing it brings the next one; the closed one is freed.
  std::weak_ptr<zp::ads::RewardedAd> shown = ZPAdvertisement::_rewarded_ad;
  ads.Card().Close();
  Seconds(0.1f);
  EXPECT_TRUE(shown.expired());
  ASSERT_TRUE(ZPAdvertisement::_rewarded_ad);
  // The replacement ad was requested on closing and needs these frames to finish loading.
  Seconds(2);
  EXPECT_TRUE(ZPAdvertisement::_rewarded_ad->IsLoaded());
}

}  // namespace
