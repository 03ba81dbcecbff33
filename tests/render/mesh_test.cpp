// Procedural meshes and text layout, with no GL context.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/statics.h"
#include "engine/render/camera.h"
#include "engine/render/glyph_atlas.h"
#include "engine/render/matrix.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"

namespace zp {
namespace {

// The winding test treats each shape as convex and centred on the origin, so a triangle faces
// outward when its cross-product normal points the same way as its centroid. A shape built off
// centre or with a hollow would need another test.
TEST(Meshes, EveryShapeFacesOutwardAndIsSized) {
  struct Case {
    const char* name;
    MeshPtr mesh;
    // Full extents, not half: a sphere of radius 0.5 is 1 across, and the capsule's 1.5 includes
    // its caps. The hex prism of radius 1 measures 2 between corners along x and √3 ≈ 1.732
    // between flats along z.
    Vector3 size;
  } cases[] = {
      {"box", meshes::Box({1, 2, 3}), {1, 2, 3}},
      {"sphere", meshes::Sphere(0.5f), {1, 1, 1}},
      {"capsule", meshes::Capsule(0.25f, 1.5f), {0.5f, 1.5f, 0.5f}},
      {"cylinder", meshes::Cylinder(0.5f, 2), {1, 2, 1}},
      {"hex", meshes::HexPrism(1, 0.5f), {2, 0.5f, 1.7320508f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh& m = *c.mesh;
    // An empty mesh would pass the triangle loop below without a single check, so it stops the
    // test here.
    ASSERT_GT(m.TriangleCount(), 0);
    Vector3 size = m.GetBounds().Size();
    EXPECT_NEAR(size.x, c.size.x, 1e-3f);
    EXPECT_NEAR(size.y, c.size.y, 1e-3f);
    EXPECT_NEAR(size.z, c.size.z, 1e-3f);
    int inward = 0, bad_normals = 0, degenerate = 0;
    for (size_t t = 0; t < m.indices.size(); t += 3) {
      const Vertex &a = m.vertices[m.indices[t]], &b = m.vertices[m.indices[t + 1]],
                   &d = m.vertices[m.indices[t + 2]];
      Vector3 n = Vector3::Cross(b.position - a.position, d.position - a.position);
      // The cross product's length is twice the triangle's area, so this squared limit catches
      // doubled areas below 1e-6. Such a triangle has no usable direction and must not reach the
      // two dot products.
      if (n.SqrMagnitude() < 1e-12f) {
        ++degenerate;  // triangles without area cost the GPU for nothing
        continue;
      }
      Vector3 centroid = (a.position + b.position + d.position) / 3;
      if (Vector3::Dot(n, centroid) <= 0) ++inward;
      // Only the first corner's normal is compared, and only for its side: smooth shading may tilt
      // it away from the flat normal, but not past 90 degrees.
      if (Vector3::Dot(n, a.normal) <= 0) ++bad_normals;
    }
    EXPECT_EQ(inward, 0);
    EXPECT_EQ(bad_normals, 0);
    EXPECT_EQ(degenerate, 0);
    if (const Mesh* shadow = m.shadow_mesh.get()) {
      // The shadow pass's copy: the same extent with fewer triangles.
      EXPECT_LT(shadow->TriangleCount(), m.TriangleCount());
      EXPECT_NEAR(shadow->GetBounds().Size().y, c.size.y, 1e-3f);
    }
  }
}

TEST(Meshes, SameParametersShareOneMesh) {
  EXPECT_EQ(meshes::Box({1, 1, 1}), meshes::Box({1, 1, 1}));
  EXPECT_NE(meshes::Box({1, 1, 1}), meshes::Box({1, 1, 2}));
  MeshPtr a = meshes::Sphere(0.5f);
  // Resetting the statics must empty the mesh cache. Because a still holds the first sphere, a new
  // one cannot land on the same address and look equal by chance.
  ResetStatics();
  EXPECT_NE(a, meshes::Sphere(0.5f));
}

TEST(Matrices, ViewMapsForwardToMinusZAndRightToPlusX) {
  Matrix4 v = Matrix4::View({0, 0, 0}, Quaternion::Identity());
  Vector3 ahead = v.MultiplyPoint({0, 0, 5}), right = v.MultiplyPoint({1, 0, 0});
  EXPECT_FLOAT_EQ(ahead.z, -5);
  EXPECT_FLOAT_EQ(right.x, 1);
  // Unequal scales together with a rotation and an offset make the inverse undo all three; a
  // transposed rotation alone would not bring the point back.
  Matrix4 m = Matrix4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
  Vector3 p = (Matrix4::Inverse(m) * m).MultiplyPoint({0.3f, -0.7f, 2});
  EXPECT_NEAR(p.x, 0.3f, 1e-4f);
  EXPECT_NEAR(p.y, -0.7f, 1e-4f);
  EXPECT_NEAR(p.z, 2, 1e-4f);
}

TEST(Cameras, ViewportPointsFollowTheWorldFrame) {
  Engine::Get().Reset();
  SceneObject* o = SceneObject::Create("camera");
  // At height 1 and z = -5, the point (0, 1, 5) lies on the camera's axis at a distance of 5 -
  // (-5) = 10.
  o->GetNode()->SetPosition({0, 1, -5});
  auto* cam = o->AddComponent<Camera>();
  struct Case {
    Vector3 world;
    float x, y, z;  // expected viewport x, y (-1: just the side of 0.5) and distance
  } cases[] = {{{0, 1, 5}, 0.5f, 0.5f, 10}, {{3, 1, 5}, 1, 0.5f, 10}, {{0, 3, 5}, 0.5f, 1, 10}};
  for (const Case& c : cases) {
    Vector3 v = cam->WorldToViewportPoint(c.world, 16.0f / 9);
    EXPECT_NEAR(v.z, c.z, 1e-3f);
    // Only 0.5 is compared as a value. Any other entry asks just for the right or upper half, so
    // the 1s in the table do not mean the edge of the view.
    if (c.x == 0.5f)
      EXPECT_NEAR(v.x, 0.5f, 1e-4f);
    else
      EXPECT_GT(v.x, 0.5f);
    if (c.y == 0.5f)
      EXPECT_NEAR(v.y, 0.5f, 1e-4f);
    else
      EXPECT_GT(v.y, 0.5f);
  }
  Engine::Get().Reset();
}

TEST(NullRenderer, HeadlessDrawsNothingAndCountsRenderers) {
  Engine::Get().Reset();
  RenderOptions o;
  o.headless = true;
  auto r = Renderer::Create(o);
  EXPECT_FALSE(r->HasContext());
  EXPECT_EQ(Renderer::Current(), r.get());
  SceneObject* a = SceneObject::Create("a");
  a->AddComponent<MeshRenderer>(meshes::Box(), nullptr);
  // The disabled renderer has to stay out of the statistics, so two renderers in the scene give
  // one instance.
  SceneObject::Create("b")->AddComponent<MeshRenderer>(meshes::Box(), nullptr)->SetEnabled(false);
  r->Render();
  EXPECT_EQ(r->LastFrame().instances, 1);
  EXPECT_FALSE(r->SaveScreenshot("/nonexistent/x.png"));
  Engine::Get().Reset();
}

// Each rejected byte gives its own U+FFFD and decoding resumes at the next byte. ED A0 80 would
// spell the surrogate U+D800, so it yields three replacements, while the x after FF is kept.
TEST(Text, Utf8DecodingReplacesMalformedBytes) {
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"Ab", U"Ab"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE5\x90\x8D", U"\u540D"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC3", U"\uFFFD"},                      // truncated
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xFFx", U"\uFFFDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.in;
}

TEST(Text, LabelsInEveryScriptHaveAllGlyphsAndCentre) {
  Engine::Get().Reset();
  ResetStatics();
  SceneObject* o = SceneObject::Create("label");
  auto* text = o->AddComponent<TextMesh>();
  for (const char* name : {"Player", "Élodie", "Straße ẞ", "Дмитрий", "小明", "さくら〜", "민준"}) {
    text->SetText(name);
    EXPECT_EQ(text->MissingGlyphs(), 0) << name;
    Bounds b = text->GetMesh()->GetBounds();
    EXPECT_NEAR(b.Center().x, 0, text->CharacterSize() * 0.2f) << name;
  }
  text->SetText("a\nb");
  EXPECT_GT(text->Size().y, text->CharacterSize() * 1.5f);
  Engine::Get().Reset();
}

TEST(Text, FullAtlasStartsOverAndOlderLabelsRebuild) {
  Engine::Get().Reset();
  ResetStatics();
  GlyphAtlas::Reset(96);  // room for about six glyphs at 48 px
  SceneObject* a = SceneObject::Create("a");
  auto* first = a->AddComponent<TextMesh>();
  first->SetText("Abc");
  // Holding the old mesh keeps its address taken, so the later inequality proves that a new one
  // was built.
  MeshPtr before = first->GetMesh();
  EXPECT_EQ(GlyphAtlas::Get().Generation(), 0u);
  SceneObject* b = SceneObject::Create("b");
  auto* second = b->AddComponent<TextMesh>();
  second->SetText("DEFGHIJKLM");  // does not fit beside "Abc": the atlas starts over
  EXPECT_GE(GlyphAtlas::Get().Generation(), 1u);
  EXPECT_EQ(second->MissingGlyphs(), 0);
  // The first label learns of the new generation only while a frame runs. Until then its texture
  // coordinates refer to a layout the atlas has dropped.
  Engine::Get().RunFrames(1, 0.02f);
  EXPECT_NE(first->GetMesh(), before) << "the older label was not laid out again";
  EXPECT_EQ(first->MissingGlyphs(), 0);
  Engine::Get().Reset();
  // Drops the tiny atlas, which later tests would otherwise inherit.
  GlyphAtlas::Reset();
}

// The pixels of a glyph in the atlas, row by row, after its size.
std::vector<uint8_t> GlyphPixels(const Glyph& g) {
  // Reads the texture as it is now, so g must come from the atlas's current generation.
  const Texture& t = *GlyphAtlas::Get().GetTexture();
  // Adding 0.5 rounds to the nearest texel: a product of 6.9999 becomes 7, where a plain cast
  // would give 6.
  int x0 = static_cast<int>(g.u0 * t.width + 0.5f), x1 = static_cast<int>(g.u1 * t.width + 0.5f);
  int y0 = static_cast<int>(g.v0 * t.height + 0.5f), y1 = static_cast<int>(g.v1 * t.height + 0.5f);
  // The size goes first so that a 2 by 3 glyph never equals a 3 by 2 one with the same bytes. Each
  // side is stored in one byte and would wrap above 255.
  std::vector<uint8_t> out = {static_cast<uint8_t>(x1 - x0), static_cast<uint8_t>(y1 - y0)};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.push_back(t.pixels[static_cast<size_t>(y) * t.width + x]);
  return out;
}

TEST(Text, CjkCharactersTakeTheFormOfTheirLanguage) {
  Engine::Get().Reset();
  ResetStatics();
  ASSERT_TRUE(GlyphAtlas::Get().HasFonts());
  struct Case {
    const char* code;
    std::optional<CjkForm> form;
  } languages[] = {
      {"cn", CjkForm::kSimplifiedChinese},  {"kr", CjkForm::kKorean}, {"jp", CjkForm::kJapanese},
      {"tw", CjkForm::kTraditionalChinese}, {"fr", std::nullopt},     {"", std::nullopt}};
  for (const Case& c : languages) EXPECT_EQ(CjkFormForLanguage(c.code), c.form) << c.code;

  GlyphAtlas& atlas = GlyphAtlas::Get();
  // 直 and 骨 are drawn differently in Chinese and Japanese; a Latin letter is one glyph for all.
  for (uint32_t cp : {0x76F4u, 0x9AA8u}) {
    SCOPED_TRACE(cp);
    // The pixels are copied out at once, so the comparison does not depend on a glyph reference
    // outliving the next lookup.
    std::vector<uint8_t> jp = GlyphPixels(atlas.Find(cp, CjkForm::kJapanese));
    std::vector<uint8_t> sc = GlyphPixels(atlas.Find(cp, CjkForm::kSimplifiedChinese));
    // Without this, a fallback drawn for a missing glyph could differ from the Japanese form and
    // pass as the Chinese one.
    ASSERT_TRUE(atlas.Find(cp, CjkForm::kSimplifiedChinese).found);
    EXPECT_NE(jp, sc);
    EXPECT_EQ(GlyphPixels(atlas.Find(cp)), jp) << "the default form changed";
  }
  const Glyph& a_jp = atlas.Find('A', CjkForm::kJapanese);
  const Glyph& a_kr = atlas.Find('A', CjkForm::kKorean);
  // Compares addresses, not contents: both lookups must return the same atlas entry, so Latin
  // letters are not stored once per form.
  EXPECT_EQ(&a_jp, &a_kr);

  // A label names its language; one that names none follows the atlas's default.
  SceneObject* o = SceneObject::Create("label");
  auto* text = o->AddComponent<TextMesh>();
  // Fetches the mesh anew on each call, since a change of text or language may replace it. The
  // first vertex lies on the glyph's left edge, so its u equals the glyph's u0.
  auto first_u = [&] { return text->GetMesh()->vertices.at(0).uv.x; };
  text->SetText("\u76F4");
  float plain_u = first_u();
  EXPECT_FLOAT_EQ(plain_u, atlas.Find(0x76F4, CjkForm::kJapanese).u0);
  // No frame runs between this call and the read below, so the mesh has to be up to date as soon
  // as it is asked for.
  text->SetLanguage("cn");
  EXPECT_FLOAT_EQ(first_u(), atlas.Find(0x76F4, CjkForm::kSimplifiedChinese).u0);
  text->SetLanguage("");
  atlas.SetDefaultCjkForm(CjkForm::kSimplifiedChinese);
  EXPECT_EQ(GlyphPixels(atlas.Find(0x76F4)),
            GlyphPixels(atlas.Find(0x76F4, CjkForm::kSimplifiedChinese)));
  Engine::Get().Reset();
  // Also undoes the default form set above, as the last check confirms; otherwise it would leak
  // into later tests.
  ResetStatics();
  EXPECT_EQ(GlyphAtlas::Get().DefaultCjkForm(), CjkForm::kJapanese);
}

}  // namespace
}  // namespace zp
