/*
 * Builds the overlay screens that outlive single scenes, and the audio player, below the node the
 * caller passes in. Each screen builder makes a switched-off canvas, puts the screen's component
 * on it, creates the widgets, stores them in the component's fields and only then switches the
 * canvas on. BuildScreens installs the theme and then runs the builders in turn. They share
 * nothing but the parent, and each canvas is given its own sort order. BuildAudioPlayer follows
 * the same off, fill, on pattern, and g_build_audio_clips decides whether it makes any sounds.
 */
#include "content/screens/screens.h"

#include "content/sounds/game_clips.h"
#include "engine/ui/builder.h"
#include "game/presentation/ui_count_down.h"
#include "game/presentation/ui_fade.h"
#include "game/presentation/ui_inputs.h"
#include "game/presentation/ui_loading.h"
#include "game/presentation/ui_popup.h"
#include "game/presentation/ui_theme.h"
#include "game/presentation/zp_action_sounds.h"
#include "game/presentation/zp_audio_player.h"
#include "game/presentation/zp_text_gradient.h"

namespace content {
namespace {

using zp::Vector2;
using zp::ui::EnsureRect;

// A screen's root: a canvas with its opacity group, inactive until the recipe has filled it.
zp::SceneObject* ScreenRoot(const std::string& name, zp::Node* parent, int order) {
  zp::SceneObject* o = zp::ui::MakeCanvas(name, parent, order);
  // Off before any component is added, so a screen's component does not start with empty widget
  // fields. A builder must therefore end with SetActive(true), or its screen stays hidden.
  o->SetActive(false);
  return o;
}

void BuildFade(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UIFade", parent, zp::ui::Canvas::kTopMost);
  auto* fade = root->AddComponent<UIFade>();
  // The tint's alpha of 0 makes the cover start out invisible, although its canvas is active from
  // the beginning.
  fade->Picture = zp::ui::MakeImage("Picture", root->GetNode(), "theme_cover", {0.5f, 0.5f}, {},
                                    {100, 100}, {1, 1, 1, 0});
  zp::ui::Stretch(fade->Picture->GetSceneObject());
  root->SetActive(true);
}

void BuildLoading(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UILoading", parent, kLoadingOrder);
  auto* loading = root->AddComponent<UILoading>();
  // Takes the theme's dim colour but its own alpha of 0.35, so the view behind stays visible while
  // loading.
  UITheme::MakeDim("Dim", root->GetNode(),
                   {UITheme::kDim.r, UITheme::kDim.g, UITheme::kDim.b, 0.35f});
  zp::ui::Image* back = zp::ui::MakeImage("Disc", root->GetNode(), "theme_round", {0.5f, 0.5f}, {},
                                          {236, 236}, {1, 1, 1, 0.22f});
  back->raycast_target = false;
  loading->Picture = zp::ui::MakeImage("Picture", root->GetNode(), "theme_spinner", {0.5f, 0.5f},
                                       {}, {200, 200}, UITheme::kYellow);
  loading->Picture->raycast_target = false;
  root->SetActive(true);
}

void BuildCountDown(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UICountDown", parent, kCountDownOrder);
  root->GetComponent<zp::ui::CanvasGroup>()->blocks_raycasts = false;  // play goes on under it
  auto* count = root->AddComponent<UICountDown>();
  // At the top, between the stage title and the leave button: clear of the own figure at the
  // middle of the view and of the name over it.
  count->TextNumber = UITheme::Display("TextNumber", root->GetNode(), "3", 260, {0.5f, 1},
                                       {0, -190}, {500, 340}, UITheme::kYellow);
  // Keeps the digits at the size given above instead of fitting them to the box.
  count->TextNumber->best_fit = false;
  // Relies on UITheme::Display having given the text both an outline and a shadow.
  count->TextNumber->outline->width = 11;
  count->TextNumber->shadow->offset = {0, -13};
  count->TextNumberTransform = EnsureRect(count->TextNumber->GetSceneObject());
  // Sunny at the top, orange at the bottom.
  auto* shade = count->TextNumber->GetSceneObject()->AddComponent<ZPTextGradient>();
  shade->From = {1.0f, 0.93f, 0.45f};
  shade->To = {1.0f, 0.62f, 0.16f};
  shade->BlendMode = ZPTextGradient::Blend::Override;
  root->SetActive(true);
}

void BuildInputs(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UIInputs", parent, kInputsOrder);
  root->GetComponent<zp::ui::CanvasGroup>()->blocks_raycasts =
      false;  // touches go to the input layer
  auto* inputs = root->AddComponent<UIInputs>();
  zp::SceneObject* controls = zp::ui::MakeRect("Controls", root->GetNode(), {0.5f, 0.5f}, {}, {});
  zp::ui::Stretch(controls);
  // A second group below the root's own, so the controls can be faded without touching the root's
  // group.
  inputs->Controls = controls->AddComponent<zp::ui::CanvasGroup>();
  // The discs all start at the top left corner at 100 by 100; nothing here sets their final place
  // or size.
  auto disc = [&](const char* name, const char* picture, zp::Color color) {
    zp::ui::Image* i =
        zp::ui::MakeImage(name, controls->GetNode(), picture, {0, 1}, {}, {100, 100}, color);
    i->raycast_target = false;
    return i;
  };
  inputs->JoystickBase = disc("JoystickBase", "theme_ring", zp::Color::White());
  inputs->JoystickKnob = disc("JoystickKnob", "theme_round", zp::Color::White());
  inputs->ButtonJump = disc("ButtonJump", "theme_touch_button", UITheme::kYellow);
  inputs->ButtonAttack = disc("ButtonAttack", "theme_touch_button", UITheme::kRed);
  for (auto [button, icon] : {std::pair{inputs->ButtonJump, "theme_icon_jump"},
                              std::pair{inputs->ButtonAttack, "theme_icon_punch"}}) {
    zp::ui::Image* i =
        zp::ui::MakeImage("Icon", button->GetNode(), icon, {0.5f, 0.5f}, {}, {100, 100});
    // With no size delta the icon is exactly the span between its anchors, so it follows the
    // button's size. On a 100 unit button that is 60 by 60, centred 4 units above the middle.
    EnsureRect(i->GetSceneObject())->StretchToParent(0, 0, 0, 0);
    EnsureRect(i->GetSceneObject())->SetSizeDelta({0, 0});
    EnsureRect(i->GetSceneObject())->SetAnchors({0.2f, 0.24f}, {0.8f, 0.84f});
    i->raycast_target = false;
  }
  root->SetActive(true);
}

void BuildPopup(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UIPopup", parent, kPopupOrder);
  auto* popup = root->AddComponent<UIPopup>();
  UITheme::MakeDim("Dim", root->GetNode());
  const Vector2 size{1180, 660};
  zp::SceneObject* panel =
      UITheme::MakePanel("Panel", root->GetNode(), {0.5f, 0.5f}, {0, -10}, size);
  zp::Node* p = panel->GetNode();
  popup->PopPanel = p;
  // A blue band across the top carries the title.
  zp::ui::Image* band = zp::ui::MakeImage("Band", p, "theme_panel", {0.5f, 1}, {0, -92},
                                          {size.x - 28, 156}, UITheme::kSkyDeep);
  band->type = zp::ui::Image::Type::kSliced;
  band->raycast_target = false;
  // 880 wide on the 1180 panel, which leaves 150 free on either side and keeps a long title off
  // the close button in the corner.
  popup->Title = UITheme::Display("Title", p, "", UITheme::kTitleSize, {0.5f, 1}, {0, -92},
                                  {size.x - 300, 120});
  popup->Content = UITheme::Body("Content", p, "", UITheme::kBodySize, {0.5f, 0.5f}, {0, 30},
                                 {size.x - 160, 250});
  // Measured from the panel's centre: the lower edge is at -330, so the buttons' bottom sits at
  // -294, 36 above it.
  const float row = -size.y / 2 + 36 + UITheme::kButtonHeight / 2;
  const Vector2 button{440, UITheme::kButtonHeight};
  popup->BtnCancel =
      UITheme::MakeButton("BtnCancel", p, "", {0.5f, 0.5f}, {-250, row}, button, UITheme::kRed);
  popup->BtnConfirm =
      UITheme::MakeButton("BtnConfirm", p, "", {0.5f, 0.5f}, {250, row}, button, UITheme::kGreen);
  // Cancel spans -470 to -30 and confirm 30 to 470, while this one spans -240 to 240 and overlaps
  // both, so it cannot share the row with them.
  popup->BtnOk =
      UITheme::MakeButton("BtnOk", p, "", {0.5f, 0.5f}, {0, row}, {480, button.y}, UITheme::kBlue);
  // Depends on UITheme::MakeButton naming its caption child "Text"; renaming it there breaks this
  // lookup.
  auto caption = [](zp::ui::Button* b) {
    return b->GetNode()->Find("Text")->GetSceneObject()->GetComponent<zp::ui::Text>();
  };
  popup->TextBtnCancel = caption(popup->BtnCancel);
  popup->TextBtnConfirm = caption(popup->BtnConfirm);
  popup->TextBtnOk = caption(popup->BtnOk);
  popup->BtnClose =
      UITheme::MakeRoundButton("BtnClose", p, "\u2715", {1, 1}, {-18, -18}, 116, UITheme::kRed);
  // A controller moves through it: A on confirm or OK first, B closes.
  root->GetComponent<zp::ui::Canvas>()->navigable = true;
  popup->BtnConfirm->is_default = popup->BtnOk->is_default = true;
  popup->BtnClose->is_back = popup->BtnCancel->is_back = true;
  root->SetActive(true);
}

}  // namespace

// Read only while BuildAudioPlayer runs, so a process that wants no sound must clear it before the
// persistent root is built.
bool g_build_audio_clips = true;

void BuildScreens(zp::Node* parent) {
  // Comes first because the builders below take their styles from the theme.
  UITheme::Install();
  BuildInputs(parent);
  // Also installs the MatchScreens callbacks through which the match logic reaches the HUD and the
  // result screens.
  BuildMatchScreens(parent);
  BuildCountDown(parent);
  BuildLoading(parent);
  BuildPopup(parent);
  BuildFade(parent);
}

void BuildAudioPlayer(zp::Node* parent) {
  zp::SceneObject* o = zp::SceneObject::Create("AudioPlayer", parent);
  o->SetActive(false);
  auto* player = o->AddComponent<ZPAudioPlayer>();
  // A process that never plays a sound (a bot) skips making the clips, and the match's sounds.
  if (g_build_audio_clips) player->AudioClips = GameClips();
  o->SetActive(true);
  // Added once the player is active and its clips are in place. Without clips the player component
  // still exists, just with nothing assigned to its list.
  if (g_build_audio_clips)
    zp::SceneObject::Create("ActionSounds", o->GetNode())->AddComponent<ZPActionSounds>();
}

}  // namespace content
