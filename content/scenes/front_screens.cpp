// The front end's screens below the persistent root: the lobby menu, the server picker, the
// settings panel, the review prompt and the ad card, in the shared theme.
#include "content/pictures/pictures.h"
#include "content/scenes/scenes.h"
#include "content/screens/screens.h"
#include "engine/ui/ad_card_view.h"
#include "engine/ui/builder.h"
#include "engine/ui/press_scale.h"
#include "game/frontend/ui_lobby.h"
#include "game/frontend/ui_review.h"
#include "game/frontend/ui_servers.h"
#include "game/frontend/ui_settings.h"
#include "game/frontend/zp_nick_name.h"
#include "game/presentation/ui_theme.h"

namespace content {
namespace {

using zp::Vector2;
using zp::ui::EnsureRect;

// Returns the canvas inactive. Each builder adds its screen component, fills in the component's
// fields and only then activates the root, so the component never becomes active with half of its
// pointers set.
zp::SceneObject* ScreenRoot(const std::string& name, zp::Node* parent, int order) {
  zp::SceneObject* o = zp::ui::MakeCanvas(name, parent, order);
  o->GetComponent<zp::ui::Canvas>()->navigable = true;  // a controller moves through the menus
  o->SetActive(false);
  return o;
}

// The button needs a child node called "Text" that carries a Text component, as the ones from
// UITheme::MakeButton do here. Neither step is checked, so don't pass a button added to a bare
// image.
zp::ui::Text* Caption(zp::ui::Button* b) {
  return b->GetNode()->Find("Text")->GetSceneObject()->GetComponent<zp::ui::Text>();
}

// The handlers in this file capture raw pointers to a screen or cell component, which lives under
// the same root as the button that calls it.
template <class F>
void OnClick(zp::ui::Button* b, F f) {
  b->OnClick().AddPersistentListener(f);
}

// Positions here are measured from an anchor to the control's centre, with y upward. They are
// written as margin plus half the size: 40 + 300 puts the left edge of a 600 wide card 40 from the
// screen's edge.
void BuildLobby(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UILobby", parent, kLobbyOrder);
  auto* ui = root->AddComponent<UILobby>();
  zp::Node* r = root->GetNode();

  // A tap on the preview figure in the middle of the screen makes it punch; drawn first, so every
  // control above catches its own presses.
  zp::ui::Image* tap =
      zp::ui::MakeImage("PreviewTap", r, "", {0.5f, 0.5f}, {0, 40}, {520, 620}, {1, 1, 1, 0});
  // The image is fully transparent but stays a raycast target, so it takes presses without being
  // seen.
  auto* tap_button = tap->GetSceneObject()->AddComponent<zp::ui::Button>();
  OnClick(tap_button, [ui] { ui->OnButtonPreviewModelAction(); });

  // The player card: nickname, network status and the region's flag.
  zp::SceneObject* card =
      UITheme::MakePanel("PlayerCard", r, {0, 1}, {40 + 300, -40 - 100}, {600, 200});
  zp::Node* c = card->GetNode();
  ui->TextNickName =
      UITheme::Display("TextNickName", c, "", 60, {0.5f, 1}, {0, -58}, {540, 84}, UITheme::kYellow);
  // The picture is a grey disc, so this colour is a tint: changing it recolours the light, and it
  // starts out grey.
  ui->ImageStatus = zp::ui::MakeImage("ImageStatus", c, "status_light", {0, 0}, {52, 56}, {40, 40},
                                      {0.5f, 0.5f, 0.5f, 1});
  // The light ends at x = 72 (52 plus half of 40) and this box starts at 92. Left alignment keeps
  // the text beside the light whatever its length.
  ui->TextStatus = UITheme::Display("TextStatus", c, "", 44, {0, 0}, {92 + 150, 56}, {300, 60});
  ui->TextStatus->alignment = zp::ui::TextAnchor::kMiddleLeft;
  // The 108 x 72 size keeps the 3 : 2 shape the flags are drawn in. "us" is just the picture it
  // starts with.
  ui->ImageFlag = zp::ui::MakeImage("ImageFlag", c, "us", {1, 0}, {-30 - 54, 56}, {108, 72},
                                    zp::Color::White());
  ui->ImageFlag->raycast_target = false;

  ui->ButtonSettings = UITheme::MakeButton("ButtonSettings", r, "", {1, 1}, {-40 - 200, -40 - 66},
                                           {400, UITheme::kButtonHeight}, UITheme::kBlue);
  ui->TextButtonSettings = Caption(ui->ButtonSettings);
  OnClick(ui->ButtonSettings, [ui] { ui->OnButtonSettings(); });

  ui->ButtonChangeServer =
      UITheme::MakeButton("ButtonChangeServer", r, "", {0, 0}, {40 + 250, 150 + 66},
                          {500, UITheme::kButtonHeight}, UITheme::kPurple);
  ui->TextButtonChangeServer = Caption(ui->ButtonChangeServer);
  OnClick(ui->ButtonChangeServer, [ui] { ui->OnButtonChangeServer(); });

  // Shared by the start and reconnect buttons. With their centre at 150 + 84 the lower edge is at
  // 150, above the terms strip, which ends at 122.
  const Vector2 big{520, 168};
  ui->ButtonStart = UITheme::MakeButton("ButtonStart", r, "", {1, 0}, {-40 - 260, 150 + 84}, big,
                                        UITheme::kGreen);
  ui->TextButtonStart = Caption(ui->ButtonStart);
  ui->ButtonStart->is_default = true;
  OnClick(ui->ButtonStart, [ui] { ui->OnButtonStartGame(); });
  // Takes exactly the same rectangle as ButtonStart and is a default button as well, so the two
  // would cover each other if both were shown.
  ui->ButtonReconnect = UITheme::MakeButton("ButtonReconnect", r, "", {1, 0}, {-40 - 260, 150 + 84},
                                            big, UITheme::kYellow);
  ui->TextButtonReconnect = Caption(ui->ButtonReconnect);
  ui->ButtonReconnect->is_default = true;
  OnClick(ui->ButtonReconnect, [ui] { ui->OnButtonReConnect(); });

  // The terms line: a pill along the bottom with the checkbox before the text and the two link
  // areas over its link phrases.
  zp::SceneObject* strip = UITheme::MakePanel("TermsStrip", r, {0.5f, 0}, {0, 40 + 40}, {1300, 84});
  ui->TextTerms =
      UITheme::Body("TextTerms", strip->GetNode(), "", 36, {0.5f, 0.5f}, {40, 0}, {1150, 70});
  // The line must not wrap, because the checkbox and the link areas are laid out against a single
  // row of text. A long translation has room to shrink from 36 down to 18 instead.
  ui->TextTerms->wrap = false;
  ui->TextTerms->min_size = 18;
  // The checkbox and the links are children of the text rather than of the strip, so their
  // positions count from the text's centre and they move along with it.
  zp::Node* t = ui->TextTerms->GetNode();
  ui->ButtonTermsCheckbox = zp::ui::MakeImage("ButtonTermsCheckbox", t, "checkbox", {0.5f, 0.5f},
                                              {-600, 0}, {64, 64}, zp::Color::White())
                                ->GetSceneObject()
                                ->AddComponent<zp::ui::Button>();
  // The tick is a separate image over the box, so it can be shown or hidden without touching the
  // button. It ignores raycasts so that a press on it reaches the checkbox.
  ui->ButtonTermsCheckboxForeground =
      zp::ui::MakeImage("Tick", ui->ButtonTermsCheckbox->GetNode(), "check", {0.5f, 0.5f}, {},
                        {56, 56}, UITheme::kGreen);
  ui->ButtonTermsCheckboxForeground->raycast_target = false;
  OnClick(ui->ButtonTermsCheckbox, [ui] { ui->OnButtonTerms(); });
  // The text is still empty, so where the link phrases fall isn't known yet. Both areas start at
  // the text's centre with a nominal size, and UILobby receives the objects.
  for (int i = 1; i <= 2; ++i) {
    zp::ui::Image* link = zp::ui::MakeImage("ImageHyperlink" + std::to_string(i), t, "",
                                            {0.5f, 0.5f}, {}, {100, 80}, {1, 1, 1, 0});
    auto* b = link->GetSceneObject()->AddComponent<zp::ui::Button>();
    // Link 1 opens the agreements and link 2 the privacy policy, so the numbers have to match the
    // order of the phrases.
    if (i == 1) {
      ui->ImageHyperlink1 = link->GetSceneObject();
      OnClick(b, [ui] { ui->OnButtonAgreements(); });
    } else {
      ui->ImageHyperlink2 = link->GetSceneObject();
      OnClick(b, [ui] { ui->OnButtonPrivacyPolicy(); });
    }
  }
  // Comes last, once every field and handler above is in place.
  root->SetActive(true);
}

// The close button in a panel's corner.
zp::ui::Button* CornerClose(zp::Node* panel) {
  // The centre is 18 in from the corner and the radius is 58, so the button overhangs the panel by
  // 40 on both sides.
  zp::ui::Button* b = UITheme::MakeRoundButton("ButtonClose", panel, "\u2715", {1, 1}, {-18, -18},
                                               116, UITheme::kRed);
  b->is_back = true;  // a controller's B
  return b;
}

// A blue band across a panel's top with its title.
zp::ui::Text* Band(zp::Node* p, float width) {
  // The band is 28 narrower than the panel, which leaves 14 on each side, and its top edge is 14
  // down as well (86 - 72). The title is made after it and so lies on top.
  zp::ui::Image* band = zp::ui::MakeImage("Band", p, "theme_panel", {0.5f, 1}, {0, -86},
                                          {width - 28, 144}, UITheme::kSkyDeep);
  band->type = zp::ui::Image::Type::kSliced;
  band->raycast_target = false;
  // Being 300 narrower than the panel leaves 150 free at each end, which clears the close button's
  // 76.
  return UITheme::Display("Title", p, "", UITheme::kTitleSize, {0.5f, 1}, {0, -86},
                          {width - 300, 112});
}

void BuildServers(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UIServers", parent, kPanelOrder);
  auto* ui = root->AddComponent<UIServers>();
  // Made before the panel, so it lies behind it. PopPanel below points at the panel alone, without
  // the dim.
  UITheme::MakeDim("Dim", root->GetNode());
  const Vector2 size{1400, 800};
  zp::SceneObject* panel =
      UITheme::MakePanel("Panel", root->GetNode(), {0.5f, 0.5f}, {0, -10}, size);
  zp::Node* p = panel->GetNode();
  ui->PopPanel = p;
  ui->TextTitle = Band(p, size.x);
  // Four cells in a two by two grid.
  for (int i = 0; i < 4; ++i) {
    // Fills the grid left to right, then top to bottom: cell 0 is at (-320, 120), cell 1 at (320,
    // 120), cell 2 at (-320, -100). A 600 x 190 cell leaves gaps of 40 and 30.
    const float x = (i % 2 == 0 ? -1 : 1) * 320.0f, y = (i < 2 ? 1 : -1) * 110.0f + 10;
    zp::ui::Button* cell_button = UITheme::MakeButton(
        "Cell" + std::to_string(i), p, "", {0.5f, 0.5f}, {x, y}, {600, 190}, UITheme::kSky);
    // The cell has its own name and ping texts, so the button's built-in caption is switched off.
    Caption(cell_button)->GetSceneObject()->SetActive(false);
    zp::Node* n = cell_button->GetNode();
    auto* cell = cell_button->GetSceneObject()->AddComponent<UIServersCell>();
    // The selection frame is a full yellow plate, not an outline. The smaller face made next
    // covers its middle and leaves a rim 14 wide, so the face has to come after it.
    cell->ImageChecked = zp::ui::MakeImage("ImageChecked", n, "theme_panel", {0.5f, 0.5f}, {0, 4},
                                           {616, 206}, UITheme::kYellow);
    cell->ImageChecked->type = zp::ui::Image::Type::kSliced;
    cell->ImageChecked->raycast_target = false;
    zp::ui::Image* face = zp::ui::MakeImage("Face", n, "theme_button", {0.5f, 0.5f}, {0, 4},
                                            {588, 178}, UITheme::kSky);
    face->type = zp::ui::Image::Type::kSliced;
    face->raycast_target = false;
    // Spans x = 40 to 172 from the cell's left edge, and the two texts start at 200.
    cell->ImageFlag = zp::ui::MakeImage("ImageFlag", n, "us", {0, 0.5f}, {40 + 66, 8}, {132, 88});
    cell->ImageFlag->raycast_target = false;
    cell->TextName = UITheme::Display("TextName", n, "", 52, {0, 0.5f}, {200 + 180, 34}, {360, 70});
    cell->TextName->alignment = zp::ui::TextAnchor::kMiddleLeft;
    cell->TextPing = UITheme::Body("TextPing", n, "", 38, {0, 0.5f}, {200 + 180, -30}, {360, 50},
                                   UITheme::kOutline);
    cell->TextPing->alignment = zp::ui::TextAnchor::kMiddleLeft;
    OnClick(cell_button, [cell] { cell->OnCellClicked(); });
    // The index in ServerCells equals the grid position worked out above.
    ui->ServerCells.push_back(cell);
  }
  // Puts the button's lower edge 36 above the panel's bottom, since y counts from the panel's
  // centre. The settings and review panels use the same formula.
  const float row = -size.y / 2 + 36 + UITheme::kButtonHeight / 2;
  ui->ButtonConfirm = UITheme::MakeButton("ButtonConfirm", p, "", {0.5f, 0.5f}, {0, row},
                                          {480, UITheme::kButtonHeight}, UITheme::kGreen);
  ui->TextButtonConfirm = Caption(ui->ButtonConfirm);
  ui->ButtonConfirm->is_default = true;
  OnClick(ui->ButtonConfirm, [ui] { ui->OnButtonConfirm(); });
  OnClick(CornerClose(p), [ui] { ui->OnButtonClose(); });
  root->SetActive(true);
}

// A two-way switch: "on" and "off" captions, each over a marker shown while it holds.
void Switch(zp::Node* p, const std::string& name, float y, zp::ui::Text** on_text,
            zp::ui::Text** off_text, zp::ui::Image** on_marker, zp::ui::Image** off_marker,
            std::function<void()> toggle) {
  // The whole track is one button, so a press on either half runs the same toggle rather than
  // choosing that side.
  zp::ui::Image* track = zp::ui::MakeImage(name, p, "theme_button", {0.5f, 0.5f}, {300, y},
                                           {520, 110}, {0.86f, 0.88f, 0.94f, 1});
  track->type = zp::ui::Image::Type::kSliced;
  auto* b = track->GetSceneObject()->AddComponent<zp::ui::Button>();
  track->GetSceneObject()->AddComponent<zp::ui::PressScale>();
  b->OnClick().AddPersistentListener(std::move(toggle));
  zp::Node* n = track->GetNode();
  *on_marker = zp::ui::MakeImage("MarkerOn", n, "theme_button", {0.5f, 0.5f}, {-128, 4}, {248, 94},
                                 UITheme::kGreen);
  *off_marker = zp::ui::MakeImage("MarkerOff", n, "theme_button", {0.5f, 0.5f}, {128, 4}, {248, 94},
                                  UITheme::kRed);
  // Each marker is 248 wide and centred at 128 to its side, leaving 8 between them and 8 to the
  // track's ends. Both stay visible here; the caller gets the pointers and decides which one
  // shows. They ignore raycasts so presses reach the track.
  for (zp::ui::Image* m : {*on_marker, *off_marker}) {
    m->type = zp::ui::Image::Type::kSliced;
    m->raycast_target = false;
  }
  *on_text = UITheme::Display("TextOn", n, "", 46, {0.5f, 0.5f}, {-128, 8}, {220, 70});
  *off_text = UITheme::Display("TextOff", n, "", 46, {0.5f, 0.5f}, {128, 8}, {220, 70});
}

void BuildSettings(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UISettings", parent, kPanelOrder);
  auto* ui = root->AddComponent<UISettings>();
  UITheme::MakeDim("Dim", root->GetNode());
  const Vector2 size{1440, 900};
  zp::SceneObject* panel =
      UITheme::MakePanel("Panel", root->GetNode(), {0.5f, 0.5f}, {0, -10}, size);
  zp::Node* p = panel->GetNode();
  ui->PopPanel = p;
  ui->Title = Band(p, size.x);
  // Every row title starts at x = -650 (-370 - 280), so the titles line up on the left. They end
  // at -90, well before the controls, which start at 40.
  auto row_title = [&](const std::string& name, float y) {
    zp::ui::Text* t = UITheme::Body(name, p, "", 48, {0.5f, 0.5f}, {-370, y}, {560, 80});
    t->alignment = zp::ui::TextAnchor::kMiddleLeft;
    t->wrap = false;
    return t;
  };
  ui->TitleName = row_title("TitleName", 235);
  ui->InputNickName =
      zp::ui::MakeInputField("InputNickName", p, "", {0.5f, 0.5f}, {300, 235}, {520, 100}, 48);
  // Applies the nickname's own length limit while typing.
  ui->InputNickName->character_limit = ZPNickName::MAX_LENGTH;
  ui->InputNickName->text_component->font = UITheme::BodyFont();
  // The edited string is dropped because OnFinishInputName takes no argument; the component holds
  // the input field itself.
  ui->InputNickName->OnEndEdit().AddPersistentListener(
      [ui](const std::string&) { ui->OnFinishInputName(); });
  ui->TitleMuteSound = row_title("TitleMuteSound", 110);
  Switch(p, "ButtonMute", 110, &ui->TextMuteOn, &ui->TextMuteOff, &ui->ImageMuteOn,
         &ui->ImageMuteOff, [ui] { ui->OnButtonMute(); });
  ui->TitleFancy = row_title("TitleFancy", -15);
  // Despite their general names, TextOn and TextOff are the captions of this switch; the sound
  // switch has TextMuteOn and TextMuteOff.
  Switch(p, "ButtonFancy", -15, &ui->TextOn, &ui->TextOff, &ui->ImageFancyOn, &ui->ImageFancyOff,
         [ui] { ui->OnButtonFancyGraphics(); });
  ui->TextLanguage = row_title("TextLanguage", -125);
  // Nine flags in a row under the language title.
  const std::vector<std::string>& langs = pictures::LanguageCodes();
  for (size_t i = 0; i < langs.size(); ++i) {
    // The 4 is the middle index of nine flags, giving x from -568 to 568 with gaps of 16, so a
    // different number of languages needs another value. The cast comes before the subtraction
    // because an unsigned i - 4 would wrap for the first four flags.
    const float x = (static_cast<float>(i) - 4) * 142;
    zp::ui::Image* flag =
        zp::ui::MakeImage("Flag_" + langs[i], p, langs[i], {0.5f, 0.5f}, {x, -210}, {126, 84});
    // No click handler is attached here: UISettings gets the buttons through Flags, in the order
    // of LanguageCodes, so an index there names a language.
    flag->GetSceneObject()->AddComponent<zp::ui::Button>();
    flag->GetSceneObject()->AddComponent<zp::ui::PressScale>();
    ui->Flags.push_back(flag->GetSceneObject()->GetComponent<zp::ui::Button>());
  }
  const float row = -size.y / 2 + 36 + UITheme::kButtonHeight / 2;
  zp::ui::Button* confirm = UITheme::MakeButton("ButtonConfirm", p, "", {0.5f, 0.5f}, {0, row},
                                                {480, UITheme::kButtonHeight}, UITheme::kGreen);
  ui->TextButtonConfirm = Caption(confirm);
  confirm->is_default = true;
  OnClick(confirm, [ui] { ui->OnButtonConfirm(); });
  OnClick(CornerClose(p), [ui] { ui->OnButtonClose(); });
  root->SetActive(true);
}

void BuildReview(zp::Node* parent) {
  zp::SceneObject* root = ScreenRoot("UIReview", parent, kReviewOrder);
  auto* ui = root->AddComponent<UIReview>();
  UITheme::MakeDim("Dim", root->GetNode());
  const Vector2 size{1180, 620};
  zp::SceneObject* panel =
      UITheme::MakePanel("Panel", root->GetNode(), {0.5f, 0.5f}, {0, -10}, size);
  zp::Node* p = panel->GetNode();
  ui->PopPanel = p;
  ui->Title = Band(p, size.x);
  ui->Content = UITheme::Body("Content", p, "", UITheme::kBodySize, {0.5f, 0.5f}, {0, 20},
                              {size.x - 160, 220});
  const float row = -size.y / 2 + 36 + UITheme::kButtonHeight / 2;
  // With centres at -250 and 250, two buttons of this width leave 60 between them.
  const Vector2 button{440, UITheme::kButtonHeight};
  zp::ui::Button* cancel =
      UITheme::MakeButton("BtnCancel", p, "", {0.5f, 0.5f}, {-250, row}, button, UITheme::kRed);
  zp::ui::Button* ok =
      UITheme::MakeButton("BtnConfirm", p, "", {0.5f, 0.5f}, {250, row}, button, UITheme::kGreen);
  ui->TextBtnCancel = Caption(cancel);
  ui->TextBtnConfirm = Caption(ok);
  ok->is_default = true;
  // The corner button is marked as back too. Both run OnButtonClose, so it makes no difference
  // which of them answers.
  cancel->is_back = true;
  OnClick(cancel, [ui] { ui->OnButtonClose(); });
  OnClick(ok, [ui] { ui->OnButtonReview(); });
  OnClick(CornerClose(p), [ui] { ui->OnButtonClose(); });
  root->SetActive(true);
}

// The ad card in the party look: the dim of the panels, a warm white panel with its shadow, the
// title in the display face, the tip in the body face, the round red close button.
void ThemeAdCard(zp::ui::AdCardView& view) {
  // Works on a card that already exists: it looks up the parts by node path and restyles them. A
  // path that isn't found gives null.
  zp::Node* card = view.Card()->GetNode();
  auto image = [&](const std::string& path) {
    zp::Node* n = card->Find(path);
    return n ? n->GetSceneObject()->GetComponent<zp::ui::Image>() : nullptr;
  };
  zp::ui::Image* veil = image("Veil");
  zp::ui::Image* panel = image("Panel");
  // Without the veil or the panel the card keeps its own look; nothing has been changed at this
  // point.
  if (!veil || !panel) return;
  // Takes the hue of the other panels' dim but sets its own opacity of 0.8.
  veil->SetColor({UITheme::kDim.r, UITheme::kDim.g, UITheme::kDim.b, 0.8f});
  panel->SetPicture("theme_panel");
  panel->SetColor(UITheme::kPanel);
  // The shadow needs the panel's actual size, to which the blur is added on all four sides.
  const zp::Vector2 size = zp::ui::EnsureRect(panel->GetSceneObject())->Size();
  // The shadow is the veil's child: drawn above it and below the panel, both centred.
  zp::ui::Image* shadow = zp::ui::MakeImage(
      "Shadow", veil->GetNode(), "theme_shadow", {0.5f, 0.5f}, {0, -UITheme::kShadowDrop},
      {size.x + 2 * UITheme::kShadowBlur, size.y + 2 * UITheme::kShadowBlur}, UITheme::kShadow);
  shadow->type = zp::ui::Image::Type::kSliced;
  shadow->raycast_target = false;
  // The glow is optional, unlike the two images above.
  if (zp::ui::Image* glow = image("Panel/Glow")) glow->SetColor({1, 0.82f, 0.25f, 0.22f});
  auto theme_text = [](zp::ui::Text* t, UITextRole role, zp::Color color) {
    // The role is kept on the label in a UIThemeText, and the matching font is set right away as
    // well.
    t->GetSceneObject()->AddComponent<UIThemeText>()->role = role;
    t->font = role == UITextRole::kDisplay ? UITheme::DisplayFont() : UITheme::BodyFont();
    t->SetColor(color);
  };
  zp::ui::Text* title = view.TitleLabel();
  theme_text(title, UITextRole::kDisplay, UITheme::kYellow);
  title->outline = zp::ui::TextOutline{UITheme::kOutline, 4};
  title->shadow = zp::ui::TextShadow{
      {UITheme::kOutline.r, UITheme::kOutline.g, UITheme::kOutline.b, 0.45f}, {0, -4}};
  theme_text(view.TipLabel(), UITextRole::kBody, UITheme::kInk);
  zp::ui::Button* close = view.CloseButton();
  if (auto* face = close->GetSceneObject()->GetComponent<zp::ui::Image>()) {
    face->SetPicture("theme_round");
    // The round face is drawn whole; slicing is for pictures whose corners must keep their size
    // while the middle stretches.
    face->type = zp::ui::Image::Type::kSimple;
    face->SetColor(UITheme::kRed);
  }
  close->pressed_color = {0.78f, 0.78f, 0.80f, 1};
  close->GetSceneObject()->AddComponent<zp::ui::PressScale>()->pressed_scale = {0.92f, 0.92f};
}

}  // namespace

// The four screens are complete when this returns. The ad card only gets its styling hook here, as
// ThemeAdCard needs the card's objects to exist before it can run.
void BuildFrontScreens(zp::Node* parent) {
  BuildLobby(parent);
  BuildServers(parent);
  BuildSettings(parent);
  BuildReview(parent);
  zp::ui::MakeAdCardView(parent)->on_built = ThemeAdCard;
}

}  // namespace content
