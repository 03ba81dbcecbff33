// Named fonts (faces picked by family inside a collection), text outlines and drop shadows,
// rounded and spinner pictures, and the squash of a pressed control.
#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/render/glyph_atlas.h"
#include "engine/ui/font.h"
#include "engine/ui/press_scale.h"
#include "engine/ui/shapes.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The alpha pixels of a glyph's atlas cell.
std::vector<uint8_t> Cell(Font& f, char32_t c) {
  const Glyph& g = f.Find(c);
  const Texture& t = *f.GetTexture();
  std::vector<uint8_t> out;
  const int x0 = static_cast<int>(std::lround(g.u0 * t.width)),
            x1 = static_cast<int>(std::lround(g.u1 * t.width));
  const int y0 = static_cast<int>(std::lround(g.v0 * t.height)),
            y1 = static_cast<int>(std::lround(g.v1 * t.height));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.push_back(t.pixels[static_cast<size_t>(y) * t.width + x]);
  return out;
}

class FontEffectsTest : public UiTest {
 protected:
  UiDrawList Draw() {
    UiDrawList l;
    UI::BuildDrawList(l);
    return l;
  }
  static std::vector<const UiVertex*> Quads(const UiDrawList& l) {
    std::vector<const UiVertex*> out;
    for (auto& b : l.batches)
      for (size_t i = 0; i < b.vertices.size(); i += 6) out.push_back(&b.vertices[i]);
    return out;
  }
};

TEST_F(FontEffectsTest, AFontPicksItsFacesAndEachLanguageGetsItsOwnShapes) {
  Fonts::Register("sc", {{"/nonexistent.ttf", ""}, {kDejaVu, ""}, {kCjk, "Noto Sans CJK SC"}});
  Fonts::Register("jp", {{kDejaVu, ""}, {kCjk, "Noto Sans CJK JP"}});
  Fonts::Register("none", {{"/nonexistent.ttf", ""}});
  Font* sc = Fonts::Find("sc");
  Font* jp = Fonts::Find("jp");
  ASSERT_TRUE(sc && jp);
  EXPECT_EQ(sc->FaceCount(), 2);  // the missing file is skipped
  EXPECT_FALSE(Fonts::Find("none"));
  EXPECT_FALSE(Fonts::Find("unregistered"));
  EXPECT_TRUE(sc->Find(U'A').found);
  EXPECT_FALSE(sc->Find(U'\U0001FFFF').found);
  // Latin from the first face: the same shape in both; U+76F4 is drawn differently in Chinese
  // and Japanese type.
  EXPECT_EQ(Cell(*sc, U'A'), Cell(*jp, U'A'));
  ASSERT_TRUE(sc->Find(U'\u76F4').found && jp->Find(U'\u76F4').found);
  EXPECT_NE(Cell(*sc, U'\u76F4'), Cell(*jp, U'\u76F4'));
}

TEST_F(FontEffectsTest, LabelsDrawWithTheirFontAndFallBackToTheSharedAtlas) {
  Fonts::Register("body", {{kDejaVu, ""}});
  Text* named = MakeText("Named", Screen(), "Hi", 40, {0.5f, 0.5f}, {0, 100}, {400, 80});
  named->font = "body";
  Text* unknown = MakeText("Unknown", Screen(), "Hi", 40, {0.5f, 0.5f}, {0, -100}, {400, 80});
  unknown->font = "no such font";
  const UiDrawList l = Draw();
  std::vector<const Texture*> textures;
  for (auto& b : l.batches) textures.push_back(b.texture.get());
  EXPECT_NE(std::find(textures.begin(), textures.end(), Fonts::Find("body")->GetTexture().get()),
            textures.end());
  EXPECT_NE(std::find(textures.begin(), textures.end(), GlyphAtlas::Get().GetTexture().get()),
            textures.end());
}

TEST_F(FontEffectsTest, OutlineAndShadowDrawUnderTheGlyphs) {
  Text* t = MakeText("T", Screen(), "I", 100, {0.5f, 0.5f}, {}, {400, 200}, Color{1, 1, 0, 1});
  const UiDrawList plain = Draw();
  ASSERT_EQ(Quads(plain).size(), 1u);
  const UiVertex fill = *Quads(plain)[0];

  t->outline = TextOutline{Color{0, 0, 1, 1}, 4};
  t->shadow = TextShadow{Color{0, 0, 0, 0.5f}, {6, -6}};
  const UiDrawList l = Draw();
  const auto q = Quads(l);
  const size_t rim = 12;  // 4 canvas units of rim: 12 copies round the glyph
  ASSERT_EQ(q.size(), 2 * rim + 1);
  // Order: shadow copies, rim copies, then the glyph on top, unmoved.
  for (size_t i = 0; i < rim; ++i) EXPECT_FLOAT_EQ(q[i]->a, 0.5f) << i;
  for (size_t i = rim; i < 2 * rim; ++i) EXPECT_FLOAT_EQ(q[i]->b, 1) << i;
  EXPECT_FLOAT_EQ(q.back()->r, 1);
  EXPECT_FLOAT_EQ(q.back()->x, fill.x);
  EXPECT_FLOAT_EQ(q.back()->y, fill.y);
  // The shadow sits right and below (y down in pixels), around the rim's ring.
  const float px = FindCanvas(t->GetSceneObject())->CurrentScale();  // pixels per canvas unit
  double sx = 0, sy = 0;
  for (size_t i = 0; i < rim; ++i) sx += q[i]->x - fill.x, sy += q[i]->y - fill.y;
  EXPECT_NEAR(sx / rim, 6 * px, 0.05);
  EXPECT_NEAR(sy / rim, 6 * px, 0.05);
  // The rim's copies surround the glyph 4 units away.
  for (size_t i = rim; i < 2 * rim; ++i)
    EXPECT_NEAR(std::hypot(q[i]->x - fill.x, q[i]->y - fill.y), 4 * px, 0.05);
}

TEST_F(FontEffectsTest, RoundedPicturesHaveSoftCornersALipAndAShadow) {
  RoundedStyle st;
  st.size = 96;
  st.radius = 30;
  st.lip = 12;
  const Picture p = RoundedPicture(st);
  const Texture& t = *p.texture;
  auto at = [&](int x, int y) { return &t.pixels[(static_cast<size_t>(y) * t.width + x) * 4]; };
  EXPECT_EQ(at(1, 1)[3], 0);                     // outside the corner
  EXPECT_EQ(at(48, 48)[3], 255);                 // the face
  EXPECT_GT(at(48, 3)[3], 250);                  // the straight top edge, inside its soft rim
  EXPECT_LT(at(48, 90)[0] + 40, at(48, 48)[0]);  // the lip is darker than the face
  EXPECT_FLOAT_EQ(p.border[0], 30 + 12 + 1);

  const Picture s = RoundedShadowPicture(96, 30, 10);
  auto sa = [&](int x, int y) {
    return s.texture->pixels[(static_cast<size_t>(y) * s.texture->width + x) * 4 + 3];
  };
  EXPECT_GT(sa(48, 48), 250);
  EXPECT_GT(sa(48, 48), sa(48, 88));  // fading outward
  EXPECT_GT(sa(48, 88), sa(48, 95));

  const Picture spin = SpinnerPicture(64, 0.12f, 0.75f);
  auto pa = [&](int x, int y) {
    return spin.texture->pixels[(static_cast<size_t>(y) * 64 + x) * 4 + 3];
  };
  EXPECT_GT(pa(34, 2), 200);  // just clockwise of the head at the top: opaque
  EXPECT_EQ(pa(28, 2), 0);    // just counter-clockwise of it: the end of the tail
  EXPECT_EQ(pa(32, 32), 0);   // the hole
}

TEST_F(FontEffectsTest, APressedControlSquashesAndComesBack) {
  Button* b = MakeButton("B", Screen(), "Go", {0.5f, 0.5f}, {}, {300, 120}, Color::White());
  auto* squash = b->GetSceneObject()->AddComponent<PressScale>();
  b->SetForcedPressed(true);
  Engine::Get().RunFrames(30, 1.0f / 60);
  Vector3 s = b->GetNode()->LocalScale();
  EXPECT_NEAR(s.x, squash->pressed_scale.x, 1e-3);
  EXPECT_NEAR(s.y, squash->pressed_scale.y, 1e-3);
  b->SetForcedPressed(false);
  Engine::Get().RunFrames(30, 1.0f / 60);
  s = b->GetNode()->LocalScale();
  EXPECT_NEAR(s.x, 1, 1e-3);
  EXPECT_NEAR(s.y, 1, 1e-3);
  b->interactable = false;  // a disabled control does not squash
  b->SetForcedPressed(true);
  Engine::Get().RunFrames(30, 1.0f / 60);
  EXPECT_NEAR(b->GetNode()->LocalScale().y, 1, 1e-3);
}

}  // namespace
}  // namespace zp::ui::test
