/*
 * Builds a full-screen card once, hidden, and then keeps it in step with the ad service's card
 * model. State flows one way: the close button hides nothing itself but closes the model's card,
 * and OnFrame hides the objects once the model is no longer visible.
 */
#include "engine/ui/ad_card_view.h"

#include "engine/ui/builder.h"
#include "engine/ui/canvas.h"

namespace zp::ui {

void AdCardView::OnCreate() {
  SceneObject* card = MakeCanvas("AdCard", GetNode(), kSortOrder);
  card_ = card->Handle();
  card->GetComponent<Canvas>()->navigable = true;
  // A dark veil over everything, which also keeps presses from reaching the screens below.
  Image* veil = MakeImage("Veil", card->GetNode(), "white", {0.5f, 0.5f}, {}, {100, 100},
                          Color{0.02f, 0.03f, 0.08f, 0.92f});
  Stretch(veil->GetSceneObject());
  Image* panel = MakeImage("Panel", card->GetNode(), "panel", {0.5f, 0.5f}, {0, 0}, {1280, 640},
                           Color{0.16f, 0.42f, 0.86f, 1});
  panel->type = Image::Type::kSliced;
  Node* p = panel->GetNode();
  MakeImage("Glow", p, "glow", {0.5f, 0.5f}, {0, 60}, {520, 520}, Color{1, 1, 1, 0.18f});
  title_ = MakeText("Title", p, "GAME TIP", 64, {0.5f, 1}, {0, -90}, {1100, 90},
                    Color{1, 0.92f, 0.35f, 1});
  tip_ = MakeText("Tip", p, "", 48, {0.5f, 0.5f}, {0, -30}, {1100, 300}, Color::White());
  tip_->best_fit = true;
  tip_->max_size = 52;
  tip_->min_size = 24;
  close_ = MakeButton("Close", p, "", {1, 1}, {-20, -20}, {110, 110}, Color{0.9f, 0.25f, 0.3f, 1});
  // With the pivot in its own top right corner, the button sits 20 units inside the panel's corner
  // whatever its size.
  EnsureRect(close_->GetSceneObject())->SetPivot({1, 1});
  close_->is_default = true;  // the card's only control: a controller's A or B closes it
  close_->is_back = true;
  MakeImage("Cross", close_->GetNode(), "close", {0.5f, 0.5f}, {}, {64, 64}, Color::White())
      ->raycast_target = false;
  // Copied to a local so the listener does not capture this view; a null service is resolved to
  // the shared one at each click.
  ads::AdService* service = service_;
  close_->OnClick().AddPersistentListener(
      [service] { (service ? *service : ads::AdService::Shared()).Card().Close(); });
  card->SetActive(false);
  if (on_built) on_built(*this);
}

void AdCardView::OnFrame() {
  SceneObject* card = card_.Get();
  // Also guards the bare label pointers below, which belong to objects under the card.
  if (!card) return;
  const ads::AdCard& model = Service().Card();
  if (model.Visible() != card->ActiveSelf()) card->SetActive(model.Visible());
  // Compared first so the text is set only when it changes, not every frame.
  if (model.Visible() && tip_ && tip_->GetText() != model.TipText()) tip_->SetText(model.TipText());
  if (model.Visible() && title_ && title_->GetText() != model.TitleText())
    title_->SetText(model.TitleText());
}

AdCardView* MakeAdCardView(Node* parent, ads::AdService* service) {
  SceneObject* o = SceneObject::Create("AdCardView", parent);
  return o->AddComponent<AdCardView>(service);
}

}  // namespace zp::ui
