/*
 * Decides when to offer the store review and opens the store page. The launch counter and the
 * reviewed flag are read from the prefs on first use and then kept in memory, and the setters
 * write both places. The decision reads these two values plus a mark that lasts only for the
 * current run.
 */
#include "game/services/zp_review.h"

#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/platform/browser.h"
#include "engine/platform/device.h"
#include "engine/platform/prefs.h"

namespace {
// Both strings are keys in the player's stored prefs; under a changed key the old value would no
// longer be found.
const char* const kLaunchedTimes = "launched_times";
const char* const kHasReviewed = "has_reviewed";
}  // namespace

bool ZPReview::_has_shown_this_launch = false;
int ZPReview::_min_launch_times_to_review = 3;
std::optional<bool> ZPReview::_user_has_reviewed;
std::optional<int> ZPReview::_user_launched_times;
const std::string ZPReview::IOS_REVIEW_PAGE =
    "itms-apps://itunes.apple.com/app/id0000000000?action=write-review";

ZP_ON_STATICS_RESET(ZPReview) {
  ZPReview::_has_shown_this_launch = false;
  ZPReview::_min_launch_times_to_review = 3;
  ZPReview::_user_has_reviewed.reset();
  ZPReview::_user_launched_times.reset();
}

std::string ZPReview::AndroidStorePage(const std::string& package) {
  return "market://details?id=" + package;
}

bool ZPReview::NeedShowReviewPage() {
  if (UserLaunchedTimes() < _min_launch_times_to_review) return false;
  if (HasReviewed()) return false;
  if (_has_shown_this_launch) return false;
  // The draw comes last, and a failed one leaves the mark unset, so a later call in the same run
  // draws again.
  if (zp::Random::Value() > 0.2f) return false;
  _has_shown_this_launch = true;
  return true;
}

bool ZPReview::HasReviewed() {
  if (!_user_has_reviewed) _user_has_reviewed = zp::Prefs::GetInt(kHasReviewed, 0) != 0;
  return *_user_has_reviewed;
}

void ZPReview::SetHasReviewed(bool value) {
  // An unread cache equals neither true nor false, so the first set is written even if the store
  // already holds that value.
  if (_user_has_reviewed == value) return;
  _user_has_reviewed = value;
  zp::Prefs::SetInt(kHasReviewed, value ? 1 : 0);
  zp::Prefs::Flush();
}

int ZPReview::UserLaunchedTimes() {
  if (!_user_launched_times) _user_launched_times = zp::Prefs::GetInt(kLaunchedTimes, 0);
  return *_user_launched_times;
}

void ZPReview::SetUserLaunchedTimes(int value) {
  if (_user_launched_times == value) return;
  _user_launched_times = value;
  zp::Prefs::SetInt(kLaunchedTimes, value);
  zp::Prefs::Flush();
}

std::string ZPReview::GotoReviewPage() {
  SetHasReviewed(true);
  std::string page;
  if (zp::Device::IsIPhone())
    page = IOS_REVIEW_PAGE;
  else if (zp::Device::IsAndroid())
    page = AndroidStorePage(zp::Device::AppIdentifier());
  if (!page.empty()) zp::Browser::OpenURL(page);
  return page;
}
