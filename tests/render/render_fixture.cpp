/*
 * Gives each render test a fresh offscreen renderer, a basic scene to build on and a way to
 * compare frames with stored pictures. The scene helpers add objects to the global engine, which
 * is emptied before and after each test.
 */
#include "tests/render/render_fixture.h"

namespace zp::test {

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
  // Destroys the old renderer first; assignment alone would create the new one while the old still
  // existed.
  renderer_.reset();
  renderer_ = Renderer::Create(TestOptions(true), error);
  return renderer_->HasContext();
}

void RenderTest::TearDown() {
  // Scene objects go while the renderer still exists, in case they hold its resources.
  Engine::Get().Reset();
  renderer_.reset();
}

Picture RenderTest::Shoot() {
  // The qualifier is needed: a bare Shoot would find this member instead of the free function.
  return test::Shoot(*renderer_);
}

void RenderTest::ExpectMatchesReference(const Picture& frame, const std::string& name) {
  // Bit-identical on one Mesa; a little slack for other versions' rounding.
  test::ExpectMatchesReference(frame, std::string(ZP_SOURCE_DIR) + "/tests/render/reference", name,
                               24, 0.01);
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
  // Position plus this direction is (0, 0, 0), so the camera looks at the origin.
  cam->GetNode()->SetForward(Vector3(0, -3, 8));
  cam->AddComponent<Camera>();
  return cam;
}

MeshRenderer* RenderTest::AddShape(const std::string& name, MeshPtr mesh, Vector3 position,
                                   Color color) {
  SceneObject* o = SceneObject::Create(name);
  o->GetNode()->SetPosition(position);
  // Each shape gets its own material, so recolouring one leaves the others alone.
  return o->AddComponent<MeshRenderer>(std::move(mesh),
                                       std::make_shared<Material>(ShaderKind::kLit, color));
}

}  // namespace zp::test
