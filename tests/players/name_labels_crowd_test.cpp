// Name labels in a crowd, laid out on the real HUD: the own label stays clear, a label behind a
// nearer one fades, a label cut by the screen's edge or over the progress bar fades out, and the
// fades ease in and out instead of popping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/scenes/scenes.h"
#include "content/screens/screens.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/platform/prefs.h"
#include "engine/render/camera.h"
#include "engine/ui/ui_system.h"
#include "game/players/zp_hud.h"
#include "game/presentation/ui_game_hud.h"
#include "game/presentation/zp_main_camera.h"
#include "game/services/l10n_manager.h"

namespace {

using zp::Vector3;

class NameLabelsCrowdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    zp::Prefs::OpenInMemory();
    L10nManager::LoadL10nTexts();
    zp::ui::UI::SetScreenSize(1280, 720);
    content::RegisterNameLabel();
    content::g_build_audio_clips = false;
    zp::SceneObject* screens = zp::SceneObject::Create("Screens");
    content::BuildScreens(screens->GetNode());
    camera_ = zp::SceneObject::Create("Main Camera");
    camera_->AddComponent<zp::Camera>();
    camera_->AddComponent<ZPMainCamera>();
    camera_->GetNode()->SetPosition({0, 0, 0});  // looking along +z
  }
  void TearDown() override {
    zp::ResetStatics();
    zp::Prefs::Close();
    content::g_build_audio_clips = true;
  }
  ZPHud* Label(const std::string& name, Vector3 at, bool local) {
    zp::SceneObject* o = zp::Instantiate("NameLabel");
    o->GetNode()->SetPosition(at);
    o->GetNode()->SetForward({0, 0, -1});  // facing the camera, as the players turn it
    ZPHud* hud = o->GetComponent<ZPHud>();
    hud->SetHUD(name, {1, 0.3f, 0.3f, 1}, local);
    return hud;
  }
  static float Alpha(ZPHud* hud) { return hud->Text->Enabled() ? hud->Text->GetColor().a : 0.0f; }
  void Frames(int n) { zp::Engine::Get().RunFrames(n, 1 / 60.0f); }

  zp::SceneObject* camera_ = nullptr;
};

TEST_F(NameLabelsCrowdTest, NearLabelsStayClearTheRestFadeAndNoneCoversTheProgressBar) {
  UIGameHUD::ShowWithStage(1);
  UIGameHUD::Instance->UpdateProgress(0, 12);
  Frames(30);
  const zp::ui::Rect bar =
      UIGameHUD::Instance->Progress->GetComponent<zp::ui::RectTransform>()->ScreenBounds();
  ASSERT_GT(bar.width, 0);

  ZPHud* own = Label("Player 1000", {0, 0, 14}, true);
  ZPHud* behind_own = Label("Player 2000", {0.3f, 0, 24}, false);  // just behind, the same line
  ZPHud* beside = Label("Player 3000", {5, 0, 14}, false);         // clear of the own
  ZPHud* behind_beside = Label("Player 4000", {7.5f, 0.2f, 21}, false);
  ZPHud* cut = Label("Player 5000", {-4, 7.9f, 14}, false);  // over the top edge
  ZPHud* own_in_front = nullptr;
  // A far figure whose label would stand on the progress bar.
  const float bar_y = 1 - bar.Center().y / 720;  // viewport height of the bar's middle
  const float tan_half = std::tan(30 * zp::kDeg2Rad);
  ZPHud* on_bar = Label("Player 6000", {0, (2 * bar_y - 1) * tan_half * 30 - 0.2f, 30}, false);
  Frames(2);
  ASSERT_GT(on_bar->ScreenRect().width, 0);
  EXPECT_TRUE(on_bar->ScreenRect().y < bar.YMax() && on_bar->ScreenRect().YMax() > bar.y);

  Frames(30);
  EXPECT_NEAR(Alpha(own), 1, 1e-3f);
  EXPECT_NEAR(Alpha(beside), 1, 1e-3f);
  EXPECT_NEAR(Alpha(behind_own), ZPHud::kOverlapOpacity, 1e-3f);
  EXPECT_NEAR(Alpha(behind_beside), ZPHud::kOverlapOpacity, 1e-3f);
  EXPECT_EQ(Alpha(cut), 0);
  EXPECT_EQ(Alpha(on_bar), 0);
  EXPECT_EQ(on_bar->Text->Enabled(), false);
  // Each keeps its player's colour.
  EXPECT_FLOAT_EQ(behind_own->Text->GetColor().r, 1);
  EXPECT_FLOAT_EQ(behind_own->Text->GetColor().g, 0.3f);

  // The nearer one walks away: the one behind it eases back in over the fade time, no pop.
  beside->GetNode()->SetPosition({-6, 0, 14});
  Frames(2);
  const float easing = Alpha(behind_beside);
  EXPECT_GT(easing, ZPHud::kOverlapOpacity);
  EXPECT_LT(easing, 0.5f);
  Frames(static_cast<int>(ZPHud::kCrowdFadeSeconds * 60) + 2);
  EXPECT_NEAR(Alpha(behind_beside), 1, 1e-3f);
  EXPECT_NEAR(Alpha(beside), 1, 1e-3f);

  // The own label stays clear whatever stands in front of it.
  own_in_front = Label("Player 7000", {0.2f, 0, 9}, false);
  Frames(30);
  EXPECT_NEAR(Alpha(own), 1, 1e-3f);
  EXPECT_NEAR(Alpha(own_in_front), ZPHud::kOverlapOpacity, 1e-3f);
}

TEST_F(NameLabelsCrowdTest, OnlyTheNearestFewAreClearWhereNoneOverlap) {
  std::vector<ZPHud*> labels;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 7; ++i)
      labels.push_back(Label("Player " + std::to_string(1000 + row * 10 + i),
                             {-12.0f + 4 * i, -3.0f * row, 14.0f + row}, false));
  Frames(30);
  size_t clear = 0, out = 0;
  for (ZPHud* l : labels) {
    clear += Alpha(l) > 0.999f;
    out += Alpha(l) == 0;
  }
  EXPECT_EQ(clear, ZPHud::kMaxClear);
  EXPECT_EQ(out, labels.size() - ZPHud::kMaxClear);
  // The nearest (the middle of the front row) is among the clear ones.
  EXPECT_NEAR(Alpha(labels[3]), 1, 1e-3f);
}

}  // namespace
