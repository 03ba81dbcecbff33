// The screens of a running match below the persistent root, in the theme: the in-game HUD (stage
// title, waiting-room line, progress bar, finish ticker, leave button) and the three result
// screens; and the seam through which the match logic reaches them.
#include "game/match/match_screens.h"
#include "content/screens/screens.h"
#include "engine/ui/builder.h"
#include "engine/ui/rect_transform.h"
#include "game/presentation/ui_game_hud.h"
#include "game/presentation/ui_inputs.h"
#include "game/presentation/ui_summary.h"
#include "game/presentation/ui_theme.h"

namespace content {
namespace {

using zp::Vector2;

zp::SceneObject* Root(const std::string& name, zp::Node* parent, int order) {
  zp::SceneObject* o = zp::ui::MakeCanvas(name, parent, order);
  o->SetActive(false);
  return o;
}

void BuildHud(zp::Node* parent) {
  zp::SceneObject* root = Root("UIGameHUD", parent, kHudOrder);
  root->GetComponent<zp::ui::CanvasGroup>()->blocks_raycasts = false;
  auto* hud = root->AddComponent<UIGameHUD>();
  zp::Node* r = root->GetNode();
  hud->TextStage = UITheme::Display("TextStage", r, "", 64, {0, 1}, {230, -60}, {420, 90});

  // The waiting-room line on a soft band under the top edge.
  zp::SceneObject* info =
      zp::ui::MakeRect("TextInformationObject", r, {0.5f, 1}, {0, -300}, {1000, 170});
  zp::ui::Image* band = zp::ui::MakeImage("Band", info->GetNode(), "theme_panel", {0.5f, 0.5f}, {},
                                          {1000, 170}, {0.08f, 0.10f, 0.25f, 0.55f});
  band->type = zp::ui::Image::Type::kSliced;
  band->raycast_target = false;
  hud->TextInformation =
      UITheme::Display("TextInformation", info->GetNode(), "", 50, {0.5f, 0.5f}, {}, {960, 150});
  hud->TextInformation->rich_text = true;
  hud->TextInformationObject = info;
  info->SetActive(false);

  // The progress bar: players ranked so far out of the qualifying places, under the ticker's line.
  zp::SceneObject* progress = zp::ui::MakeRect("Progress", r, {0.5f, 1}, {0, -160}, {720, 74});
  zp::Node* p = progress->GetNode();
  zp::ui::Image* back = zp::ui::MakeImage("Back", p, "theme_panel", {0.5f, 0.5f}, {}, {720, 74},
                                          {0.08f, 0.10f, 0.25f, 0.6f});
  back->type = zp::ui::Image::Type::kSliced;
  back->raycast_target = false;
  hud->ImageProgress = zp::ui::MakeImage("ImageProgress", p, "theme_white", {0.5f, 0.5f}, {},
                                         {700, 54}, UITheme::kGreen);
  hud->ImageProgress->type = zp::ui::Image::Type::kFilled;
  hud->ImageProgress->raycast_target = false;
  hud->ImageProgress->SetFillAmount(0);
  hud->TextProgress =
      UITheme::Display("TextProgress", p, "0 / 12", 46, {0.5f, 0.5f}, {}, {600, 70});
  hud->Progress = progress;
  progress->SetActive(false);

  // The ticker hangs from its top edge and spans the middle of the screen's width: shown (y -20)
  // it is a line between the stage title and the leave button, above the progress bar; at rest
  // (y 100 from the top edge) it is out of sight.
  hud->TextScrollable = UITheme::Display("TextScrollable", r, "", 52, {0.5f, 1}, {0, 100}, {0, 80});
  hud->TextScrollable->rich_text = true;
  hud->TextScrollableTransform = zp::ui::EnsureRect(hud->TextScrollable->GetSceneObject());
  hud->TextScrollableTransform->SetAnchors({0.27f, 1}, {0.73f, 1});
  hud->TextScrollableTransform->SetPivot({0.5f, 1});
  hud->TextScrollableTransform->SetAnchoredPosition({0, 100});

  zp::ui::Button* exit =
      UITheme::MakeRoundButton("BtnExit", r, "\u2715", {1, 1}, {-80, -80}, 110, UITheme::kRed);
  exit->OnClick().AddPersistentListener([hud] { hud->OnButtonExit(); });
  root->SetActive(true);
}

// A result screen: a dimmed world, a panel with the title band, the rank in big digits and the
// countdown line, and confetti for the good news.
template <class Screen>
Screen* BuildSummary(const std::string& name, zp::Node* parent, zp::Color band_color,
                     bool confetti) {
  zp::SceneObject* root = Root(name, parent, kSummaryOrder);
  auto* s = root->AddComponent<Screen>();
  zp::Node* r = root->GetNode();
  UITheme::MakeDim("Dim", r, {UITheme::kDim.r, UITheme::kDim.g, UITheme::kDim.b, 0.35f});
  if (confetti) {
    const zp::Color colors[] = {UITheme::kYellow, UITheme::kPink,   UITheme::kGreen,
                                UITheme::kBlue,   UITheme::kPurple, UITheme::kRed};
    for (int i = 0; i < 28; ++i) {
      const float x = -900.0f + 1800.0f * static_cast<float>((i * 37) % 28) / 27.0f;
      const float y = -520.0f + 1040.0f * static_cast<float>((i * 11) % 28) / 27.0f;
      zp::ui::Image* bit =
          zp::ui::MakeImage("Confetti", r, "theme_white", {0.5f, 0.5f}, {x, y},
                            {i % 2 ? 22.0f : 34.0f, i % 2 ? 40.0f : 18.0f}, colors[i % 6]);
      bit->raycast_target = false;
      s->Particles.push_back(bit->GetSceneObject());
    }
  }
  const Vector2 size{1100, 720};
  zp::SceneObject* panel = UITheme::MakePanel("Panel", r, {0.5f, 0.5f}, {0, -10}, size);
  zp::Node* p = panel->GetNode();
  s->PopPanel = p;
  zp::ui::Image* band = zp::ui::MakeImage("Band", p, "theme_panel", {0.5f, 1}, {0, -92},
                                          {size.x - 28, 156}, band_color);
  band->type = zp::ui::Image::Type::kSliced;
  band->raycast_target = false;
  s->Title = UITheme::Display("Title", p, "", UITheme::kTitleSize, {0.5f, 1}, {0, -92},
                              {size.x - 120, 120});
  s->SubTitle = UITheme::Body("SubTitle", p, "", 52, {0.5f, 1}, {0, -230}, {size.x - 120, 80});
  // The rank's digits in the middle of the room between the subtitle and the countdown line.
  s->Rank =
      UITheme::Display("Rank", p, "", 220, {0.5f, 0.5f}, {0, -95}, {600, 260}, UITheme::kYellow);
  s->Rank->best_fit = false;
  s->CountingDown =
      UITheme::Body("CountingDown", p, "", 44, {0.5f, 0}, {0, 70}, {size.x - 120, 70});
  root->SetActive(true);
  return s;
}

void HideForResult() {
  if (UIInputs* in = UIInputs::Instance.Get()) in->SetActive(false);
  if (UIGameHUD* hud = UIGameHUD::Instance.Get()) hud->SetActive(false);
}

}  // namespace

void InstallMatchScreens() {
  MatchScreens::UpdateWaitingRoomInformation = [](int32_t count, int32_t capacity, float s) {
    if (UIGameHUD* hud = UIGameHUD::Instance.Get())
      hud->UpdateWaitingRoomInformation(count, capacity, s);
  };
  MatchScreens::HideTextInformation = [] {
    if (UIGameHUD* hud = UIGameHUD::Instance.Get()) hud->HideTextInformation();
  };
  MatchScreens::IsGameHudActive = [] {
    UIGameHUD* hud = UIGameHUD::Instance.Get();
    return hud && hud->Active();
  };
  MatchScreens::ShowPlayerFinishGame = [](PlayerBase* p) {
    if (UIGameHUD* hud = UIGameHUD::Instance.Get()) hud->ShowPlayerFinishGame(p);
  };
  MatchScreens::ShowFinishStageOne = [](int32_t rank, bool qualified) {
    HideForResult();
    if (qualified) {
      if (UIFinishStageSucceed* s = UIFinishStageSucceed::Instance.Get()) s->Show(rank);
    } else if (UIFinishStageFailed* s = UIFinishStageFailed::Instance.Get()) {
      s->Show(rank);
    }
  };
  MatchScreens::ShowFinishStageTwo = [](int32_t rank) {
    HideForResult();
    if (UIWin* s = UIWin::Instance.Get()) s->Show(rank);
  };
}

void BuildMatchScreens(zp::Node* parent) {
  BuildHud(parent);
  // The jingles: the finish for a qualifier, a fanfare for the winner, a sad one otherwise.
  BuildSummary<UIFinishStageFailed>("UIFinishStageFailed", parent, UITheme::kRed, false)
      ->ShowSound = "Lose";
  BuildSummary<UIFinishStageSucceed>("UIFinishStageSucceed", parent, UITheme::kGreen, true);
  UIWin* win = BuildSummary<UIWin>("UIWin", parent, UITheme::kPurple, true);
  win->ShowSound = "Win";
  win->RankedSound = "Lose";
  InstallMatchScreens();
}

}  // namespace content
