#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/text_mesh.h"
#include "tests/render/render_fixture.h"

namespace zp::test {
namespace {

// Mean colour of a rectangle of the picture.
Color Mean(const Picture& p, int x0, int y0, int x1, int y1) {
  double s[3] = {0, 0, 0};
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) s[c] += p.At(x, y)[c];
  return Color(s[0] / n / 255, s[1] / n / 255, s[2] / n / 255, 1);
}

TEST_F(RenderTest, BasicSceneMatchesReference) {
  BuildBasicScene();
  AddShape("box", meshes::Box({1, 1, 1}), {0, 0.5f, 0}, Color(0.85f, 0.2f, 0.2f, 1));
  AddShape("marker", meshes::Sphere(0.4f), {2.5f, 0.4f, 0}, Color(0.2f, 0.3f, 0.95f, 1));
  AddShape("capsule", meshes::Capsule(0.3f, 1.6f), {-2.5f, 0.8f, 1}, Color(0.9f, 0.8f, 0.2f, 1));
  Picture frame = Shoot();
  ExpectMatchesReference(frame, "basic");
}

TEST_F(RenderTest, ShadersStayInTheGlesSubset) {
  // The same sources under "#version 300 es" on an ES context draw the same picture.
  std::string error;
  ASSERT_TRUE(SwitchToGles(&error)) << "no OpenGL ES 3.0 context: " << error;
  ASSERT_NE(renderer_->ContextVersion().find("OpenGL ES"), std::string::npos)
      << renderer_->ContextVersion();
  BuildBasicScene();
  AddShape("box", meshes::Box({1, 1, 1}), {0, 0.5f, 0}, Color(0.85f, 0.2f, 0.2f, 1));
  AddShape("marker", meshes::Sphere(0.4f), {2.5f, 0.4f, 0}, Color(0.2f, 0.3f, 0.95f, 1));
  AddShape("capsule", meshes::Capsule(0.3f, 1.6f), {-2.5f, 0.8f, 1}, Color(0.9f, 0.8f, 0.2f, 1));
  ExpectMatchesReference(Shoot(), "basic");
}

TEST_F(RenderTest, PlusXMarkerAppearsOnTheRight) {
  // Camera behind the origin looking along +z: +x must be on the right, +y up.
  BuildBasicScene();
  AddShape("right", meshes::Box({1, 1, 1}), {3, 0.5f, 0}, Color(0.1f, 0.1f, 1.0f, 1));
  AddShape("up", meshes::Box({0.5f, 0.5f, 0.5f}), {0, 3.0f, 0}, Color(1.0f, 0.1f, 0.1f, 1));
  Picture p = Shoot();
  // Find the blue and the red box by their colour.
  double bx = 0, bn = 0, ry = 0, rn = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = p.At(x, y);
      if (c[2] > 120 && c[0] < 60 && c[1] < 60) bx += x, ++bn;
      if (c[0] > 120 && c[1] < 60 && c[2] < 60) ry += y, ++rn;
    }
  ASSERT_GT(bn, 20) << "blue +x box not visible";
  ASSERT_GT(rn, 5) << "red +y box not visible";
  EXPECT_GT(bx / bn, p.width * 0.6) << "+x box should be right of centre";
  EXPECT_LT(ry / rn, p.height * 0.4) << "+y box should be above centre";
  ExpectMatchesReference(p, "plus_x");
}

TEST_F(RenderTest, ShadowDarkensTheGroundBehindABox) {
  BuildBasicScene();
  // Sun low from the left: the shadow falls on the ground to the right of the box.
  Engine::Get().Find("sun")->GetNode()->SetRotation(Quaternion::Euler(35, 90, 0));
  auto* box = AddShape("box", meshes::Box({1, 2, 1}), {0, 1, 0}, Color(0.8f, 0.8f, 0.8f, 1));
  Picture with = Shoot();
  box->SetEnabled(false);
  Picture without = Shoot();
  // Right of the box on the ground: darker with the box (its shadow), same once it is disabled.
  Color shadowed = Mean(with, 92, 57, 116, 61), open = Mean(without, 92, 57, 116, 61);
  EXPECT_LT(shadowed.g, open.g * 0.85f);
  Color far_left_with = Mean(with, 5, 100, 30, 115),
        far_left_without = Mean(without, 5, 100, 30, 115);
  EXPECT_NEAR(far_left_with.g, far_left_without.g, 0.01f);
}

TEST_F(RenderTest, ResizedWindowRendersAtItsNewSize) {
  BuildBasicScene();
  AddShape("box", meshes::Box({1, 1, 1}), {0, 0.5f, 0}, Color(0.85f, 0.2f, 0.2f, 1));
  renderer_->SetWindowSize(kWidth * 2, kHeight);
  Picture wide = Shoot();
  ASSERT_EQ(wide.width, kWidth * 2);
  ASSERT_EQ(wide.height, kHeight);
  // The box stays in the middle and keeps its shape (the aspect follows the window).
  int x0 = wide.width, x1 = 0, y0 = wide.height, y1 = 0;
  for (int y = 0; y < wide.height; ++y)
    for (int x = 0; x < wide.width; ++x) {
      const uint8_t* c = wide.At(x, y);
      if (c[0] > 120 && c[1] < 80 && c[2] < 80) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  ASSERT_LT(x0, x1);
  EXPECT_NEAR((x0 + x1) / 2.0, wide.width / 2.0, 3);
  EXPECT_NEAR(static_cast<double>(x1 - x0) / (y1 - y0), 1.0, 0.35);
}

TEST_F(RenderTest, FogBlendsFarShapesIntoTheFogColour) {
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetForward({0, 0, 1});
  RenderSettings& rs = RenderSettings::Current();
  rs.skybox = nullptr;
  rs.fog_start = 40;
  rs.fog_end = 160;
  // A wide red wall 100 m ahead: between fog start (40) and end (160) it is partly fogged.
  AddShape("wall", meshes::Box({200, 60, 1}), {0, 3, 100}, Color(1, 0, 0, 1));
  Picture clear = Shoot();
  rs.fog = true;
  rs.fog_color = Color(0, 0, 1, 1);
  Picture fogged = Shoot();
  const uint8_t* a = clear.At(kWidth / 2, kHeight / 2 - 10);
  const uint8_t* b = fogged.At(kWidth / 2, kHeight / 2 - 10);
  EXPECT_GT(a[0], 100);
  EXPECT_LT(a[2], 40);
  EXPECT_LT(b[0], a[0] - 60);  // less red, more fog blue
  EXPECT_GT(b[2], a[2] + 60);
}

TEST_F(RenderTest, SkyRotationTurnsTheClouds) {
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetForward({0, 0.2f, 1});
  Picture a = Shoot();
  RenderSettings::Current().skybox->SetFloat("_Rotation", 40);
  Picture b = Shoot();
  EXPECT_GT(DifferentShare(a, b, 8), 0.02);
  RenderSettings::Current().skybox->SetFloat("_Rotation", 0);
  Picture c = Shoot();
  EXPECT_EQ(DifferentShare(a, c, 0), 0.0);
}

TEST_F(RenderTest, InstancingDrawsRepeatedShapesInOneCall) {
  BuildBasicScene();
  auto mat = std::make_shared<Material>(ShaderKind::kLit, Color(0.7f, 0.3f, 0.3f, 1));
  for (int i = 0; i < 50; ++i) {
    SceneObject* o = SceneObject::Create("b");
    o->GetNode()->SetPosition({(i % 10) - 4.5f, 0.25f, (i / 10) * 1.0f});
    auto* r = o->AddComponent<MeshRenderer>(meshes::Box({0.5f, 0.5f, 0.5f}), mat);
    r->SetTint(Color(1, 1, (i % 3) / 2.0f, 1));                            // tints keep the batch
    if (i % 5 == 0) r->GetMaterial()->color = Color(0.2f, 0.9f, 0.2f, 1);  // so do own copies
  }
  renderer_->Render();
  FrameStats s = renderer_->LastFrame();
  EXPECT_EQ(s.instances, 51 * 2);  // ground + boxes, in the shadow pass and the main pass
  // shadow: ground + boxes (2); main: sky, ground, boxes (3); composite (1).
  EXPECT_EQ(s.draw_calls, 6);
}

TEST_F(RenderTest, ShadowPassDrawsCoarseCopiesAndSkipsSpecks) {
  BuildBasicScene();
  MeshPtr ball = meshes::Sphere(0.5f);
  ASSERT_TRUE(ball->shadow_mesh);
  AddShape("ball", ball, {0, 0.5f, 0}, Color(0.9f, 0.3f, 0.3f, 1));
  AddShape("eye", meshes::Sphere(0.03f, 8, 6), {0.3f, 0.9f, -0.4f}, Color(0, 0, 0, 1));
  renderer_->Render();
  int ground = meshes::Plane(30)->TriangleCount();
  // Shadow pass: ground and the ball's coarse copy (the eye is too small to cast); main pass:
  // ground, ball and eye (the sky's full-screen triangle is not counted).
  EXPECT_EQ(renderer_->LastFrame().triangles, ground + ball->shadow_mesh->TriangleCount() + ground +
                                                  ball->TriangleCount() +
                                                  meshes::Sphere(0.03f, 8, 6)->TriangleCount());
}

TEST_F(RenderTest, ShapesOutsideTheViewAreNotDrawn) {
  BuildBasicScene();
  Engine::Get().Find("sun")->GetComponent<DirectionalLight>()->shadows = false;
  renderer_->Render();
  int ground_only = renderer_->LastFrame().instances;
  // Behind the camera (at z = -8, looking along +z), and far to the side: culled.
  AddShape("behind", meshes::Box({1, 1, 1}), {0, 1, -12}, Color(1, 0, 0, 1));
  AddShape("aside", meshes::Box({1, 1, 1}), {60, 1, 0}, Color(1, 0, 0, 1));
  renderer_->Render();
  EXPECT_EQ(renderer_->LastFrame().instances, ground_only);
  // A long thin bar whose centre is out of view but whose end reaches into it: drawn.
  auto* bar = AddShape("bar", meshes::Box({1, 1, 1}), {14, 1, 0}, Color(1, 0, 0, 1));
  bar->mesh_scale = {26, 0.2f, 0.2f};
  Picture p = Shoot();
  EXPECT_EQ(renderer_->LastFrame().instances, ground_only + 1);
  int red = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4) red += p.rgba[i] > 150 && p.rgba[i + 1] < 60;
  EXPECT_GT(red, 20);
}

TEST_F(RenderTest, PostProcessingSwitchesPerCamera) {
  SceneObject* cam = BuildBasicScene();
  AddShape("box", meshes::Box({1, 1, 1}), {0, 0.5f, 0}, Color(0.85f, 0.2f, 0.2f, 1));
  auto* post = cam->AddComponent<PostProcessLayer>();
  Picture on = Shoot();
  post->SetEnabled(false);
  Picture off = Shoot();
  EXPECT_GT(DifferentShare(on, off, 6), 0.2);
  // The vignette darkens the corners relative to the plain frame.
  Color corner_on = Mean(on, 0, 0, 12, 12), corner_off = Mean(off, 0, 0, 12, 12);
  EXPECT_LT(corner_on.r + corner_on.g + corner_on.b, corner_off.r + corner_off.g + corner_off.b);
}

TEST_F(RenderTest, TextMeshDrawsLatinAndCjkNames) {
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetPosition({0, 1, -4});
  cam->GetNode()->SetForward({0, 0, 1});
  RenderSettings::Current().skybox = nullptr;
  SceneObject* label = SceneObject::Create("label");
  label->GetNode()->SetPosition({0, 1.2f, 0});
  auto* text = label->AddComponent<TextMesh>();
  text->SetCharacterSize(0.6f);
  text->SetText("Zoë 名字");
  text->SetColor(Color(1, 1, 1, 1));
  EXPECT_EQ(text->MissingGlyphs(), 0);
  EXPECT_GT(text->Size().x, 1.0f);
  Picture p = Shoot();
  int white = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    if (p.rgba[i] > 200 && p.rgba[i + 1] > 200 && p.rgba[i + 2] > 200) ++white;
  EXPECT_GT(white, 60);
  ExpectMatchesReference(p, "text");
}

TEST_F(RenderTest, TextLabelsDrawInOneCallNearestOnTop) {
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetPosition({0, 1, -4});
  cam->GetNode()->SetForward({0, 0, 1});
  RenderSettings::Current().skybox = nullptr;
  Engine::Get().Find("sun")->GetComponent<DirectionalLight>()->shadows = false;
  auto label = [](const char* name, Vector3 at, Color colour) {
    SceneObject* o = SceneObject::Create(name);
    o->GetNode()->SetPosition(at);
    auto* t = o->AddComponent<TextMesh>();
    t->SetCharacterSize(0.8f);
    t->SetText("MMMM");
    t->SetColor(colour);
    return t;
  };
  auto count = [](const Picture& p, bool (*is)(const uint8_t*)) {
    int n = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) n += is(&p.rgba[i]);
    return n;
  };
  auto red = [](const uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; };
  auto green = [](const uint8_t* c) { return c[1] > 200 && c[0] < 100 && c[2] < 100; };
  TextMesh* near_label = label("near", {0, 1, 0.5f}, Color(1, 0, 0, 1));
  int near_alone = count(Shoot(), red);
  int one_label_calls = renderer_->LastFrame().draw_calls;
  // A far black label behind the near red one, and a green one off to the side: still one call
  // for all the text, and the nearer label stays whole on top.
  label("far", {0, 1, 2}, Color(0, 0, 0, 1));
  label("side", {-1.6f, 0.2f, 1}, Color(0, 1, 0, 1));
  Picture p = Shoot();
  EXPECT_EQ(renderer_->LastFrame().draw_calls, one_label_calls);
  EXPECT_EQ(renderer_->LastFrame().instances, 1 + 3);  // ground and the labels
  EXPECT_GT(near_alone, 100);
  EXPECT_EQ(count(p, red), near_alone) << "the far label covers part of the near one";
  EXPECT_GT(count(p, green), 30);
  near_label->SetEnabled(false);
  EXPECT_LT(count(Shoot(), red), 10);
}

TEST_F(RenderTest, OverlayDiscsDrawOverTheFrameInWindowPixels) {
  BuildBasicScene();
  Picture plain = Shoot();
  // Origin top left: a white disc at (30, 20) of radius 10 and nothing elsewhere.
  renderer_->overlay.push_back({30, 20, 10, 1, 1, 1, 0.8f});
  Picture with = Shoot();
  const uint8_t* c = with.At(30, 20);
  EXPECT_GT(c[0], plain.At(30, 20)[0] + 40);
  EXPECT_GT(c[2], 200);
  EXPECT_EQ(std::memcmp(with.At(30, 40), plain.At(30, 40), 4), 0);  // below the disc
  EXPECT_EQ(std::memcmp(with.At(80, 100), plain.At(80, 100), 4), 0);
  renderer_->overlay.clear();
}

}  // namespace
}  // namespace zp::test
