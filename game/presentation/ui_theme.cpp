/*
 * Builds the shared look of the screens: it paints pictures and registers fonts under names, then
 * assembles labels, buttons, panels and dims that refer to those names. The builders pass only
 * strings such as theme_button, so Install must have registered them by the time they are looked
 * up. Labels made by Display and Body carry a UIThemeText with their role, which lets Refresh walk
 * a tree later and replace the fonts after a language change. FontFor turns role and language into
 * a font name, using the same suffixes as the registration.
 */
#include "game/presentation/ui_theme.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/prefs.h"
#include "engine/ui/builder.h"
#include "engine/ui/font.h"
#include "engine/ui/navigation.h"
#include "engine/ui/pictures.h"
#include "engine/ui/press_scale.h"
#include "engine/ui/shapes.h"
#include "game/services/l10n_manager.h"

namespace {

// The language of the texts; the default before the preference store opens (a scene built in a
// tool or a test).
std::string Language() {
  return zp::Prefs::IsOpen() ? L10nManager::GetLanguage() : L10nManager::SupportedLanguages[0];
}

constexpr const char* kComfortaaBold = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kCjkBlack = "/usr/share/fonts/opentype/noto/NotoSansCJK-Black.ttc";
constexpr const char* kCjkBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr const char* kCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The CJK family of a language: each draws its own shapes of the shared characters.
std::string CjkFamily(const std::string& language) {
  if (language == "cn") return "Noto Sans CJK SC";
  if (language == "kr") return "Noto Sans CJK KR";
  // Other codes, us included, end up with the Japanese family, so their fonts can still draw CJK
  // characters.
  return "Noto Sans CJK JP";
}

std::string CjkSuffix(const std::string& language) {
  // Codes without their own CJK face get no suffix: kr leads to display_kr, but us or an unknown
  // code leads to plain display, a name that RegisterFonts also fills.
  return language == "cn" || language == "jp" || language == "kr" ? "_" + language : "";
}

void RegisterFonts() {
  for (const std::string lang : {"us", "cn", "jp", "kr"}) {
    const std::string family = CjkFamily(lang), suffix = CjkSuffix(lang);
    // The rounded face for Latin and Cyrillic, DejaVu Sans Bold for what it lacks, then a heavy
    // CJK weight (Black where installed, Bold otherwise).
    zp::ui::Fonts::Register("display" + suffix, {{kComfortaaBold, ""},
                                                 {kDejaVuBold, ""},
                                                 {kCjkBlack, family},
                                                 {kCjkBold, family},
                                                 {kCjkRegular, family}});
    zp::ui::Fonts::Register("number" + suffix,
                            {{kComfortaaBold, ""}, {kDejaVuBold, ""}, {kCjkBlack, family}}, 200);
    zp::ui::Fonts::Register("body" + suffix, {{kDejaVu, ""}, {kCjkRegular, family}}, 48);
  }
}

zp::Color Mix(zp::Color a, zp::Color b, float t) {
  return zp::Color::Lerp(a, b, t);
}

void RegisterPictures() {
  using zp::ui::Pictures;
  zp::ui::Picture white;
  // Plain white, so the tint given to the image alone decides the colour, as in MakeDim.
  white.texture = zp::ui::gen::Paint(4, 4, [](float, float) { return zp::Color::White(); });
  Pictures::Register("theme_white", white);
  zp::ui::RoundedStyle button;
  button.size = 128;
  button.radius = 40;
  button.lip = 14;
  button.lip_level = 0.6f;
  button.gloss = 0.14f;
  Pictures::Register("theme_button", zp::ui::RoundedPicture(button));

  zp::ui::RoundedStyle panel;
  panel.size = 128;
  panel.radius = UITheme::kPanelRadius;
  panel.rim = 5;
  panel.rim_level = 0.86f;
  panel.gloss = 0.04f;
  Pictures::Register("theme_panel", zp::ui::RoundedPicture(panel));
  Pictures::Register("theme_shadow", zp::ui::RoundedShadowPicture(160, UITheme::kPanelRadius + 4,
                                                                  UITheme::kShadowBlur));

  zp::ui::RoundedStyle round;
  round.size = 128;
  // A radius of half the size turns the rounded square into a circle.
  round.radius = 64;
  round.lip = 10;
  round.lip_level = 0.6f;
  zp::ui::Picture round_pic = zp::ui::RoundedPicture(round);
  std::fill(std::begin(round_pic.border), std::end(round_pic.border), 0.0f);  // drawn whole
  Pictures::Register("theme_round", round_pic);
  // The touch buttons: the round button with a dark rim of its own colour, so a yellow jump
  // button still stands out on a yellow floor.
  zp::ui::RoundedStyle touch = round;
  touch.rim = 9;
  touch.rim_level = 0.32f;
  zp::ui::Picture touch_pic = zp::ui::RoundedPicture(touch);
  // This picture is generated anew, so it does not inherit the cleared borders of theme_round and
  // needs them cleared as well.
  std::fill(std::begin(touch_pic.border), std::end(touch_pic.border), 0.0f);
  Pictures::Register("theme_touch_button", touch_pic);
  zp::ui::RoundedStyle disc;
  disc.size = 128;
  disc.radius = 64;
  disc.gloss = 0;
  zp::ui::Picture disc_pic = zp::ui::RoundedPicture(disc);
  std::fill(std::begin(disc_pic.border), std::end(disc_pic.border), 0.0f);
  Pictures::Register("theme_disc", disc_pic);

  Pictures::Register("theme_spinner", zp::ui::SpinnerPicture(256, 0.12f, 0.78f));

  // The touch controls: a ring for the joystick, a knob, and white icons with a dark rim that
  // read on a bright floor (jump: two chevrons up; punch: a burst).
  auto icon = [](auto&& inside) {
    zp::ui::Picture p;
    p.texture = zp::ui::gen::Paint(128, 128, [&](float u, float v) {
      const float x = u * 2 - 1, y = 1 - v * 2;  // -1..1, y up
      const float d = inside(x, y);              // signed distance, negative inside
      // The outer 0.09 of a shape becomes its dark rim: a distance of -0.2 is white, -0.05 is
      // outline, and from 0 upwards the pixel is transparent.
      if (d < -0.09f) return zp::Color::White();
      if (d < 0) return UITheme::kOutline;
      return zp::Color::Clear();
    });
    return p;
  };
  auto chevron = [](float x, float y, float cy) {
    // A thick "^" with its point at (0, cy + 0.22).
    const float ax = std::fabs(x), t = 0.27f;
    // Using the absolute x mirrors one slanted arm into two. The value is zero on the stroke's
    // centre line, which drops 0.9 for each unit sideways: with cy = 0.2 it passes through y =
    // 0.42 at x = 0, and the stroke reaches 0.27 above and below it.
    const float along = (y - cy) + ax * 0.9f - 0.22f;
    // The maximum of two distances is the overlap of two shapes, here the slanted band and the
    // strip up to 0.62 from the middle, which cuts the arms off vertically.
    return std::max(std::fabs(along) - t, ax - 0.62f);
  };
  Pictures::Register("theme_icon_jump", icon([&](float x, float y) {
                       // The minimum joins two shapes. The chevrons sit 0.62 apart and each is
                       // 0.54 thick, so a gap of 0.08 stays between them.
                       return std::min(chevron(x, y, 0.2f), chevron(x, y, -0.42f));
                     }));
  Pictures::Register("theme_icon_punch", icon([](float x, float y) {
                       const float a = std::atan2(y, x), r = std::sqrt(x * x + y * y);
                       // The cosine peaks eight times in a full turn, so the edge swings between
                       // 0.46 and 0.78 from the centre and forms eight spikes.
                       const float spikes = 0.62f + 0.16f * std::cos(8 * a);
                       return r - spikes;
                     }));
  zp::ui::Picture ring;
  ring.texture = zp::ui::gen::Paint(128, 128, [](float u, float v) {
    const float x = u * 2 - 1, y = v * 2 - 1, r = std::sqrt(x * x + y * y);
    // The tests run from the outside in, so each needs only its inner limit: a white band down to
    // 0.86, a dark rim down to 0.80, then a faint dark fill.
    if (r > 0.98f) return zp::Color::Clear();
    if (r > 0.86f) return zp::Color{1, 1, 1, 0.9f};
    if (r > 0.80f)
      return zp::Color{UITheme::kOutline.r, UITheme::kOutline.g, UITheme::kOutline.b, 0.6f};
    return zp::Color{UITheme::kOutline.r, UITheme::kOutline.g, UITheme::kOutline.b, 0.22f};
  });
  Pictures::Register("theme_ring", ring);

  // The controller's focus ring: a thick white band between two dark rims (tinted kFocus), its
  // corners as round as a button's plus the gap around it.
  zp::ui::Picture focus;
  focus.texture = zp::ui::gen::Paint(128, 128, [](float u, float v) {
    // A half-size of 62 in a 128-pixel picture leaves 2 pixels free at each edge.
    const float d = zp::ui::RoundedBoxDistance(u * 128 - 64, v * 128 - 64, 62, 62, 50);
    if (d > 0 || d < -16) return zp::Color::Clear();
    // The distance is negative inside the box: 0 to -3 is the outer rim, -3 to -13 the white band
    // and -13 to -16 the inner rim. Anything deeper is transparent, so the focused control stays
    // visible.
    if (d > -3 || d < -13) return UITheme::kOutline;
    return zp::Color::White();
  });
  // A rounded corner ends 2 + 50 = 52 pixels from the edge, so borders of 56 contain it completely
  // and slicing stretches only straight parts.
  std::fill(std::begin(focus.border), std::end(focus.border), 56.0f);
  Pictures::Register("theme_focus", focus);

  // The fade cover: the sky's blues with soft light dots in staggered rows, like wrapping paper;
  // painted at 16:9 so the dots stay round on a landscape screen.
  zp::ui::Picture cover;
  constexpr int kW = 512, kH = 288, kCell = 36;
  cover.texture = zp::ui::gen::Paint(kW, kH, [](float u, float v) {
    const zp::Color c = Mix(UITheme::kSkyDeep, UITheme::kSky, v);
    const float x = u * kW, y = v * kH;
    const int row = static_cast<int>(y / kCell);
    // Odd rows move by half a cell: dot centres lie at x = 18, 54 and so on in even rows, and at
    // 0, 36 and so on in odd ones.
    const float shift = (row % 2) * 0.5f * kCell;
    const float cx = std::fmod(x + shift, static_cast<float>(kCell)) - kCell * 0.5f;
    const float cy = std::fmod(y, static_cast<float>(kCell)) - kCell * 0.5f;
    // Full strength up to 6 pixels from the centre and nothing from 7 on; the one pixel between
    // them gives the soft edge.
    const float dot = std::clamp(7.0f - std::sqrt(cx * cx + cy * cy), 0.0f, 1.0f);
    return Mix(c, zp::Color{1, 1, 1, 1}, 0.14f * dot);
  });
  Pictures::Register("theme_cover", cover);
}

}  // namespace

void UITheme::Install() {
  // One name stands for its whole set here and in the next test, so a font or picture added to a
  // set is registered only if that name is still missing. The ring style is set again on each
  // call.
  if (!zp::ui::Fonts::Find("display")) RegisterFonts();
  if (!zp::ui::Pictures::Has("theme_button")) RegisterPictures();
  zp::ui::Navigation::SetRingStyle({"theme_focus", kFocus, kFocusGap});
}

std::string UITheme::FontFor(UITextRole role, const std::string& language) {
  const char* base = role == UITextRole::kDisplay  ? "display"
                     : role == UITextRole::kNumber ? "number"
                                                   : "body";
  return base + CjkSuffix(language);
}

std::string UITheme::DisplayFont() {
  return FontFor(UITextRole::kDisplay, Language());
}

std::string UITheme::BodyFont() {
  return FontFor(UITextRole::kBody, Language());
}

void UITheme::Refresh(zp::SceneObject* root) {
  if (!root) return;
  const std::string language = Language();
  root->Visit(true, [&](zp::SceneObject* o) {
    // The marker and the Text must sit on the same object; labels without a marker keep the font
    // they have.
    if (auto* themed = o->GetComponent<UIThemeText>())
      if (auto* t = o->GetComponent<zp::ui::Text>()) t->font = FontFor(themed->role, language);
    return true;
  });
}

float UITheme::PopScale(float t) {
  if (t >= kPopTime) return 1;
  // A negative t counts as 0. At t = 0, x is -1 and e is 1 - 3.2 + 2.2 = 0, giving kPopFrom. At
  // half time, x is -0.5 and e is 1 - 0.4 + 0.55 = 1.15, so the scale is 0.9 + 0.1 * 1.15 = 1.015,
  // the overshoot.
  const float x = std::max(0.0f, t) / kPopTime - 1;  // -1 .. 0
  constexpr float c1 = 2.2f, c3 = c1 + 1;            // ease out with an overshoot
  const float e = 1 + c3 * x * x * x + c1 * x * x;
  return kPopFrom + (1 - kPopFrom) * e;
}

zp::ui::Text* UITheme::Display(const std::string& name, zp::Node* parent, const std::string& text,
                               float size, zp::Vector2 anchor, zp::Vector2 position,
                               zp::Vector2 box, zp::Color color) {
  zp::ui::Text* t = zp::ui::MakeText(name, parent, text, size, anchor, position, box, color);
  const UITextRole role = size >= 150 ? UITextRole::kNumber : UITextRole::kDisplay;
  t->GetSceneObject()->AddComponent<UIThemeText>()->role = role;
  t->font = FontFor(role, Language());
  t->best_fit = true;
  t->wrap = false;  // one line, shrunk to fit: a title or caption never breaks inside a word
  t->max_size = size;
  // A title of size 84 may shrink to 37.8. The fixed minimums here and below take over for small
  // labels, whose text, outline and shadow would otherwise become too thin to read.
  t->min_size = std::max(16.0f, size * 0.45f);
  t->outline = zp::ui::TextOutline{kOutline, std::max(2.0f, size * 0.06f)};
  t->shadow = zp::ui::TextShadow{zp::Color{kOutline.r, kOutline.g, kOutline.b, 0.45f},
                                 {0, -std::max(3.0f, size * 0.07f)}};
  return t;
}

zp::ui::Text* UITheme::Body(const std::string& name, zp::Node* parent, const std::string& text,
                            float size, zp::Vector2 anchor, zp::Vector2 position, zp::Vector2 box,
                            zp::Color color) {
  zp::ui::Text* t = zp::ui::MakeText(name, parent, text, size, anchor, position, box, color);
  t->GetSceneObject()->AddComponent<UIThemeText>()->role = UITextRole::kBody;
  t->font = BodyFont();
  t->best_fit = true;
  t->max_size = size;
  // Body text of size 44 may shrink to 24.2; below a size of about 25 the floor of 14 applies.
  // Unlike Display, this builder leaves the wrap setting alone, as body text may run over several
  // lines.
  t->min_size = std::max(14.0f, size * 0.55f);
  t->line_spacing = 1.1f;
  return t;
}

zp::ui::Button* UITheme::MakeButton(const std::string& name, zp::Node* parent,
                                    const std::string& caption, zp::Vector2 anchor,
                                    zp::Vector2 position, zp::Vector2 size, zp::Color color) {
  zp::ui::Image* bg =
      zp::ui::MakeImage(name, parent, "theme_button", anchor, position, size, color);
  // Slicing keeps the corners and the lip in shape whatever size the button has.
  bg->type = zp::ui::Image::Type::kSliced;
  zp::SceneObject* o = bg->GetSceneObject();
  auto* b = o->AddComponent<zp::ui::Button>();
  b->pressed_color = {0.78f, 0.78f, 0.80f, 1};  // darker while held
  o->AddComponent<zp::ui::PressScale>();
  // The caption sits on the face, above the lip.
  zp::ui::Text* t = Display("Text", bg->GetNode(), caption,
                            std::min(kButtonTextSize, size.y * 0.42f), {0.5f, 0.5f}, {}, size);
  // Replaces the rectangle passed to Display. The inset on the lip's side is 12 + 6 = 18 against 6
  // on the opposite side, which centres the caption on the face and not on the whole button.
  zp::ui::EnsureRect(t->GetSceneObject())->StretchToParent(28, kButtonLip + 6, 28, 6);
  return b;
}

zp::ui::Button* UITheme::MakeRoundButton(const std::string& name, zp::Node* parent,
                                         const std::string& glyph, zp::Vector2 anchor,
                                         zp::Vector2 position, float diameter, zp::Color color) {
  zp::ui::Image* bg =
      zp::ui::MakeImage(name, parent, "theme_round", anchor, position, {diameter, diameter}, color);
  zp::SceneObject* o = bg->GetSceneObject();
  auto* b = o->AddComponent<zp::ui::Button>();
  b->pressed_color = {0.78f, 0.78f, 0.80f, 1};
  o->AddComponent<zp::ui::PressScale>()->pressed_scale = {0.92f, 0.92f};
  zp::ui::Text* t = Display("Text", bg->GetNode(), glyph, diameter * 0.5f, {0.5f, 0.5f},
                            {0, diameter * 0.04f}, {diameter, diameter});
  // Switches off the shrinking that Display set up, so the glyph keeps its size of half the
  // diameter.
  t->best_fit = false;
  return b;
}

zp::SceneObject* UITheme::MakePanel(const std::string& name, zp::Node* parent, zp::Vector2 anchor,
                                    zp::Vector2 position, zp::Vector2 size, zp::Color color) {
  zp::SceneObject* panel = zp::ui::MakeRect(name, parent, anchor, position, size);
  // The blur needs room on both sides: a panel 600 wide gets a shadow of 636.
  const float grow = 2 * kShadowBlur;
  zp::ui::Image* shadow =
      zp::ui::MakeImage("Shadow", panel->GetNode(), "theme_shadow", {0.5f, 0.5f}, {0, -kShadowDrop},
                        {size.x + grow, size.y + grow}, kShadow);
  shadow->type = zp::ui::Image::Type::kSliced;
  // The shadow reaches past the panel, and presses on that margin should not land on it.
  shadow->raycast_target = false;
  zp::ui::Image* face =
      zp::ui::MakeImage("Face", panel->GetNode(), "theme_panel", {0.5f, 0.5f}, {}, size, color);
  face->type = zp::ui::Image::Type::kSliced;
  return panel;
}

zp::ui::Image* UITheme::MakeDim(const std::string& name, zp::Node* parent, zp::Color color) {
  zp::ui::Image* dim =
      zp::ui::MakeImage(name, parent, "theme_white", {0.5f, 0.5f}, {}, {100, 100}, color);
  // The size of 100 x 100 above is only a starting value; stretching fits the dim to its parent,
  // so the parent has to fill the screen for the dim to do so.
  zp::ui::Stretch(dim->GetSceneObject());
  return dim;
}
