// Offscreen pictures of the showcase screen compared with pictures kept in tests/ui/reference
// (the picture helpers are shared with the renderer tests).
// ZP_UPDATE_REFERENCES=1 rewrites the pictures instead of comparing (look at them before
// committing).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "apps/zp-lab/showcase.h"
#include "engine/ads/ad_service.h"
#include "engine/render/renderer.h"
#include "engine/ui/ad_card_view.h"
#include "tests/support/pictures.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

using zp::test::DifferentShare;
using zp::test::LoadPng;
using zp::test::Picture;
using zp::test::SavePng;

class ScreenshotTest : public UiTest {
 protected:
  void Open(int w, int h) {
    if (zp::test::OpenOffscreen(w, h, renderer_)) UI::InstallDrawPass(*renderer_);
  }
  void TearDown() override {
    Engine::Get().Reset();
    renderer_.reset();
    UiTest::TearDown();
  }
  Picture Shoot() { return zp::test::Shoot(*renderer_); }
  void ExpectMatchesReference(const Picture& frame, const std::string& name) {
    // Bit-identical on one Mesa; slack for other versions' rounding and font builds.
    zp::test::ExpectMatchesReference(frame, std::string(ZP_SOURCE_DIR) + "/tests/ui/reference",
                                     name, 32, 0.003);
  }
  // The colour at a point of an object's rectangle (fractions from its top left).
  const uint8_t* ColorIn(const Picture& p, SceneObject* o, float fx = 0.5f, float fy = 0.5f) {
    Rect b = EnsureRect(o)->ScreenBounds();
    return p.At(static_cast<int>(b.x + b.width * fx), static_cast<int>(b.y + b.height * fy));
  }
  std::unique_ptr<Renderer> renderer_;
};

TEST_F(ScreenshotTest, ShowcaseInEnglishAtLandscape720p) {
  Open(1280, 720);
  Showcase s = BuildShowcase(nullptr, "us");
  Picture p = Shoot();
  ExpectMatchesReference(p, "showcase_us_1280x720");
  // Spot checks that hold whatever the fonts: the bar is green to 60 % and dark after it, the
  // pressed button is darker than the normal one, the language in use has its flag in colour.
  SceneObject* fill = s.root->GetNode()->Find("Left/Progress/Fill")->GetSceneObject();
  const uint8_t* filled = ColorIn(p, fill, 0.3f, 0.2f);
  const uint8_t* empty = ColorIn(p, fill, 0.9f, 0.2f);
  EXPECT_GT(filled[1], 180);
  EXPECT_LT(empty[1], 60);
  SceneObject* pressed = s.root->GetNode()->Find("Left/ButtonConfirm")->GetSceneObject();
  SceneObject* normal = s.root->GetNode()->Find("Left/ButtonCancel")->GetSceneObject();
  EXPECT_LT(ColorIn(p, pressed, 0.1f, 0.2f)[2] + 30, ColorIn(p, normal, 0.1f, 0.2f)[2]);
  SceneObject* us = s.root->GetNode()->Find("Languages/Flag_us")->GetSceneObject();
  SceneObject* fr = s.root->GetNode()->Find("Languages/Flag_fr")->GetSceneObject();
  // The canton with its stars is mostly blue; the stripe at the bottom is red.
  int blue = 0, red = 0;
  for (float fx = 0.02f; fx < 0.38f; fx += 0.04f)
    for (float fy = 0.02f; fy < 0.5f; fy += 0.05f) {
      const uint8_t* c = ColorIn(p, us, fx, fy);
      blue += c[2] > c[0] + 40;
    }
  for (float fx = 0.5f; fx < 1; fx += 0.05f) red += ColorIn(p, us, fx, 0.97f)[0] > 150;
  EXPECT_GT(blue, 50);
  EXPECT_GE(red, 9);
  const uint8_t* fr_left = ColorIn(p, fr, 0.15f, 0.5f);
  EXPECT_EQ(fr_left[0], fr_left[2]) << "the other languages' flags are grey";
}

TEST_F(ScreenshotTest, ShowcaseInJapaneseAtFourByThree) {
  Open(1000, 750);
  Showcase s = BuildShowcase(nullptr, "jp");
  EXPECT_TRUE(s.field->IsFocused());
  ExpectMatchesReference(Shoot(), "showcase_jp_1000x750");
}

TEST_F(ScreenshotTest, AdCardCoversTheScreenWithItsTipAndClosesFromItsButton) {
  Open(1280, 720);
  ads::AdSettings settings;
  settings.init_delay_seconds = 0;
  settings.load_delay_seconds = 0;
  settings.use_game_time = true;
  settings.tips = {"Tip: keep moving on the hexagon floors."};
  ads::AdService service(settings);
  int svc = Engine::Get().AddService([&] { service.Service(); });
  BuildShowcase(nullptr, "us");
  AdCardView* view = MakeAdCardView(nullptr, &service);
  ASSERT_NE(view->Card(), nullptr);
  Engine::Get().RunFrames(1, 0.02f);
  EXPECT_FALSE(view->Card()->ActiveSelf());
  bool closed = false;
  service.Initialize([] {});
  auto ad = service.CreateRewardedAd("unit");
  ad->OnClosed = [&] { closed = true; };
  ad->Load();
  Engine::Get().RunFrames(3, 0.02f);
  ASSERT_TRUE(ad->IsLoaded());
  ad->Show();
  Engine::Get().RunFrames(2, 0.02f);
  ASSERT_TRUE(view->Card()->ActiveSelf());
  EXPECT_EQ(view->TipLabel()->GetText(), "Tip: keep moving on the hexagon floors.");
  ExpectMatchesReference(Shoot(), "ad_card_1280x720");
  // Presses anywhere else stay on the card; its close button closes it.
  Click({20, 700});
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_TRUE(service.Card().Visible());
  Click(CenterOf(view->CloseButton()->GetSceneObject()));
  Engine::Get().RunFrames(2, 0.02f);
  EXPECT_FALSE(service.Card().Visible());
  EXPECT_FALSE(view->Card()->ActiveSelf());
  EXPECT_TRUE(closed);
  Engine::Get().RemoveService(svc);
}

TEST_F(ScreenshotTest, LabUiScenarioWritesTheSameScreenWithTheLanguagesTexts) {
  std::string lab = std::string(ZP_BINARY_DIR) + "/apps/zp-lab";
  ASSERT_TRUE(std::filesystem::exists(lab)) << lab;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zp_ui_lab_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string png = (dir / "fr.png").string();
  std::string cmd = lab + " ui --language fr --size 640x360 --screenshot " + png + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Picture written;
  ASSERT_TRUE(LoadPng(png, written));
  EXPECT_EQ(written.width, 640);
  EXPECT_EQ(written.height, 360);
  // The same screen rendered here, in French.
  Open(640, 360);
  Showcase s = BuildShowcase(nullptr, "fr");
  EXPECT_EQ(
      s.root->GetNode()->Find("Left/Title")->GetSceneObject()->GetComponent<Text>()->GetText(),
      LoadLanguageTable("fr").at("settings"));
  EXPECT_LT(DifferentShare(Shoot(), written, 32), 0.003);
  // Unknown languages and malformed sizes are refused.
  std::string bad = lab + " ui --language xx --screenshot " + png + " 2> /dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
  bad = lab + " ui --size 640 --screenshot " + png + " 2> /dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zp::ui::test
