// Layout rectangles and canvas scaling at two window sizes.
#include <cmath>

#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

void ExpectRect(Rect r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 0.01f);
  EXPECT_NEAR(r.y, y, 0.01f);
  EXPECT_NEAR(r.width, w, 0.01f);
  EXPECT_NEAR(r.height, h, 0.01f);
}

class LayoutTest : public UiTest {};

TEST_F(LayoutTest, CanvasScaleMatchesWidthHeightOrBoth) {
  Canvas* c = Screen()->GetSceneObject()->GetComponent<Canvas>();
  struct Case {
    int w, h;
    float match, scale;
  } cases[] = {
      {1920, 1080, 0.5f, 1},
      {1280, 720, 0.0f, 2.0f / 3},
      {1280, 720, 1.0f, 2.0f / 3},
      {1000, 750, 0.0f, 1000.0f / 1920},
      {1000, 750, 1.0f, 750.0f / 1080},
      {1000, 750, 0.5f, std::sqrt(1000.0f / 1920 * 750.0f / 1080)},
      {2340, 1080, 0.5f, std::sqrt(2340.0f / 1920)},  // a tall phone in landscape
  };
  for (const Case& k : cases) {
    c->match_width_or_height = k.match;
    EXPECT_NEAR(c->ScaleFactor(k.w, k.h), k.scale, 1e-4f) << k.w << "x" << k.h << " " << k.match;
  }
  c->match_width_or_height = 0.5f;
  UI::SetScreenSize(1000, 750);
  float s = std::sqrt(1000.0f / 1920 * 750.0f / 1080);
  ExpectRect(c->CanvasRect(), 0, 0, 1000 / s, 750 / s);
}

TEST_F(LayoutTest, AnchoredRectanglesFollowTheirCornersAtTwoSizes) {
  Node* screen = Screen();
  // Top-left corner, 100 in and 50 down, 200 x 100 around its centre.
  SceneObject* corner = MakeRect("Corner", screen, {0, 1}, {100, -50}, {200, 100});
  // Bottom right with its pivot at its own bottom-right corner.
  SceneObject* br = MakeRect("BottomRight", screen, {1, 0}, {-20, 20}, {300, 60});
  EnsureRect(br)->SetPivot({1, 0});
  // Stretched over the screen with insets, and a child centred in it.
  SceneObject* panel = SceneObject::Create("Panel", screen);
  EnsureRect(panel)->StretchToParent(60, 30, 60, 30);
  SceneObject* inner = MakeRect("Inner", panel->GetNode(), {0.5f, 0.5f}, {0, 0}, {400, 200});

  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1000, 750}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    UI::SetScreenSize(w, h);
    float k = Screen()->GetSceneObject()->GetComponent<Canvas>()->ScaleFactor(w, h);
    ExpectRect(EnsureRect(corner)->ScreenBounds(), 0, 0, 200 * k, 100 * k);
    ExpectRect(EnsureRect(br)->ScreenBounds(), w - 320 * k, h - 80 * k, 300 * k, 60 * k);
    ExpectRect(EnsureRect(panel)->ScreenBounds(), 60 * k, 30 * k, w - 120 * k, h - 60 * k);
    ExpectRect(EnsureRect(panel)->LocalRect(), -(w / k - 120) / 2, -(h / k - 60) / 2, w / k - 120,
               h / k - 60);
    ExpectRect(EnsureRect(inner)->ScreenBounds(), w / 2.0f - 200 * k, h / 2.0f - 100 * k, 400 * k,
               200 * k);
  }
}

TEST_F(LayoutTest, ScaleAndRotationApplyAroundThePivot) {
  UI::SetScreenSize(1920, 1080);  // one canvas unit per pixel
  SceneObject* o = MakeRect("Box", Screen(), {0.5f, 0.5f}, {0, 0}, {200, 100});
  RectTransform* r = EnsureRect(o);
  o->GetNode()->SetLocalScale({1.5f, 1.5f, 1});
  ExpectRect(r->ScreenBounds(), 960 - 150, 540 - 75, 300, 150);
  r->SetPivot({0, 0});  // scaling about the bottom-left corner, now at the centre
  ExpectRect(r->ScreenBounds(), 960, 540 - 150, 300, 150);

  o->GetNode()->SetLocalScale({1, 1, 1});
  r->SetPivot({0.5f, 0.5f});
  o->GetNode()->SetLocalEulerAngles({0, 0, 90});  // counter-clockwise on screen
  ExpectRect(r->ScreenBounds(), 960 - 50, 540 - 100, 100, 200);
  EXPECT_TRUE(r->ContainsScreenPoint({960, 540 - 90}));
  EXPECT_FALSE(r->ContainsScreenPoint({960 + 90, 540}));

  // A child's placement turns with its parent: right of the centre becomes above it.
  o->GetNode()->SetLocalEulerAngles({0, 0, 90});
  SceneObject* c = MakeRect("Child", o->GetNode(), {1, 0.5f}, {0, 0}, {20, 20});
  Vector2 centre = CenterOf(c);
  EXPECT_NEAR(centre.x, 960, 0.01f);
  EXPECT_NEAR(centre.y, 540 - 100, 0.01f);
}

TEST_F(LayoutTest, AnchorsApartStretchAndSizeDeltaAdds) {
  UI::SetScreenSize(1920, 1080);
  SceneObject* bar = SceneObject::Create("Bar", Screen());
  RectTransform* r = EnsureRect(bar);
  r->SetAnchors({0.25f, 0.9f}, {0.75f, 0.9f});
  r->SetSizeDelta({20, 40});
  r->SetAnchoredPosition({10, -5});
  ExpectRect(r->ScreenBounds(), 480 - 10 + 10, 108 - 20 + 5, 980, 40);
  // Setting the size keeps the anchors and changes the delta; at another screen size the
  // stretched width follows the canvas.
  r->SetSize({600, 80});
  EXPECT_NEAR(r->Size().x, 600, 0.01f);
  EXPECT_NEAR(r->SizeDelta().x, 600 - 960, 0.01f);
  UI::SetScreenSize(1280, 720);  // same canvas units at 2/3 scale
  EXPECT_NEAR(r->Size().x, 600, 0.01f);
  UI::SetScreenSize(2340, 1080);  // a wider canvas: the anchored span grows
  Canvas* c = Screen()->GetSceneObject()->GetComponent<Canvas>();
  float cw = 2340 / c->ScaleFactor(2340, 1080);
  EXPECT_NEAR(r->Size().x, cw * 0.5f + 600 - 960, 0.01f);
}

}  // namespace
}  // namespace zp::ui::test
