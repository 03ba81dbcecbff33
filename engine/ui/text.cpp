/*
 * Lays a string out as lines and glyph quads in canvas units and draws them through an affine map.
 * Layout is the way in: it returns the cached result while its key is unchanged, and otherwise
 * calls LayoutAt once, or once per tried size under best fit. LayoutAt makes exactly one glyph
 * entry per visible character, spaces and newlines included, so an index into the glyphs is also a
 * character index. CaretAt, IndexAt and Draw rely on that layout and fetch it through Layout.
 */
#include "engine/ui/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/render/glyph_atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/markup.h"

namespace zp::ui {
namespace {

constexpr float kAscent = 0.76f, kDescent = 0.24f;  // em, for DejaVu Sans and Noto Sans CJK

// Next to a character in these ranges a line may break without a space.
bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Punctuation that must not begin a line (it stays with the character before it).
bool NoBreakBefore(char32_t c) {
  switch (c) {
    case U'、':
    case U'。':
    case U'，':
    case U'！':
    case U'？':
    case U'：':
    case U'；':
    case U'）':
    case U'」':
    case U'』':
    case U'ー':
    case U'〜':
    case U'!':
    case U'?':
    case U'.':
    case U',':
    case U':':
    case U';':
    case U')':
      return true;
    default:
      return false;
  }
}

struct Item {
  char32_t cp;
  std::optional<Color> color;
};

// The glyphs a label draws with: its named font, or the shared atlas.
struct Glyphs {
  // When null, each accessor below goes to the shared atlas instead.
  Font* font;
  explicit Glyphs(const std::string& name) : font(Fonts::Find(name)) {}
  const Glyph& Find(char32_t c) { return font ? font->Find(c) : GlyphAtlas::Get().Find(c); }
  float LineHeight() const { return font ? font->LineHeight() : GlyphAtlas::Get().LineHeight(); }
  const std::shared_ptr<Texture>& GetTexture() const {
    return font ? font->GetTexture() : GlyphAtlas::Get().GetTexture();
  }
  const void* Key() const { return font ? static_cast<const void*>(font) : &GlyphAtlas::Get(); }
  uint64_t Generation() const { return font ? font->Generation() : GlyphAtlas::Get().Generation(); }
};

}  // namespace

float TextLayout::Width() const {
  float w = 0;
  for (auto& l : lines) w = std::max(w, l.width);
  return w;
}

float TextLayout::Height() const {
  if (lines.empty()) return 0;
  return (static_cast<float>(lines.size()) - 1) * line_height + ascent + descent;
}

std::u32string Text::VisibleText() {
  if (!rich_text) return DecodeUtf8(text_);
  std::u32string all;
  for (const MarkupRun& r : ParseMarkup(text_)) all += r.text;
  return all;
}

void Text::LayoutAt(float size, TextLayout& out) {
  Glyphs atlas(font);
  out = {};
  out.font_size = size;
  out.line_height = atlas.LineHeight() * size * line_spacing;
  out.ascent = kAscent * size;
  out.descent = kDescent * size;

  std::vector<Item> items;
  if (rich_text) {
    for (const MarkupRun& r : ParseMarkup(text_))
      for (char32_t c : r.text) items.push_back({c, r.color});
  } else {
    for (char32_t c : DecodeUtf8(text_)) items.push_back({c, std::nullopt});
  }
  Rect rect = GetRectTransform()->LocalRect();
  // An infinite width turns wrapping off, since no pen position can exceed it.
  const float max_width = wrap ? rect.width : INFINITY;

  // Break into lines: pen positions first, glyph quads once lines are known.
  std::vector<TextLine> lines;
  // Pens count from the start of their own line; the alignment offset is added once the line's
  // width is known. A newline keeps an advance of 0.
  std::vector<float> pens(items.size(), 0), adv(items.size(), 0);
  int line_first = 0, last_break = -1;  // last_break: index where a new line may start
  float pen = 0;
  auto width_of = [&](int first, int end) {
    // Trailing spaces do not count toward a line's width.
    while (end > first && (items[end - 1].cp == U' ' || items[end - 1].cp == U'\n')) --end;
    return end > first ? pens[end - 1] + adv[end - 1] : 0.0f;
  };
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    char32_t c = items[i].cp;
    if (c == U'\n') {
      pens[i] = pen;
      // The newline belongs to the line it ends, so the lines together cover every item without
      // gaps.
      lines.push_back({line_first, i + 1, width_of(line_first, i + 1), 0});
      line_first = i + 1;
      last_break = -1;
      pen = 0;
      continue;
    }
    const Glyph& g = atlas.Find(c);
    // A character without a glyph still takes 0.3 em, which keeps a place for the caret.
    float a = g.found ? g.advance * size : 0.3f * size;
    if (!g.found && c != U' ') ++out.missing;
    // A break is allowed before a character that follows a space or touches CJK text. The line's
    // first character is excluded, as a break there would leave an empty line.
    if (i > line_first && c != U' ' && !NoBreakBefore(c)) {
      char32_t prev = items[i - 1].cp;
      if (prev == U' ' || IsCjk(prev) || IsCjk(c)) last_break = i;
    }
    // Spaces may hang over the edge, and a line holds at least one character however narrow the
    // rectangle is. The 0.01 absorbs rounding.
    if (c != U' ' && pen + a > max_width + 0.01f && i > line_first) {
      // Without a break point the word itself is cut. For "ab cde" with advances of 10 and a width
      // of 45, d would end at 50, so the cut is at c: the first line is "ab " with width 20, c
      // moves to pen 0 and d follows at 10.
      int cut = last_break > line_first ? last_break : i;
      lines.push_back({line_first, cut, width_of(line_first, cut), 0});
      line_first = cut;
      last_break = -1;
      // Re-place the carried-over characters at the start of the new line.
      float p = 0;
      for (int k = cut; k < i; ++k) {
        pens[k] = p;
        p += adv[k];
      }
      pen = p;
    }
    pens[i] = pen;
    adv[i] = a;
    pen += a;
  }
  // The remainder is pushed even when empty, so empty text has one line and a trailing newline
  // opens another.
  lines.push_back({line_first, static_cast<int>(items.size()),
                   width_of(line_first, static_cast<int>(items.size())), 0});

  // Same sum as TextLayout::Height, taken from the local lines because out.lines is filled only at
  // the end.
  float block = (static_cast<float>(lines.size()) - 1) * out.line_height + out.ascent + out.descent;
  float top;
  // The alignment counts row by row in threes: 5 is row 1, column 2, which the code below places
  // in the middle at the right.
  int col = static_cast<int>(alignment) % 3, row = static_cast<int>(alignment) / 3;
  if (row == 0)
    top = rect.YMax();
  else if (row == 1)
    top = rect.Center().y + block * 0.5f;
  else
    top = rect.y + block;
  out.glyphs.reserve(items.size());
  for (size_t li = 0; li < lines.size(); ++li) {
    TextLine& l = lines[li];
    // y points up, so each further line has a lower baseline.
    l.baseline = top - out.ascent - static_cast<float>(li) * out.line_height;
    float x = col == 0   ? rect.x
              : col == 1 ? rect.Center().x - l.width * 0.5f
                         : rect.XMax() - l.width;
    for (int i = l.first; i < l.end; ++i) {
      LaidGlyph lg{};
      lg.code_point = items[i].cp;
      lg.line = static_cast<int>(li);
      lg.pen_x = x + pens[i];
      lg.advance = items[i].cp == U'\n' ? 0 : adv[i];
      // Without a run colour the glyph takes the label's colour at draw time, and the white stored
      // next is not used for it.
      lg.own_color = !items[i].color.has_value();
      lg.color = items[i].color.value_or(Color::White());
      // Zero width marks an entry with nothing to draw; Draw skips it, while the caret still uses
      // its pen and advance.
      lg.x0 = lg.x1 = lg.pen_x;
      if (items[i].cp != U'\n') {
        const Glyph& g = atlas.Find(items[i].cp);
        if (g.found && g.width > 0) {
          lg.x0 = lg.pen_x + g.bearing_x * size;
          lg.x1 = lg.x0 + g.width * size;
          // bearing_y leads from the baseline up to the glyph's top edge, and the quad hangs down
          // from there.
          lg.y1 = l.baseline + g.bearing_y * size;
          lg.y0 = lg.y1 - g.height * size;
          lg.u0 = g.u0, lg.v0 = g.v0, lg.u1 = g.u1, lg.v1 = g.v1;
        }
      }
      out.glyphs.push_back(lg);
    }
  }
  out.lines = std::move(lines);
}

const TextLayout& Text::Layout() {
  Rect r = GetRectTransform()->LocalRect();
  Glyphs atlas(font);
  // Everything that shapes the layout has to be in this key, including the rectangle and the glyph
  // source's generation. A new layout setting left out of it would keep returning the old lines.
  LayoutKey key{atlas.Key(), atlas.Generation(), r,        alignment,    wrap,      best_fit,
                font_size,   min_size,           max_size, line_spacing, rich_text, text_};
  if (has_layout_ && key == cache_key_) return layout_;
  cache_key_ = std::move(key);
  has_layout_ = true;
  if (!best_fit) {
    LayoutAt(font_size, layout_);
    return layout_;
  }
  // Largest whole size from max_size down that fits; min_size when none does.
  float hi = std::max(max_size, min_size), lo = std::min(min_size, max_size);
  for (float s = std::floor(hi); s >= lo; s -= 1) {
    LayoutAt(s, layout_);
    // The width can fail even with wrapping on, when a single character is wider than the
    // rectangle.
    bool fits = layout_.Height() <= r.height + 0.01f && (layout_.Width() <= r.width + 0.01f);
    if (fits) return layout_;
  }
  // Also serves a fractional minimum: with limits 10.5 and 18 the loop tries 18 down to 11, and
  // 10.5 is laid out here.
  LayoutAt(lo, layout_);
  return layout_;
}

void Text::CaretAt(int index, float& x, float& y_bottom, float& y_top) {
  const TextLayout& l = Layout();
  int n = static_cast<int>(l.glyphs.size());
  // An index equal to n is valid and means the place after the last character.
  index = std::clamp(index, 0, n);
  int line;
  if (index < n) {
    const LaidGlyph& g = l.glyphs[index];
    x = g.pen_x;
    line = g.line;
  } else if (n > 0) {
    const LaidGlyph& g = l.glyphs[n - 1];
    // After a trailing newline the caret belongs on the empty line that follows, which has no
    // glyph to take x from, so the alignment gives it: left edge, centre or right edge.
    if (g.code_point == U'\n') {
      line = g.line + 1;
      Rect r = GetRectTransform()->LocalRect();
      int col = static_cast<int>(alignment) % 3;
      x = col == 0 ? r.x : col == 1 ? r.Center().x : r.XMax();
    } else {
      x = g.pen_x + g.advance;
      line = g.line;
    }
  } else {
    Rect r = GetRectTransform()->LocalRect();
    int col = static_cast<int>(alignment) % 3;
    x = col == 0 ? r.x : col == 1 ? r.Center().x : r.XMax();
    line = 0;
  }
  float baseline;
  if (line < static_cast<int>(l.lines.size()))
    baseline = l.lines[line].baseline;
  else if (!l.lines.empty())
    baseline =
        l.lines.back().baseline - l.line_height * (line - static_cast<int>(l.lines.size()) + 1);
  else
    baseline = 0;
  y_bottom = baseline - l.descent;
  y_top = baseline + l.ascent;
}

int Text::IndexAt(Vector2 p) {
  const TextLayout& l = Layout();
  int n = static_cast<int>(l.glyphs.size());
  int best = 0;
  float best_d = INFINITY;
  // Runs through n as well, so a point past the end can select the position after the last
  // character.
  for (int i = 0; i <= n; ++i) {
    float x, y0, y1;
    CaretAt(i, x, y0, y1);
    float dy = p.y < y0 ? y0 - p.y : p.y > y1 ? p.y - y1 : 0;
    // The weight of 1000 makes the line count before the column: 2 units above or below a line
    // cost as much as 2000 units sideways. On a tie the lower index stays.
    float d = dy * 1000 + std::fabs(p.x - x);
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

Color TextGradient::Apply(Color c, float t) const {
  // The offset moves the start of the blend: t = 0.75 with offset 0.25 lands halfway from `from`
  // to `to`. Clamping holds the end colours beyond either end.
  Color g = Color::Lerp(from, to, mathf::Clamp01(t - offset));
  switch (blend) {
    case Blend::kOverride:
      // The gradient replaces the colour, but the incoming alpha still multiplies, so a fading
      // label keeps fading.
      return {g.r, g.g, g.b, g.a * c.a};
    case Blend::kAdd:
      return {std::min(1.0f, c.r + g.r), std::min(1.0f, c.g + g.g), std::min(1.0f, c.b + g.b),
              c.a * g.a};
    case Blend::kMultiply:
    default:
      return c * g;
  }
}

void Text::Draw(UiDrawList& list, const Affine2& m, float alpha) {
  const TextLayout& l = Layout();
  // The text block's extent, for the gradient's share at each corner.
  float left = INFINITY, right = -INFINITY, top = -INFINITY, bottom = INFINITY;
  if (gradient)
    for (const LaidGlyph& g : l.glyphs)
      if (g.x1 > g.x0) {
        left = std::min(left, g.x0), right = std::max(right, g.x1);
        bottom = std::min(bottom, g.y0), top = std::max(top, g.y1);
      }
  const auto& tex = Glyphs(font).GetTexture();
  Color own = DrawColor(alpha);
  // Under the glyphs: the shadow (of the outlined shape when there is an outline), then the rim,
  // each a copy of every glyph quad moved around.
  auto copies = [&](Vector2 centre, float radius, Color color) {
    // Three copies per unit of radius, held between 8 and 16: radius 4 gives 12. Radius 0 needs a
    // single copy at the centre, which is how a shadow without an outline is drawn.
    const int n = radius > 0 ? std::clamp(static_cast<int>(radius * 3), 8, 16) : 1;
    // Shadow and rim fade together with the label.
    color.a *= own.a;
    for (int k = 0; k < n; ++k) {
      const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
      const Vector2 d{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
      for (const LaidGlyph& g : l.glyphs) {
        if (g.x1 <= g.x0) continue;
        Vector2 p[4] = {m.Apply({g.x0 + d.x, g.y0 + d.y}), m.Apply({g.x1 + d.x, g.y0 + d.y}),
                        m.Apply({g.x1 + d.x, g.y1 + d.y}), m.Apply({g.x0 + d.x, g.y1 + d.y})};
        // v grows downward in the texture while y grows upward here, so the bottom corners take
        // v1.
        Vector2 uv[4] = {{g.u0, g.v1}, {g.u1, g.v1}, {g.u1, g.v0}, {g.u0, g.v0}};
        list.AddQuad(tex, p, uv, color);
      }
    }
  };
  const float rim = outline ? std::max(0.0f, outline->width) : 0.0f;
  if (shadow) copies(shadow->offset, rim, shadow->color);
  if (outline && rim > 0) copies({0, 0}, rim, outline->color);
  for (const LaidGlyph& g : l.glyphs) {
    if (g.x1 <= g.x0) continue;
    Color c = own;
    if (!g.own_color) {
      c = Color{g.color.r, g.color.g, g.color.b, g.color.a * own.a} * state_tint;
      // Sets alpha again after the product, so the state tint changes a run's colour but its alpha
      // does not enter here.
      c.a = g.color.a * own.a;
    }
    Vector2 p[4] = {m.Apply({g.x0, g.y0}), m.Apply({g.x1, g.y0}), m.Apply({g.x1, g.y1}),
                    m.Apply({g.x0, g.y1})};
    Vector2 uv[4] = {{g.u0, g.v1}, {g.u1, g.v1}, {g.u1, g.v0}, {g.u0, g.v0}};
    if (!gradient) {
      list.AddQuad(tex, p, uv, c);
      continue;
    }
    const float xs[4] = {g.x0, g.x1, g.x1, g.x0}, ys[4] = {g.y0, g.y0, g.y1, g.y1};
    Color cs[4];
    for (int k = 0; k < 4; ++k) {
      // t runs from 0 at the block's left or top to 1 at its right or bottom, so the blend carries
      // on across glyphs and lines instead of restarting in each. The 1e-3 floor avoids dividing
      // by zero.
      float t = gradient->direction == TextGradient::Direction::kHorizontal
                    ? (xs[k] - left) / std::max(right - left, 1e-3f)
                    : (top - ys[k]) / std::max(top - bottom, 1e-3f);
      cs[k] = gradient->Apply(c, t);
    }
    list.AddQuad(tex, p, uv, cs);
  }
}

}  // namespace zp::ui
