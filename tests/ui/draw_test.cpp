// What the screens draw, read headless from the draw list: opacity groups, drawing order,
// images (fill, slices, tint) and the generated pictures.
#include <algorithm>
#include <cmath>

#include "engine/ui/pictures.h"
#include "tests/ui/ui_fixture.h"

namespace zp::ui::test {
namespace {

class DrawTest : public UiTest {
 protected:
  UiDrawList Draw() {
    UiDrawList l;
    UI::BuildDrawList(l);
    return l;
  }
  // The colour of the first vertex of each quad, in drawing order.
  static std::vector<Color> QuadColors(const UiDrawList& l) {
    std::vector<Color> out;
    for (auto& b : l.batches)
      for (size_t i = 0; i < b.vertices.size(); i += 6) {
        const UiVertex& v = b.vertices[i];
        out.push_back({v.r, v.g, v.b, v.a});
      }
    return out;
  }
  static Rect QuadBounds(const UiDrawList& l, int quad) {
    int q = 0;
    for (auto& b : l.batches)
      for (size_t i = 0; i < b.vertices.size(); i += 6, ++q)
        if (q == quad) {
          float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
          for (size_t k = i; k < i + 6; ++k) {
            x0 = std::min(x0, b.vertices[k].x), x1 = std::max(x1, b.vertices[k].x);
            y0 = std::min(y0, b.vertices[k].y), y1 = std::max(y1, b.vertices[k].y);
          }
          return {x0, y0, x1 - x0, y1 - y0};
        }
    return {};
  }
};

TEST_F(DrawTest, OpacityGroupsMultiplyDownTheTree) {
  UI::SetScreenSize(1920, 1080);
  Node* screen = Screen();
  screen->GetSceneObject()->GetComponent<CanvasGroup>()->SetAlpha(0.5f);
  SceneObject* panel = MakeRect("Panel", screen, {0.5f, 0.5f}, {}, {400, 400});
  panel->AddComponent<CanvasGroup>()->SetAlpha(0.4f);
  MakeImage("Outer", screen, "", {0.5f, 0.5f}, {}, {10, 10}, Color{1, 1, 1, 0.8f});
  MakeImage("Inner", panel->GetNode(), "", {0.5f, 0.5f}, {}, {10, 10}, Color{1, 0, 0, 1});
  auto colors = QuadColors(Draw());
  ASSERT_EQ(colors.size(), 2u);
  // The panel (with Inner) comes first among the screen's children.
  EXPECT_NEAR(colors[0].a, 0.5f * 0.4f, 1e-5f);
  EXPECT_EQ(colors[0].g, 0);
  EXPECT_NEAR(colors[1].a, 0.5f * 0.8f, 1e-5f);
  EXPECT_NEAR(EffectiveAlpha(panel), 0.2f, 1e-6f);
  // A group at zero hides its subtree; a group above the canvas counts too.
  panel->GetComponent<CanvasGroup>()->SetAlpha(0);
  EXPECT_EQ(QuadColors(Draw()).size(), 1u);
  SceneObject* holder = SceneObject::Create("Holder");
  holder->AddComponent<CanvasGroup>()->SetAlpha(0.5f);
  screen->SetParent(holder->GetNode());
  ASSERT_EQ(QuadColors(Draw()).size(), 1u);
  EXPECT_NEAR(QuadColors(Draw())[0].a, 0.25f * 0.8f, 1e-5f);
}

TEST_F(DrawTest, CanvasesDrawBySortOrderAndChildrenAfterParents) {
  UI::SetScreenSize(1920, 1080);
  Node* fade = Screen(Canvas::kTopMost);
  Node* hud = Screen(0);
  Node* popup = Screen(100);
  auto mark = [](Node* n, float r) {
    return MakeImage("I", n, "", {0.5f, 0.5f}, {}, {10, 10}, Color{r, 0, 0, 1});
  };
  mark(fade, 0.9f);
  Image* parent = mark(hud, 0.1f);
  mark(parent->GetNode(), 0.2f);  // a child draws above its parent
  mark(hud, 0.3f);                // a later sibling draws above the earlier one and its children
  mark(popup, 0.5f);
  // A canvas nested in a screen draws in its own slot.
  SceneObject* nested = MakeCanvas("Nested", hud, 200);
  mark(nested->GetNode(), 0.7f);
  std::vector<float> order;
  for (Color c : QuadColors(Draw())) order.push_back(c.r);
  EXPECT_EQ(order, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 0.9f}));
  // The top-most cover also catches presses first.
  EXPECT_EQ(UI::Raycast({960, 540})->GetSceneObject()->GetNode()->Parent(), fade);
}

TEST_F(DrawTest, MasksClipDrawingAndPresses) {
  UI::SetScreenSize(1920, 1080);
  SceneObject* mask = MakeRect("Mask", Screen(), {0, 1}, {200, -200}, {400, 400});  // 0..400
  mask->AddComponent<RectMask>();
  // A button half inside the mask.
  Button* b = MakeButton("B", mask->GetNode(), "", {1, 0.5f}, {0, 0}, {200, 100}, Color::White());
  int clicks = 0;
  b->OnClick().AddListener([&] { ++clicks; });
  Click({350, 200});  // inside the mask
  Click({450, 200});  // outside it, over the hidden half
  EXPECT_EQ(clicks, 1);
  UiDrawList l;
  UI::BuildDrawList(l);
  ASSERT_FALSE(l.batches.empty());
  for (auto& batch : l.batches) {
    ASSERT_TRUE(batch.clip.has_value());
    EXPECT_EQ(*batch.clip, (Rect{0, 0, 400, 400}));
  }
  // Nested masks intersect; a quad wholly outside is not drawn at all.
  SceneObject* inner = MakeRect("Inner", mask->GetNode(), {0, 1}, {50, -50}, {100, 100});
  inner->AddComponent<RectMask>();
  MakeImage("Far", inner->GetNode(), "white", {0.5f, 0.5f}, {300, 0}, {50, 50});
  MakeImage("Near", inner->GetNode(), "white", {0.5f, 0.5f}, {40, 0}, {50, 50});
  l.Clear();
  UI::BuildDrawList(l);
  ASSERT_FALSE(l.batches.empty());
  EXPECT_EQ(*l.batches.back().clip, (Rect{0, 0, 100, 100}));
  EXPECT_EQ(l.batches.back().vertices.size(), 6u);  // only "Near"
}

TEST_F(DrawTest, FilledImagesShowTheirShareAndSlicedOnesKeepTheirBorders) {
  UI::SetScreenSize(1920, 1080);
  Image* bar = MakeImage("Bar", Screen(), "white", {0, 1}, {300, -100}, {400, 40});
  bar->type = Image::Type::kFilled;
  struct Case {
    Image::FillMethod method;
    Image::FillOrigin origin;
    float amount;
    Rect expect;
  } cases[] = {
      {Image::FillMethod::kHorizontal, Image::FillOrigin::kStart, 0.25f, {100, 80, 100, 40}},
      {Image::FillMethod::kHorizontal, Image::FillOrigin::kEnd, 0.25f, {400, 80, 100, 40}},
      {Image::FillMethod::kVertical, Image::FillOrigin::kStart, 0.5f, {100, 100, 400, 20}},
      {Image::FillMethod::kHorizontal, Image::FillOrigin::kStart, 1.0f, {100, 80, 400, 40}},
  };
  for (const Case& c : cases) {
    bar->fill_method = c.method;
    bar->fill_origin = c.origin;
    bar->SetFillAmount(c.amount);
    UiDrawList l = Draw();
    ASSERT_EQ(l.QuadCount(), 1);
    Rect r = QuadBounds(l, 0);
    EXPECT_NEAR(r.x, c.expect.x, 0.01f);
    EXPECT_NEAR(r.y, c.expect.y, 0.01f);
    EXPECT_NEAR(r.width, c.expect.width, 0.01f);
    EXPECT_NEAR(r.height, c.expect.height, 0.01f);
  }
  bar->SetFillAmount(-1);  // clamped: an empty bar draws nothing
  EXPECT_EQ(bar->FillAmount(), 0);
  EXPECT_EQ(Draw().QuadCount(), 0);
  bar->SetFillAmount(7);
  EXPECT_EQ(bar->FillAmount(), 1);

  // The button shape sliced at 600 x 100: nine pieces, corners of the picture's border size.
  bar->GetSceneObject()->SetActive(false);
  Image* button = MakeImage("Button", Screen(), "button", {0.5f, 0.5f}, {}, {600, 100});
  button->type = Image::Type::kSliced;
  UiDrawList l = Draw();
  ASSERT_EQ(l.QuadCount(), 9);
  float border = Pictures::Find("button")->border[0];
  EXPECT_NEAR(QuadBounds(l, 0).width, border, 0.01f);
  EXPECT_NEAR(QuadBounds(l, 1).width, 600 - 2 * border, 0.01f);
  // Tint: the image colour reaches every vertex.
  button->SetColor(Color{0.2f, 0.4f, 0.6f, 1});
  for (Color c : QuadColors(Draw())) EXPECT_EQ(c, (Color{0.2f, 0.4f, 0.6f, 1}));
}

TEST_F(DrawTest, TheRegistryDrawsTheToolkitsShapesAndEveryGeneratorsPictures) {
  // The toolkit's own shapes need no generator.
  for (const char* name : {"white", "button", "panel", "frame", "close", "glow"})
    EXPECT_TRUE(Pictures::Has(name)) << name;
  EXPECT_EQ(Pictures::Find("nope"), nullptr);
  // A generator added after the first lookup draws at once, and again after a reset.
  int runs = 0;
  Pictures::AddGenerator("test", [&] {
    ++runs;
    Pictures::Register("dot", Picture{std::make_shared<Texture>(1, 1, 4)});
  });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Pictures::Has("dot"));
  Pictures::Reset();
  EXPECT_EQ(runs, 1);  // not before the next lookup
  EXPECT_TRUE(Pictures::Has("dot"));
  EXPECT_EQ(runs, 2);
  // Registering under an existing name replaces the picture.
  auto t = std::make_shared<Texture>(2, 2, 4);
  Pictures::Register("button", Picture{t});
  EXPECT_EQ(Pictures::Find("button")->texture, t);
  Pictures::AddGenerator("test", [] {});  // replaced: the old one does not run again
  Pictures::Reset();
  EXPECT_FALSE(Pictures::Has("dot"));
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace zp::ui::test
