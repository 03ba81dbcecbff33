// The name label over a figure keeps a modest size near the camera and fades out right in front
// of it and far away.
#include <gtest/gtest.h>

#include "content/scenes/name_label.h"
#include "content/scenes/scenes.h"
#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/render/camera.h"
#include "game/players/zp_hud.h"
#include "game/presentation/zp_main_camera.h"

namespace {

TEST(NameLabelTest, ShrinksNearTheCameraAndFadesOutRightInFrontOfItAndFarAway) {
  zp::ResetStatics();
  content::RegisterNameLabel();
  zp::SceneObject* camera = zp::SceneObject::Create("Main Camera");
  camera->AddComponent<zp::Camera>();
  camera->AddComponent<ZPMainCamera>();
  zp::SceneObject* label = zp::Instantiate("NameLabel");
  ASSERT_NE(label, nullptr);
  ZPHud* hud = label->GetComponent<ZPHud>();
  ASSERT_NE(hud, nullptr);
  hud->SetHUD("Bo", {1, 0.3f, 0.3f, 1}, false);

  struct Case {
    float distance, scale, alpha;
    bool drawn;
  } cases[] = {
      {1, 0.3f, 0, false},        // in the camera's face: not drawn
      {3.75f, 0.3f, 0.5f, true},  // half faded, at the smallest size
      {7, 0.5f, 1, true},         // half the follow distance: half the size, so the same on screen
      {14, 1, 1, true},           // over the followed figure: its own size
      {40, 1, 0.5f, true},        // far: fading
      {60, 1, 0, false},          // farther: gone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    label->GetNode()->SetPosition({0, 0, c.distance});
    zp::Engine::Get().RunFrame(1 / 60.0f);
    EXPECT_NEAR(label->GetNode()->LocalScale().x, c.scale, 1e-4f);
    EXPECT_EQ(hud->Text->Enabled(), c.drawn);
    EXPECT_EQ(hud->TextShadow->Enabled(), c.drawn);
    if (c.drawn) {
      EXPECT_NEAR(hud->Text->GetColor().a, c.alpha, 1e-3f);
      EXPECT_NEAR(hud->TextShadow->GetColor().a, 0.6f * c.alpha, 1e-3f);
    }
    // The player's colour stays.
    EXPECT_FLOAT_EQ(hud->Text->GetColor().r, 1);
    EXPECT_FLOAT_EQ(hud->Text->GetColor().g, 0.3f);
  }
  zp::ResetStatics();
}

}  // namespace
