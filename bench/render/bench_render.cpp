// Frame time of the renderer offscreen: a crowd of figure-shaped rigs (the parts, shapes and sizes
// of a figure model), props and a ground, with the shadow map and the post pass.
// Counters: draw calls and triangles per frame. The whole frame is timed (glFinish included).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/render/text_mesh.h"

namespace {

using zp::Vector3;

// Hangs one mesh under the figure's node at a local offset, so the position and yaw set on that
// node carry every part along.
void Part(zp::Node* parent, zp::MeshPtr mesh, Vector3 at, const zp::MaterialPtr& m) {
  zp::SceneObject* o = zp::SceneObject::Create("part", parent);
  o->GetNode()->SetLocalPosition(at);
  o->AddComponent<zp::MeshRenderer>(std::move(mesh), m);
}

// A figure as content/figures builds one (the medium build): box pelvis and torso, round head with
// two eye dots, capsule arms and legs with round hands, box feet, in the meshes' default
// tessellation, and a name label.
void Figure(Vector3 at, float yaw, const zp::MaterialPtr& m, const zp::MaterialPtr& dark) {
  zp::SceneObject* f = zp::SceneObject::Create("figure");
  f->GetNode()->SetPosition(at);
  f->GetNode()->SetRotation(zp::Quaternion::Euler(0, yaw, 0));
  zp::Node* n = f->GetNode();
  Part(n, zp::meshes::Box({0.32f, 0.16f, 0.22f}), {0, 1.02f, 0}, m);
  Part(n, zp::meshes::Box({0.38f, 0.42f, 0.24f}), {0, 1.3f, 0}, m);
  Part(n, zp::meshes::Sphere(0.15f), {0, 1.72f, 0}, m);
  // s is the side, and each x offset is mirrored by it. A pass adds seven meshes, so a figure has
  // 3 + 2 * 7 = 17 mesh renderers besides its label.
  for (float s : {-1.0f, 1.0f}) {
    Part(n, zp::meshes::Sphere(0.028f, 8, 6), {0.045f * s, 1.75f, 0.14f}, dark);
    Part(n, zp::meshes::Capsule(0.06f, 0.3f), {0.29f * s, 1.41f, 0}, m);
    Part(n, zp::meshes::Capsule(0.05f, 0.26f), {0.29f * s, 1.14f, 0}, m);
    Part(n, zp::meshes::Sphere(0.085f), {0.29f * s, 0.98f, 0}, m);
    Part(n, zp::meshes::Capsule(0.085f, 0.45f), {0.12f * s, 0.72f, 0}, m);
    Part(n, zp::meshes::Capsule(0.07f, 0.42f), {0.12f * s, 0.3f, 0}, m);
    Part(n, zp::meshes::Box({0.15f, 0.08f, 0.28f}), {0.12f * s, 0.04f, 0.04f}, m);
  }
  zp::SceneObject* label = zp::SceneObject::Create("label", n);
  label->GetNode()->SetLocalPosition({0, 2.2f, 0});
  label->AddComponent<zp::TextMesh>()->SetText("Player 1234");
}

// Rebuilds the scene from nothing, so no case inherits objects or settings from the one before it.
void BuildCrowd(int figures, bool post, bool shadows) {
  zp::Engine::Get().Reset();
  zp::ResetStatics();
  // The fixed seed makes cases with equal figure counts identical. Each figure draws one yaw
  // before the props draw theirs, so 1 figure and 24 figures get different prop layouts.
  zp::Random::InitState(1);
  zp::RenderSettings::Current().skybox = zp::RenderSettings::MakeDefaultSky();
  zp::SceneObject* sun = zp::SceneObject::Create("sun");
  sun->GetNode()->SetRotation(zp::Quaternion::Euler(55, -35, 0));
  auto* light = sun->AddComponent<zp::DirectionalLight>();
  light->shadow_distance = 30;
  light->shadows = shadows;
  auto ground =
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.7f, 0.8f, 0.6f, 1));
  zp::SceneObject* g = zp::SceneObject::Create("ground");
  g->AddComponent<zp::MeshRenderer>(zp::meshes::Plane(400), ground);
  auto body = std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.9f, 0.6f, 0.2f, 1));
  auto dark =
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.08f, 0.08f, 0.1f, 1));
  // Figures fill rows of five, 2.5 units apart. Figure 7 is in column 2, row 1, so x = (2 - 2.5) *
  // 2.5 = -1.25 and z = (1 - 2.5) * 2.5 = -3.75.
  int side = 5;
  for (int i = 0; i < figures; ++i)
    Figure({(i % side - side * 0.5f) * 2.5f, 0, (i / side - side * 0.5f) * 2.5f},
           zp::Random::Range(0.0f, 360.0f), body, dark);
  auto props =
      std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.85f, 0.85f, 0.9f, 1));
  // Odd props are spheres and even ones boxes, 18 of each, all sharing one material.
  for (int i = 0; i < 36; ++i) {
    zp::SceneObject* p = zp::SceneObject::Create("prop");
    p->GetNode()->SetPosition(
        {zp::Random::Range(-12.0f, 12.0f), 0.4f, zp::Random::Range(-12.0f, 12.0f)});
    auto* r = p->AddComponent<zp::MeshRenderer>(
        i % 2 ? zp::meshes::Sphere(0.5f, 14, 8) : zp::meshes::Box(Vector3::One()), props);
    r->mesh_scale = Vector3::One() * zp::Random::Range(0.5f, 1.0f);
  }
  zp::SceneObject* cam = zp::SceneObject::Create("camera");
  cam->GetNode()->SetPosition({0, 8, -22});
  // The direction is the negated position, so the camera looks straight at the origin.
  cam->GetNode()->SetForward(Vector3(0, -8, 22));
  cam->AddComponent<zp::Camera>()->field_of_view = 45;
  cam->AddComponent<zp::PostProcessLayer>()->SetEnabled(post);
}

// Times a scene that stands still: it is built once, and the loop does nothing but render it.
void BM_CrowdFrame(benchmark::State& state) {
  zp::RenderOptions o;
  o.width = static_cast<int>(state.range(1));
  // Keeps the picture at 16:9: a width of 1280 gives 720 lines, 640 gives 360.
  o.height = o.width * 9 / 16;
  o.offscreen = true;
  o.vsync = false;
  std::string error;
  auto renderer = zp::Renderer::Create(o, &error);
  // Without a context there is nothing to measure, so the case is reported as an error and the
  // scene is never built.
  if (!renderer->HasContext()) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  renderer->wait_for_gpu = true;
  // The third argument is a bit set: 3 turns on both features, 2 shadows alone, 1 the post pass
  // alone, 0 neither.
  BuildCrowd(static_cast<int>(state.range(0)), state.range(2) & 1, state.range(2) & 2);
  renderer->Render();  // uploads
  for (auto _ : state) renderer->Render();
  // The counters describe the last frame alone, not a mean; the loop changes nothing in the scene
  // between frames.
  zp::FrameStats s = renderer->LastFrame();
  state.counters["draw_calls"] = s.draw_calls;
  state.counters["triangles"] = s.triangles;
  state.counters["renderers"] = s.instances;
  // Empties the engine while the renderer, a local, still exists.
  zp::Engine::Get().Reset();
}
// Arguments: figures, width, features (1 post pass, 2 shadows).
BENCHMARK(BM_CrowdFrame)
    ->Args({24, 1280, 3})
    ->Args({24, 640, 3})
    ->Args({1, 1280, 3})
    ->Args({24, 1280, 2})
    ->Args({24, 1280, 1})
    ->Args({24, 1280, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
