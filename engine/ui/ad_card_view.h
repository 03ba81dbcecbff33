#pragma once
// Draws the ad service's card (engine/ads): while the card is up, a full-screen screen above the
// others (below the fade cover) shows the tip and a close button that closes the card.
#include <functional>

#include "engine/ads/ad_service.h"
#include "engine/core/object.h"

namespace zp::ui {

class Button;
class Text;

class AdCardView : public Component {
 public:
  /// Sort order of the card's canvas: above the screens, below the fade cover.
  static constexpr int kSortOrder = 20000;
  /// Follows `service`, or the shared ad service when null.
  explicit AdCardView(ads::AdService* service = nullptr) : service_(service) {}
  /// Runs once the card's objects are built (a game's theme restyles them: "Veil", "Panel",
  /// "Panel/Glow", the title, the tip and the close button with its "Cross").
  std::function<void(AdCardView&)> on_built;
  /// Builds the card's objects below this component's object (hidden until the card is up).
  void OnCreate() override;
  /// Shows or hides the card to follow the model, and copies its tip.
  void OnFrame() override;
  /// The card's root object (shown exactly while the card is up).
  SceneObject* Card() const { return card_.Get(); }
  Button* CloseButton() const { return close_; }
  Text* TipLabel() const { return tip_; }
  Text* TitleLabel() const { return title_; }

 private:
  ads::AdService& Service() const { return service_ ? *service_ : ads::AdService::Shared(); }
  ads::AdService* service_;
  Ref<SceneObject> card_;
  Button* close_ = nullptr;
  Text* tip_ = nullptr;
  Text* title_ = nullptr;
};

/// Makes an object below `parent` carrying an AdCardView of the service (the shared one if null).
AdCardView* MakeAdCardView(Node* parent, ads::AdService* service = nullptr);

}  // namespace zp::ui
