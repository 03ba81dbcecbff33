#include "tests/render/render_fixture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace zp::test {

bool LoadPng(const std::string& path, Picture& out) {
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &out.width, &out.height, &n, 4);
  if (!data) return false;
  out.rgba.assign(data, data + static_cast<size_t>(out.width) * out.height * 4);
  stbi_image_free(data);
  return true;
}

bool SavePng(const std::string& path, const Picture& p) {
  return stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4) != 0;
}

double DifferentShare(const Picture& a, const Picture& b, int threshold) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 1;
  size_t differ = 0, n = static_cast<size_t>(a.width) * a.height;
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]));
    if (worst > threshold) ++differ;
  }
  return static_cast<double>(differ) / n;
}

namespace {
RenderOptions TestOptions(bool gles) {
  RenderOptions o;
  o.width = RenderTest::kWidth;
  o.height = RenderTest::kHeight;
  o.offscreen = true;
  o.vsync = false;
  o.resizable = false;
  o.shadow_map_size = 1024;
  o.gles = gles;
  return o;
}
}  // namespace

void RenderTest::SetUp() {
  Engine::Get().Reset();
  ResetStatics();
  std::string error;
  renderer_ = Renderer::Create(TestOptions(false), &error);
  ASSERT_TRUE(renderer_->HasContext()) << "no GL context: " << error;
}

bool RenderTest::SwitchToGles(std::string* error) {
  renderer_.reset();
  renderer_ = Renderer::Create(TestOptions(true), error);
  return renderer_->HasContext();
}

void RenderTest::TearDown() {
  Engine::Get().Reset();
  renderer_.reset();
}

Picture RenderTest::Shoot() {
  Picture p;
  renderer_->Render();
  EXPECT_TRUE(renderer_->ReadPixels(p.rgba, p.width, p.height));
  return p;
}

void RenderTest::ExpectMatchesReference(const Picture& frame, const std::string& name) {
  std::string ref = std::string(ZP_SOURCE_DIR) + "/tests/render/reference/" + name + ".png";
  const char* update = std::getenv("ZP_UPDATE_REFERENCES");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(SavePng(ref, frame));
    return;
  }
  Picture expected;
  ASSERT_TRUE(LoadPng(ref, expected)) << "missing reference " << ref;
  // Bit-identical on one Mesa; a little slack for other versions' rounding.
  double share = DifferentShare(frame, expected, 24);
  if (share > 0.01) {
    std::string out = std::filesystem::current_path().string() + "/" + name + ".actual.png";
    SavePng(out, frame);
    ADD_FAILURE() << name << ": " << share * 100 << "% of pixels differ; frame written to " << out;
  }
}

SceneObject* RenderTest::BuildBasicScene() {
  RenderSettings& rs = RenderSettings::Current();
  rs.skybox = RenderSettings::MakeDefaultSky();
  rs.fog = false;
  SceneObject* sun = SceneObject::Create("sun");
  sun->GetNode()->SetRotation(Quaternion::Euler(50, 30, 0));
  sun->AddComponent<DirectionalLight>();
  AddShape("ground", meshes::Plane(30), Vector3::Zero(), Color(0.45f, 0.62f, 0.35f, 1));
  SceneObject* cam = SceneObject::Create("camera");
  cam->GetNode()->SetPosition({0, 3, -8});
  cam->GetNode()->SetForward(Vector3(0, -3, 8));
  cam->AddComponent<Camera>();
  return cam;
}

MeshRenderer* RenderTest::AddShape(const std::string& name, MeshPtr mesh, Vector3 position,
                                   Color color) {
  SceneObject* o = SceneObject::Create(name);
  o->GetNode()->SetPosition(position);
  return o->AddComponent<MeshRenderer>(std::move(mesh),
                                       std::make_shared<Material>(ShaderKind::kLit, color));
}

}  // namespace zp::test
