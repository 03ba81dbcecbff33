// How the default look treats colour: the post pass keeps hue and saturation, nothing non-finite
// reaches the picture, shade keeps its colour, fog stays far away, the sky is blue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/render/render_fixture.h"

namespace zp::test {
namespace {

struct Hsv {
  float h, s, v;  // degrees, 0..1, 0..1
};

Hsv ToHsv(float r, float g, float b) {
  float hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  float h = 0;
  if (d > 1e-6f) {
    if (hi == r)
      h = 60 * std::fmod((g - b) / d + 6, 6.0f);
    else if (hi == g)
      h = 60 * ((b - r) / d + 2);
    else
      h = 60 * ((r - g) / d + 4);
  }
  return {h, hi > 0 ? d / hi : 0, hi};
}

float HueDistance(float a, float b) {
  float d = std::fabs(a - b);
  return std::min(d, 360 - d);
}

// Mean colour of a square of side 2 * half + 1 around (x, y), as HSV.
Hsv MeanHsv(const Picture& p, int x, int y, int half) {
  double s[3] = {0, 0, 0};
  int n = 0;
  for (int j = y - half; j <= y + half; ++j)
    for (int i = x - half; i <= x + half; ++i, ++n)
      for (int c = 0; c < 3; ++c) s[c] += p.At(i, j)[c];
  return ToHsv(s[0] / n / 255, s[1] / n / 255, s[2] / n / 255);
}

double MeanSaturation(const Picture& p) {
  double sum = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    sum += ToHsv(p.rgba[i] / 255.0f, p.rgba[i + 1] / 255.0f, p.rgba[i + 2] / 255.0f).s;
  return sum / (p.rgba.size() / 4);
}

int DarkPixels(const Picture& p) {
  int n = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    n += std::max({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]}) < 24;
  return n;
}

Color Hex(uint32_t rgb) {
  return Color(((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, 1);
}

// The candy palette of the world and the figures' colours.
const uint32_t kPalette[] = {0xFF4D4D, 0xFFD23F, 0x3D8BFF, 0xFF6FB5,
                             0x3DDC84, 0x9B5CFF, 0xF28C33, 0x7EC8FF};

TEST_F(RenderTest, PostPassKeepsTheHueAndSaturationOfColourPatches) {
  // A wall of patches facing the camera: the top row flat colours (mid-tones and full
  // primaries), the bottom row the same colours lit by the sun from behind the camera, so the
  // tone curve sees values above 1.
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetPosition({0, 0, -10});
  cam->GetNode()->SetForward({0, 0, 1});
  Engine::Get().Find("sun")->GetNode()->SetRotation(Quaternion::Euler(10, 10, 0));
  auto* post = cam->AddComponent<PostProcessLayer>();
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    float x = (i - (n - 1) * 0.5f) * 1.4f;
    auto unlit = std::make_shared<Material>(ShaderKind::kUnlit, Hex(kPalette[i]));
    SceneObject* a = SceneObject::Create("flat");
    a->GetNode()->SetPosition({x, 1, 0});
    a->AddComponent<MeshRenderer>(meshes::Box({1, 1, 0.2f}), unlit);
    AddShape("lit", meshes::Box({1, 1, 0.2f}), {x, -0.6f, 0}, Hex(kPalette[i]));
  }
  Engine::Get().Find("ground")->SetActive(false);
  Picture on = Shoot();
  post->SetEnabled(false);
  Picture off = Shoot();
  double sat_on = MeanSaturation(on), sat_off = MeanSaturation(off);
  std::printf("mean saturation with the post pass %.3f, without %.3f\n", sat_on, sat_off);
  EXPECT_GT(sat_on, sat_off * 0.9);
  for (int i = 0; i < n; ++i) {
    for (float y : {1.0f, -0.6f}) {
      Vector3 v = cam->GetComponent<Camera>()->WorldToViewportPoint(
          {(i - (n - 1) * 0.5f) * 1.4f, y, -0.1f}, static_cast<float>(kWidth) / kHeight);
      int px = static_cast<int>(v.x * kWidth), py = static_cast<int>((1 - v.y) * kHeight);
      Hsv a = MeanHsv(off, px, py, 2), b = MeanHsv(on, px, py, 2);
      Color c = Hex(kPalette[i]);
      Hsv want = ToHsv(c.r, c.g, c.b);
      SCOPED_TRACE(testing::Message() << std::hex << kPalette[i] << std::dec << " at y " << y);
      if (y > 0) {
        // Flat patches: drawn as they are without the post pass, and the post pass keeps them.
        EXPECT_LT(HueDistance(a.h, want.h), 3.0f);
        EXPECT_NEAR(a.s, want.s, 0.03f);
        EXPECT_LT(HueDistance(a.h, b.h), 4.0f);
        EXPECT_GT(b.s, a.s * 0.95f);
        EXPECT_GT(b.v, a.v * 0.85f);
      } else {
        // Lit patches go above 1 where the sun meets them: the picture without the post pass
        // clips each channel (and shifts the hue); the tone curve keeps the colour's hue and
        // most of its saturation.
        EXPECT_LT(HueDistance(b.h, want.h), 8.0f);
        EXPECT_GT(b.s, want.s * 0.8f);
      }
    }
  }
}

TEST_F(RenderTest, NonFiniteShadingStaysOutOfThePicture) {
  // A shape whose shading is not finite (a NaN or infinite colour, normals of zero length) must
  // not darken more of the picture with the post pass than without it: the bloom spread one such
  // pixel over a 44-pixel square before.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Color tint;
    bool zero_normals;
  } cases[] = {{"nan colour", Color(nan, 0.5f, 0.5f, 1), false},
               {"infinite colour", Color(inf, inf, 0.5f, 1), false},
               {"zero normals", Color(0.8f, 0.5f, 0.3f, 1), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Get().Reset();
    ResetStatics();
    SceneObject* cam = BuildBasicScene();
    auto* post = cam->AddComponent<PostProcessLayer>();
    auto mesh = std::make_shared<Mesh>(*meshes::Box({0.6f, 0.6f, 0.6f}));
    if (c.zero_normals)
      for (Vertex& v : mesh->vertices) v.normal = Vector3::Zero();
    AddShape("odd", mesh, {0, 0.8f, 0}, Color::White())->SetTint(c.tint);
    Picture on = Shoot();
    post->SetEnabled(false);
    Picture off = Shoot();
    EXPECT_LE(DarkPixels(on), DarkPixels(off));
    if (c.zero_normals) {
      EXPECT_EQ(DarkPixels(off), 0);
    }
  }
}

TEST_F(RenderTest, SurfacesFacingTheCameraHeadOnStayFinite) {
  // A lit face turned so that the ray through one pixel's centre runs along its normal, where
  // dot(normal, view) rounds to just above 1: the rim's pow() of a negative base gave NaN there
  // (the black square on a torso in zp-lab walk). Several turns and distances, since the
  // rounding depends on them.
  SceneObject* cam = BuildBasicScene();
  cam->AddComponent<PostProcessLayer>();
  Camera* camera = cam->GetComponent<Camera>();
  const float aspect = static_cast<float>(kWidth) / kHeight;
  const float tan_half = std::tan(camera->field_of_view * 0.5f * kPi / 180);
  // The centre of pixel (kWidth / 2, kHeight / 2) in the camera's own frame (+z forward).
  const Vector3 pixel_ray = Vector3(tan_half * aspect / kWidth, tan_half / kHeight, 1).Normalized();
  auto* wall =
      AddShape("wall", meshes::Box({3, 3, 0.2f}), {0, 1.5f, 0}, Color(0.3f, 0.7f, 0.35f, 1));
  int worst = 0;
  for (int i = 0; i < 32; ++i) {
    Quaternion turn = Quaternion::Euler(-10.0f + 0.9f * i, 35.0f + 7.3f * i, 0);
    wall->GetNode()->SetRotation(turn);
    Vector3 front = turn * Vector3::Back();  // normal of the wall's -z face
    Quaternion look =
        Quaternion::LookRotation(front * -1.0f) *
        Quaternion::Inverse(Quaternion::FromToRotation(Vector3::Forward(), pixel_ray));
    cam->GetNode()->SetRotation(look);
    cam->GetNode()->SetPosition(Vector3(0, 1.5f, 0) + front * (4.0f + 0.23f * i));
    worst = std::max(worst, DarkPixels(Shoot()));
  }
  EXPECT_EQ(worst, 0);
}

TEST_F(RenderTest, ShadeKeepsItsColour) {
  // Lit from behind, the faces seen by the camera get only the sky's fill and the rim: they keep
  // the hue and most of the brightness of their colour instead of turning brown or black.
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetPosition({0, 1, -5});
  cam->GetNode()->SetForward({0, 0, 1});
  Engine::Get().Find("sun")->GetNode()->SetRotation(Quaternion::Euler(40, 180, 0));
  const uint32_t colours[] = {0xF28C33, 0x3DDC84, 0xFF4D4D, 0x3D8BFF};
  for (int i = 0; i < 4; ++i)
    AddShape("figure", meshes::Box({0.8f, 1.2f, 0.8f}), {(i - 1.5f) * 1.1f, 1, 0}, Hex(colours[i]));
  Picture p = Shoot();
  for (int i = 0; i < 4; ++i) {
    Vector3 v = cam->GetComponent<Camera>()->WorldToViewportPoint(
        {(i - 1.5f) * 1.1f, 1, -0.4f}, static_cast<float>(kWidth) / kHeight);
    Hsv got = MeanHsv(p, static_cast<int>(v.x * kWidth), static_cast<int>((1 - v.y) * kHeight), 2);
    Color c = Hex(colours[i]);
    Hsv want = ToHsv(c.r, c.g, c.b);
    SCOPED_TRACE(testing::Message() << std::hex << colours[i]);
    EXPECT_LT(HueDistance(got.h, want.h), 15.0f);
    EXPECT_GT(got.s, want.s * 0.7f);
    EXPECT_GT(got.v, want.v * 0.62f);
  }
}

TEST_F(RenderTest, DefaultFogLeavesTheFollowDistanceCrispAndHidesTheFar) {
  SceneObject* cam = BuildBasicScene();
  cam->GetNode()->SetForward({0, 0, 1});
  RenderSettings& rs = RenderSettings::Current();
  rs = RenderSettings();  // the defaults, fog on
  rs.skybox = nullptr;
  auto* near_box = AddShape("near", meshes::Box({2, 2, 2}), {0, 3, 14 - 8}, Color(1, 0, 0, 1));
  Picture fogged = Shoot();
  rs.fog = false;
  Picture clear = Shoot();
  const uint8_t *a = clear.At(kWidth / 2, kHeight / 2), *b = fogged.At(kWidth / 2, kHeight / 2);
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(a[ch], b[ch], 2) << "channel " << ch;
  near_box->SetEnabled(false);
  // Far beyond the play area the fog has all but covered a shape.
  AddShape("far", meshes::Box({120, 120, 2}), {0, 3, 280}, Color(1, 0, 0, 1));
  rs.fog = true;
  Picture far = Shoot();
  const uint8_t* f = far.At(kWidth / 2, kHeight / 2);
  Color fog = rs.fog_color;
  EXPECT_NEAR(f[0], fog.r * 255, 25);
  EXPECT_NEAR(f[2], fog.b * 255, 25);
}

TEST_F(RenderTest, DefaultSkyIsBlueFromHorizonToZenith) {
  SceneObject* cam = BuildBasicScene();
  Engine::Get().Find("ground")->SetActive(false);
  Engine::Get().Find("sun")->SetActive(false);  // no sun glare in the measured spots
  struct Case {
    Vector3 forward;
    int y;
    uint32_t want;
  } cases[] = {{{0, 0, 1}, kHeight / 2 - 2, 0x7EC8FF}, {{0, 1, 0.001f}, kHeight / 2, 0x3D8BFF}};
  for (const Case& c : cases) {
    cam->GetNode()->SetForward(c.forward);
    Picture p = Shoot();
    // Straight ahead and straight up there is no cloud.
    const uint8_t* got = p.At(kWidth / 2, c.y);
    Color want = Hex(c.want);
    SCOPED_TRACE(testing::Message() << std::hex << c.want);
    EXPECT_NEAR(got[0], want.r * 255, 20);
    EXPECT_NEAR(got[1], want.g * 255, 20);
    EXPECT_NEAR(got[2], want.b * 255, 20);
  }
}

}  // namespace
}  // namespace zp::test
