#pragma once
// A text label: UTF-8 text with colour markup (markup.h), laid out in its rectangle with the
// shared glyph atlas (DejaVu Sans, Noto Sans CJK for what it lacks) or a named font (font.h),
// aligned, wrapped at word boundaries (and between any two CJK characters), and optionally shrunk
// to fit down to a minimum size; an outline and a drop shadow can be drawn under the glyphs.
// Sizes are in canvas units.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/graphic.h"

namespace zp::ui {

enum class TextAnchor {
  kUpperLeft,
  kUpperCenter,
  kUpperRight,
  kMiddleLeft,
  kMiddleCenter,
  kMiddleRight,
  kLowerLeft,
  kLowerCenter,
  kLowerRight,
};

/// One laid-out code point: where its pen starts and its quad (local frame, y up).
struct LaidGlyph {
  char32_t code_point;
  int line;
  float pen_x, advance;  // canvas units
  float x0, y0, x1, y1;  // quad; x1 <= x0 when nothing is drawn (space, missing)
  float u0, v0, u1, v1;
  Color color;     // markup colour, or the label's own
  bool own_color;  // true when no markup colour applies
};

struct TextLine {
  int first, end;         // glyph range [first, end)
  float width, baseline;  // canvas units; baseline y in the local frame
};

struct TextLayout {
  float font_size = 0;            // the size used (after best fit)
  float line_height = 0;          // canvas units
  float ascent = 0, descent = 0;  // canvas units
  std::vector<LaidGlyph> glyphs;
  std::vector<TextLine> lines;
  int missing = 0;  // code points no font has
  /// Width of the widest line (canvas units).
  float Width() const;
  /// Height from the first line's ascent to the last line's descent (canvas units).
  float Height() const;
};

/// A colour gradient laid over a label's glyphs (the screens' title effect): from `from` at the
/// left (or top) of the text to `to` at its right (or bottom), blended with the glyphs' colours.
struct TextGradient {
  enum class Direction { kHorizontal = 0, kVertical = 1 };
  enum class Blend { kOverride = 0, kAdd = 1, kMultiply = 2 };
  Color from = Color::White(), to = Color::White();
  Direction direction = Direction::kVertical;
  /// Moves the gradient along its direction, in shares of the text's size (-1..1).
  float offset = 0;
  Blend blend = Blend::kMultiply;
  /// The gradient's colour at share t (0 the start, 1 the end) blended with colour c.
  Color Apply(Color c, float t) const;
};

/// A dark rim drawn around every glyph, under it (the display face's outline).
struct TextOutline {
  Color color{0, 0, 0, 1};
  /// Width of the rim in canvas units.
  float width = 3;
};

/// A copy of the glyphs drawn under them, moved by an offset (a drop shadow).
struct TextShadow {
  Color color{0, 0, 0, 0.5f};
  /// Offset in canvas units, y up (a shadow below and to the right is (+x, -y)).
  Vector2 offset{0, -4};
};

class Text : public Graphic {
 public:
  Text() = default;
  /// A label with UTF-8 text.
  explicit Text(std::string text) : text_(std::move(text)) {}

  /// The text as set, markup included (UTF-8).
  const std::string& GetText() const { return text_; }
  /// Replaces the text (UTF-8, markup allowed when rich_text).
  void SetText(const std::string& utf8) { text_ = utf8; }

  float font_size = 36;
  TextAnchor alignment = TextAnchor::kMiddleCenter;
  /// Wraps lines at the rectangle's width; otherwise lines run past it.
  bool wrap = true;
  /// Shrinks the size until the text fits the rectangle, from max_size down to min_size.
  bool best_fit = false;
  float min_size = 10, max_size = 40;
  /// Line distance as a multiple of the font's own.
  float line_spacing = 1;
  /// Reads colour markup; off, the text shows exactly as given (input fields).
  bool rich_text = true;
  /// A gradient over the glyphs, when set.
  std::optional<TextGradient> gradient;
  /// The name of a registered font (font.h); empty or unknown: the shared glyph atlas.
  std::string font;
  /// A rim around the glyphs, when set.
  std::optional<TextOutline> outline;
  /// A drop shadow under the glyphs (and under the outline), when set.
  std::optional<TextShadow> shadow;

  /// The layout for the current text, rectangle and settings (cached).
  const TextLayout& Layout();
  /// The text as shown, markup removed, as code points.
  std::u32string VisibleText();
  /// Code points no font has in the current text.
  int MissingGlyphs() { return Layout().missing; }
  /// The caret before visible code point `index` (0..size): x and the line's bottom and top.
  void CaretAt(int index, float& x, float& y_bottom, float& y_top);
  /// The visible code point index whose caret is nearest to a local point.
  int IndexAt(Vector2 local);

  /// Appends one quad per drawn glyph.
  void Draw(UiDrawList& list, const Affine2& to_screen, float alpha) override;

 private:
  void LayoutAt(float size, TextLayout& out);
  std::string text_;
  TextLayout layout_;
  struct LayoutKey {
    const void* atlas;
    uint64_t generation;
    zp::ui::Rect rect;
    TextAnchor alignment;
    bool wrap, best_fit;
    float font_size, min_size, max_size, line_spacing;
    bool rich_text;
    std::string text;
    bool operator==(const LayoutKey&) const = default;
  };
  LayoutKey cache_key_{};
  bool has_layout_ = false;
};

}  // namespace zp::ui
