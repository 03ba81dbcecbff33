#pragma once
// The store-review prompt's bookkeeping: a stored launch counter and a stored flag that records a
// visit to the review page decide whether the lobby offers the prompt (from the third launch on,
// until the player has gone to the page, with probability 0.2 per lobby entry and at most once a
// run). Both values are flushed to the store when they change, since the review page may take
// the player out of the game right after.
#include <optional>
#include <string>

struct ZPReview {
  static bool _has_shown_this_launch;
  static int _min_launch_times_to_review;
  static std::optional<bool> _user_has_reviewed;
  static std::optional<int> _user_launched_times;

  /// The iOS store's write-a-review page (a build-time setting).
  static const std::string IOS_REVIEW_PAGE;
  /// The Android store's details page of a package identifier.
  static std::string AndroidStorePage(const std::string& package);

  /// Whether to offer the prompt now; a true answer marks it offered for this run.
  static bool NeedShowReviewPage();
  static bool HasReviewed();
  static void SetHasReviewed(bool value);
  static int UserLaunchedTimes();
  static void SetUserLaunchedTimes(int value);
  /// Marks the page visited, then opens the store page of the platform (none on the desktop).
  /// Returns the address handed to the browser, or "" when there is no store page.
  static std::string GotoReviewPage();
};
