#pragma once
// The look of every screen in one place: the palette, the fonts (a bold rounded display face with
// a dark outline for titles, numbers and buttons, a clear sans for body text, CJK in the face of
// its own language), corner radii, shadows and button sizes, and the builders that put themed
// pieces together. Screens are laid out on a 1920 x 1080 reference canvas matched half by width,
// half by height, so a layout that fits 16:9 also fits 19.5:9 phones (978 units high) and 4:3
// tablets (1663 units wide).
#include <string>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace zp::ui {
class Button;
}

/// The role a themed label plays; its font follows the language of the texts. Numbers are the
/// display face rasterised large (the countdown's digits fill a fifth of the screen).
enum class UITextRole { kDisplay, kBody, kNumber };

/// Marks a label as themed: UITheme::Refresh gives it the font of its role in the current
/// language.
class UIThemeText : public zp::Component {
 public:
  UITextRole role = UITextRole::kBody;
};

struct UITheme {
  // Palette (bright, saturated; text on panels in a dark ink, never pure black).
  static constexpr zp::Color kSky{0.494f, 0.784f, 1.0f};        // #7EC8FF
  static constexpr zp::Color kSkyDeep{0.239f, 0.545f, 1.0f};    // #3D8BFF
  static constexpr zp::Color kRed{1.0f, 0.302f, 0.302f};        // #FF4D4D
  static constexpr zp::Color kYellow{1.0f, 0.824f, 0.247f};     // #FFD23F
  static constexpr zp::Color kBlue{0.239f, 0.545f, 1.0f};       // #3D8BFF
  static constexpr zp::Color kPink{1.0f, 0.435f, 0.710f};       // #FF6FB5
  static constexpr zp::Color kGreen{0.239f, 0.863f, 0.518f};    // #3DDC84
  static constexpr zp::Color kPurple{0.608f, 0.361f, 1.0f};     // #9B5CFF
  static constexpr zp::Color kPanel{1.0f, 0.973f, 0.925f};      // #FFF8EC, warm white
  static constexpr zp::Color kInk{0.169f, 0.176f, 0.259f};      // #2B2D42, body text
  static constexpr zp::Color kOutline{0.118f, 0.129f, 0.251f};  // #1E2140, display rims
  static constexpr zp::Color kShadow{0.08f, 0.12f, 0.32f, 0.35f};
  static constexpr zp::Color kDim{0.06f, 0.09f, 0.22f, 0.55f};  // behind modal panels
  static constexpr zp::Color kFocus = kYellow;                  // the controller's focus ring

  // Sizes in canvas units.
  static constexpr float kButtonHeight = 132;  // >= 10% of the screen's height on every aspect
  static constexpr float kButtonRadius = 36;
  static constexpr float kButtonLip = 12;  // the darker bottom edge
  static constexpr float kPanelRadius = 44;
  static constexpr float kShadowBlur = 18;
  static constexpr float kShadowDrop = 14;  // a panel's shadow sits this far below it
  static constexpr float kTitleSize = 84;
  static constexpr float kBodySize = 44;
  static constexpr float kButtonTextSize = 56;
  static constexpr float kOutlineWidth = 5;
  static constexpr float kFocusGap = 12;  // between a control and its focus ring
  // Panels pop in from this scale with a short overshoot, over kPopTime seconds.
  static constexpr float kPopFrom = 0.9f;
  static constexpr float kPopTime = 0.28f;

  /// Registers the pictures ("theme_button", "theme_panel", "theme_shadow", "theme_spinner",
  /// "theme_cover", "theme_round", "theme_touch_button", "theme_disc", "theme_white",
  /// "theme_focus"), the fonts and the controller's focus ring; safe to call again.
  static void Install();
  /// The display font's name for the current language.
  static std::string DisplayFont();
  /// The body font's name for the current language.
  static std::string BodyFont();
  /// The font of a role for a language code ("us", "cn", "jp", "kr", ...).
  static std::string FontFor(UITextRole role, const std::string& language);
  /// Gives every themed label below `root` the font of its role in the current language.
  static void Refresh(zp::SceneObject* root);

  /// The scale of a popping panel `t` seconds after it started (kPopFrom at 0, a little above 1
  /// midway, exactly 1 from kPopTime on).
  static float PopScale(float t);

  // Builders (anchor, position and size in canvas units, as engine/ui/builder.h).
  /// A title, number or caption in the display face with a dark outline and drop shadow (from
  /// size 150 on, the large rasterisation of the face).
  static zp::ui::Text* Display(const std::string& name, zp::Node* parent, const std::string& text,
                               float size, zp::Vector2 anchor, zp::Vector2 position,
                               zp::Vector2 box, zp::Color color = zp::Color::White());
  /// Body text in the sans face, ink coloured.
  static zp::ui::Text* Body(const std::string& name, zp::Node* parent, const std::string& text,
                            float size, zp::Vector2 anchor, zp::Vector2 position, zp::Vector2 box,
                            zp::Color color = kInk);
  /// A chunky rounded button of `color` with a darker lip, a display caption child "Text", that
  /// squashes and darkens while pressed.
  static zp::ui::Button* MakeButton(const std::string& name, zp::Node* parent,
                                    const std::string& caption, zp::Vector2 anchor,
                                    zp::Vector2 position, zp::Vector2 size, zp::Color color);
  /// A round icon button (the corner close button) with a display glyph.
  static zp::ui::Button* MakeRoundButton(const std::string& name, zp::Node* parent,
                                         const std::string& glyph, zp::Vector2 anchor,
                                         zp::Vector2 position, float diameter, zp::Color color);
  /// A rounded panel: an empty rectangle (what pops) whose first children are its soft shadow
  /// "Shadow" and its face "Face"; content added to it later draws above both.
  static zp::SceneObject* MakePanel(const std::string& name, zp::Node* parent, zp::Vector2 anchor,
                                    zp::Vector2 position, zp::Vector2 size,
                                    zp::Color color = kPanel);
  /// A full-screen image of one colour that catches presses (the dim behind a modal panel).
  static zp::ui::Image* MakeDim(const std::string& name, zp::Node* parent, zp::Color color = kDim);
};
