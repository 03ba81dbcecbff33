#pragma once
// The ad card: what the desktop ad service shows in place of an advertisement, a full-screen card
// with a game tip and a close button. The screen toolkit draws it from this model while Visible()
// and calls Close() when its button is pressed.
#include <string>

namespace zp::ads {

class AdService;

class AdCard {
 public:
  /// True while an ad is being shown.
  bool Visible() const { return visible_; }
  /// The tip the card shows.
  const std::string& TipText() const { return tip_; }
  /// The heading the card shows.
  const std::string& TitleText() const { return title_; }
  /// The unit id of the ad on show ("" when hidden).
  const std::string& UnitId() const { return unit_id_; }
  /// Cards shown since the service was made.
  int ShowCount() const { return shows_; }
  /// Hides the card; the ad's closed notification follows from the next Service(). Nothing when
  /// hidden.
  void Close();

 private:
  friend class AdService;
  explicit AdCard(AdService* service) : service_(service) {}
  AdService* service_;
  bool visible_ = false;
  std::string tip_;
  std::string title_ = "GAME TIP";
  std::string unit_id_;
  int shows_ = 0;
};

}  // namespace zp::ads
