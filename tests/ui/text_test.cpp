// Colour markup, escaping outside text, and laying out text labels in every language.
#include <algorithm>

#include "apps/zp-lab/showcase.h"
#include "content/pictures/pictures.h"
#include "engine/render/glyph_atlas.h"
#include "engine/ui/markup.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kYellow{1, 1, 85 / 255.0f, 1};

std::string Utf8(const std::u32string& s) {
  return EncodeUtf8(s);
}

TEST(MarkupTest, NestedColoursOpenAndCloseInnermostFirst) {
  auto runs = ParseMarkup("<color=#FF0000>a<color=#00FF00>b</color>c</color>d");
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(Utf8(runs[0].text), "a");
  EXPECT_EQ(runs[0].color, kRed);
  EXPECT_EQ(Utf8(runs[1].text), "b");
  EXPECT_EQ(runs[1].color, kGreen);
  EXPECT_EQ(Utf8(runs[2].text), "c");
  EXPECT_EQ(runs[2].color, kRed);
  EXPECT_EQ(Utf8(runs[3].text), "d");
  EXPECT_FALSE(runs[3].color.has_value());
}

TEST(MarkupTest, MalformedTagsShowAsTyped) {
  struct Case {
    const char* in;
    const char* shown;
  } cases[] = {
      {"<color=#GG0000>x", "<color=#GG0000>x"},  // not hexadecimal
      {"<color=#FF00>x", "<color=#FF00>x"},      // too short
      {"<color=FF0000>x", "<color=FF0000>x"},    // no '#'
      {"<color=#FF0000", "<color=#FF0000"},      // never closed
      {"a</color>b", "a</color>b"},              // nothing open
      {"<b>bold</b>", "<b>bold</b>"},            // unknown tags
      {"1 < 2 & 3 > 2", "1 < 2 & 3 > 2"},
      {"<color=#FF0000>open to the end", "open to the end"},
      {"<color=#11223344>alpha</color>", "alpha"},
      {"x&lt;y&amp;z", "x<y&z"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripMarkup(c.in), c.shown) << c.in;
  auto open = ParseMarkup("<color=#FF0000>open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].color, kRed);
  auto alpha = ParseMarkup("<color=#11223344>a");
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_NEAR(alpha[0].color->a, 0x44 / 255.0f, 1e-6f);
}

TEST(MarkupTest, EscapedTextShowsAsTypedInsideAFormattedLine) {
  for (std::string nick : {"<color=#FF0000>x", "</color>", "&lt;", "a&b<", "名字<color=#00FF00>"}) {
    std::string line = "<color=#FFFF55>" + EscapeMarkup(nick) + " done</color>";
    EXPECT_EQ(StripMarkup(line), nick + " done") << nick;
    auto runs = ParseMarkup(line);
    ASSERT_EQ(runs.size(), 1u) << nick;  // one run: the nickname did not change the colour
    EXPECT_EQ(runs[0].color, kYellow);
  }
}

class TextTest : public UiTest {
 protected:
  Text* Label(const std::string& s, Vector2 size, float font = 40) {
    UI::SetScreenSize(1920, 1080);
    return MakeText("Label", Screen(), s, font, {0.5f, 0.5f}, {0, 0}, size);
  }
};

TEST_F(TextTest, NicknameThatLooksLikeMarkupDrawsAsTypedInTheLineColour) {
  const std::string nick = "<color=#FF0000>x";
  Text* t = Label("<color=#FFFF55>" + EscapeMarkup(nick) + " finished</color>", {1800, 100});
  EXPECT_EQ(Utf8(t->VisibleText()), nick + " finished");
  const TextLayout& l = t->Layout();
  ASSERT_EQ(l.glyphs.size(), t->VisibleText().size());
  for (const LaidGlyph& g : l.glyphs) {
    EXPECT_FALSE(g.own_color);
    EXPECT_EQ(g.color, kYellow);
  }
  // The same text without escaping would have turned the x red.
  Text* raw = Label("<color=#FFFF55>" + nick + "</color>", {1800, 100});
  EXPECT_EQ(Utf8(raw->VisibleText()), "x");
  EXPECT_EQ(raw->Layout().glyphs[0].color, kRed);
}

TEST_F(TextTest, WrapsAtSpacesAndBetweenCjkCharacters) {
  Text* en = Label("The quick brown fox jumps over the lazy dog again and again", {400, 600});
  const TextLayout& l = en->Layout();
  ASSERT_GT(l.lines.size(), 2u);
  for (const TextLine& line : l.lines) {
    EXPECT_LE(line.width, 400.01f);
    EXPECT_NE(l.glyphs[line.first].code_point, U' ') << "a line starts with a space";
    if (line.first > 0) {
      EXPECT_EQ(l.glyphs[line.first - 1].code_point, U' ');
    }
  }
  Text* cn = Label("现在退出比赛吗？本局的进度将会丢失。", {300, 600});
  const TextLayout& c = cn->Layout();
  ASSERT_GT(c.lines.size(), 1u);
  for (const TextLine& line : c.lines) {
    EXPECT_LE(line.width, 300.01f);
    char32_t first = c.glyphs[line.first].code_point;
    EXPECT_TRUE(first != U'？' && first != U'。') << "punctuation began a line";
  }
  // A word longer than the width breaks inside; a line break always starts a line.
  Text* longword = Label("Supercalifragilisticexpialidocious", {200, 600});
  EXPECT_GT(longword->Layout().lines.size(), 1u);
  Text* breaks = Label("a\nb\n\nc", {600, 600});
  EXPECT_EQ(breaks->Layout().lines.size(), 4u);
  breaks->wrap = false;
  Text* nowrap = Label("The quick brown fox jumps over the lazy dog", {100, 600});
  nowrap->wrap = false;
  EXPECT_EQ(nowrap->Layout().lines.size(), 1u);
}

TEST_F(TextTest, AlignmentPlacesLinesInTheRectangle) {
  Text* t = Label("Wide line\nab", {800, 400});
  struct Case {
    TextAnchor a;
    int col, row;
  } cases[] = {{TextAnchor::kUpperLeft, 0, 0},
               {TextAnchor::kMiddleCenter, 1, 1},
               {TextAnchor::kLowerRight, 2, 2},
               {TextAnchor::kUpperRight, 2, 0},
               {TextAnchor::kLowerLeft, 0, 2}};
  for (const Case& c : cases) {
    t->alignment = c.a;
    const TextLayout& l = t->Layout();
    ASSERT_EQ(l.lines.size(), 2u);
    const TextLine& second = l.lines[1];
    float left = l.glyphs[second.first].pen_x, right = left + second.width;
    if (c.col == 0) {
      EXPECT_NEAR(left, -400, 0.01f);
    }
    if (c.col == 1) {
      EXPECT_NEAR((left + right) / 2, 0, 0.01f);
    }
    if (c.col == 2) {
      EXPECT_NEAR(right, 400, 0.01f);
    }
    float top = l.lines[0].baseline + l.ascent, bottom = second.baseline - l.descent;
    if (c.row == 0) {
      EXPECT_NEAR(top, 200, 0.01f);
    }
    if (c.row == 1) {
      EXPECT_NEAR((top + bottom) / 2, 0, 0.01f);
    }
    if (c.row == 2) {
      EXPECT_NEAR(bottom, -200, 0.01f);
    }
  }
}

TEST_F(TextTest, BestFitShrinksToFitButNotBelowTheMinimum) {
  Text* t = Label("A long caption that cannot fit one line at the largest size", {500, 120});
  t->best_fit = true;
  t->max_size = 60;
  t->min_size = 12;
  const TextLayout& l = t->Layout();
  EXPECT_LT(l.font_size, 60);
  EXPECT_GE(l.font_size, 12);
  EXPECT_LE(l.Height(), 120.01f);
  EXPECT_LE(l.Width(), 500.01f);
  // One size larger would not fit: the largest fitting size is used.
  Text* bigger = Label(t->GetText(), {500, 120}, l.font_size + 1);
  EXPECT_GT(bigger->Layout().Height(), 120.0f);
  // Short text stays at the largest size.
  t->SetText("OK");
  EXPECT_EQ(t->Layout().font_size, 60);
  // Text that never fits stops at the minimum.
  t->SetText(std::string(400, 'W'));
  EXPECT_EQ(t->Layout().font_size, 12);
}

TEST_F(TextTest, GradientColoursGlyphCornersByTheirPlaceInTheText) {
  Text* t = Label("<color=#FF0000>A</color>B", {800, 200});
  t->gradient = TextGradient{Color{1, 1, 1, 1}, Color{0, 0, 1, 1}};  // white to blue, downwards
  UiDrawList l;
  t->Draw(l, t->GetRectTransform()->ToScreen(), 1);
  ASSERT_EQ(l.QuadCount(), 2);
  const auto& v = l.batches[0].vertices;
  // Corners 0 and 1 are the bottom of the first glyph, 2 the top (vertices 0, 1, 2 of the quad).
  EXPECT_GT(v[2].r, v[0].r);      // multiply: the red glyph darkens toward the bottom
  EXPECT_NEAR(v[2].g, 0, 1e-6f);  // and keeps no green
  // Across the text, overriding: white at the left edge of A, blue at the right edge of B.
  t->gradient->direction = TextGradient::Direction::kHorizontal;
  t->gradient->blend = TextGradient::Blend::kOverride;
  l.Clear();
  t->Draw(l, t->GetRectTransform()->ToScreen(), 1);
  const auto& h = l.batches[0].vertices;
  EXPECT_NEAR(h[0].g, 1, 1e-5f);      // corner 0 of A: the left edge
  EXPECT_NEAR(h[6 + 1].g, 0, 1e-5f);  // corner 1 of B: the right edge
  EXPECT_NEAR(h[6 + 1].b, 1, 1e-5f);
  struct Case {
    TextGradient::Blend blend;
    Color c;
    float t;
    Color expect;
  } cases[] = {
      {TextGradient::Blend::kOverride, {1, 0, 0, 0.5f}, 1, {0, 0, 1, 0.5f}},
      {TextGradient::Blend::kAdd, {0.5f, 0, 0, 1}, 0.5f, {1, 0.5f, 1, 1}},
      {TextGradient::Blend::kMultiply, {1, 0.5f, 1, 1}, 0, {1, 0.5f, 1, 1}},
      {TextGradient::Blend::kMultiply, {1, 0.5f, 1, 1}, 2, {0, 0, 1, 1}},  // clamped past the end
  };
  for (const Case& c : cases) {
    TextGradient g{Color{1, 1, 1, 1}, Color{0, 0, 1, 1}};
    g.blend = c.blend;
    Color got = g.Apply(c.c, c.t);
    EXPECT_NEAR(got.r, c.expect.r, 1e-5f);
    EXPECT_NEAR(got.g, c.expect.g, 1e-5f);
    EXPECT_NEAR(got.b, c.expect.b, 1e-5f);
    EXPECT_NEAR(got.a, c.expect.a, 1e-5f);
  }
}

TEST_F(TextTest, EveryTextOfTheNineLanguagesHasItsGlyphs) {
  ASSERT_TRUE(GlyphAtlas::Get().HasFonts());
  Text* t = Label("", {1800, 1000}, 24);
  for (const std::string& code : content::pictures::LanguageCodes()) {
    auto table = LoadLanguageTable(code);
    ASSERT_GT(table.size(), 20u) << code;
    for (auto& [key, value] : table) {
      t->SetText(value);
      EXPECT_EQ(t->MissingGlyphs(), 0) << code << "." << key << ": " << value;
    }
  }
  t->SetText(
      "a\xEE\x80\x80"
      "b");  // a private-use code point no font has
  EXPECT_EQ(t->MissingGlyphs(), 1);
}

}  // namespace
}  // namespace zp::ui::test
