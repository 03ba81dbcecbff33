// The game's pictures: every flag drawn with its own design, grey twins of the language flags, and
// the screens' icons, all reached through the screen toolkit's picture registry.
#include <gtest/gtest.h>

#include "content/pictures/pictures.h"
#include "engine/core/statics.h"
#include "engine/ui/pictures.h"

namespace content::pictures {
namespace {

using zp::Color32;
using zp::Texture;
using zp::ui::Picture;
using zp::ui::Pictures;

class PicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    Register();
  }
  void TearDown() override { zp::ResetStatics(); }
};

TEST_F(PicturesTest, EveryFlagHasItsDesignAndEveryLanguageAGreyTwin) {
  for (const std::string& code : FlagCodes()) {
    const Picture* p = Pictures::Find(code);
    ASSERT_NE(p, nullptr) << code;
    EXPECT_EQ(p->Width() * 2, p->Height() * 3) << code;
  }
  EXPECT_EQ(FlagCodes().size(), 10u);
  EXPECT_EQ(LanguageCodes().size(), 9u);
  auto pixel = [](const std::string& name, float u, float v) {
    const Texture& t = *Pictures::Find(name)->texture;
    int x = static_cast<int>(u * (t.width - 1)), y = static_cast<int>(v * (t.height - 1));
    const uint8_t* p = &t.pixels[(static_cast<size_t>(y) * t.width + x) * 4];
    return Color32(p[0], p[1], p[2], p[3]);
  };
  for (const std::string& code : LanguageCodes()) {
    std::string gray = code + "_gray";
    ASSERT_TRUE(Pictures::Has(gray)) << gray;
    bool coloured = false;
    for (float u = 0.05f; u < 1; u += 0.1f)
      for (float v = 0.05f; v < 1; v += 0.1f) {
        Color32 g = pixel(gray, u, v), c = pixel(code, u, v);
        EXPECT_TRUE(g.r == g.g && g.g == g.b) << gray;
        coloured = coloured || c.r != c.g || c.g != c.b;
      }
    EXPECT_TRUE(coloured) << code << " has colour";
  }
  // A few marks that make the designs what they are.
  EXPECT_GT(pixel("jp", 0.5f, 0.5f).r, 150);  // red disc on white
  EXPECT_LT(pixel("jp", 0.5f, 0.5f).g, 60);
  EXPECT_EQ(pixel("jp", 0.05f, 0.05f), Color32(255, 255, 255, 255));
  EXPECT_GT(pixel("fr", 0.1f, 0.5f).b, 150);  // blue, white, red upright
  EXPECT_GT(pixel("fr", 0.9f, 0.5f).r, 200);
  EXPECT_LT(pixel("de", 0.5f, 0.1f).r, 20);  // black, red, gold across
  EXPECT_GT(pixel("de", 0.5f, 0.9f).g, 180);
  EXPECT_GT(pixel("ru", 0.5f, 0.5f).b, 140);
  EXPECT_GT(pixel("cn", 0.17f, 0.25f).g, 180);  // the large yellow star
  EXPECT_GT(pixel("eu", 0.5f, 0.5f).b, 120);    // blue field with a ring of stars
  EXPECT_EQ(Pictures::Find("nope"), nullptr);
  // Icons the screens use.
  for (const char* name : {"status_light", "check", "checkbox", "spinner"})
    EXPECT_TRUE(Pictures::Has(name)) << name;
  EXPECT_EQ(content::pictures::Flag("xx", 96, 64), nullptr);
}

}  // namespace
}  // namespace content::pictures
