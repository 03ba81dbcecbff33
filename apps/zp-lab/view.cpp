/*
 * Draws a scenario, or a live figure steered by the player, and can keep the last frame as a PNG
 * and collect frame statistics. RunWithView makes the renderer and sets a draw hook that calls
 * DrawFrame; after that a real-time loop or Run drives the engine, and the hook fires as frames
 * are drawn. DrawFrame adds whatever the current scene lacks, be it camera, sun, meshes or a
 * target to follow, so a scenario can reset the engine without telling the view.
 */
#include "apps/zp-lab/view.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <tuple>

#include "content/figures/figures.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/world.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "game/presentation/zp_camera_controller.h"
#include "game/presentation/zp_main_camera.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_layers.h"
#include "game/services/zp_player_data.h"

namespace lab {
namespace {

using zp::Vector3;
using Clock = std::chrono::steady_clock;

// A tiled ground: a plane whose coordinates repeat a two-tone checker every 2 units.
zp::MeshPtr GroundMesh(Vector3 size) {
  auto m = std::make_shared<zp::Mesh>();
  // t is texture repeats per unit: a ground 100 wide has hx = 50 and coordinates from -25 to 25.
  // The plane lies at half the height, on the top face of the collider's box.
  float hx = size.x / 2, hz = size.z / 2, y = size.y / 2, t = 0.5f;
  Vector3 n = Vector3::Up();
  m->vertices = {{{-hx, y, -hz}, n, {-hx * t, -hz * t}},
                 {{-hx, y, hz}, n, {-hx * t, hz * t}},
                 {{hx, y, hz}, n, {hx * t, hz * t}},
                 {{hx, y, -hz}, n, {hx * t, -hz * t}}};
  // Both triangles wind so that the cross product of their edges points up, like n; swapping two
  // indices would turn one face down.
  m->indices = {0, 1, 2, 0, 2, 3};
  return m;
}

zp::MaterialPtr GroundMaterial() {
  auto tex = std::make_shared<zp::Texture>(64, 64, 4);
  // The ground's coordinates go far outside 0..1, so the texture has to repeat.
  tex->repeat = true;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Squares of 32 pixels: pixel (40, 10) gives 1 + 0, which is odd and dark; (40, 40) gives 1
      // + 1, which is light.
      bool dark = ((x / 32) + (y / 32)) % 2 != 0;
      uint8_t* p = &tex->pixels[(y * 64 + x) * 4];
      p[0] = dark ? 196 : 222;
      p[1] = dark ? 210 : 232;
      p[2] = dark ? 186 : 206;
      p[3] = 255;
    }
  auto m = std::make_shared<zp::Material>(zp::ShaderKind::kLit, zp::Color(0.75f, 0.85f, 0.65f, 1));
  m->texture = tex;
  return m;
}

// Gives every collider without a look a mesh renderer of the same shape: figure parts take their
// figure's colour, the ground a checker.
void AttachLooks() {
  // DrawFrame calls this for each frame, so colliders made in the middle of a scenario get a look
  // too, while those already done are passed over.
  static zp::MaterialPtr ground_material;
  if (!ground_material) ground_material = GroundMaterial();
  // The colliders are gathered first, so that no component is added while the hierarchy is being
  // walked.
  std::vector<zp::Collider*> colliders;
  for (zp::SceneObject* root : zp::Engine::Get().Roots())
    for (zp::Collider* c : root->GetComponentsInChildren<zp::Collider>()) colliders.push_back(c);
  for (zp::Collider* c : colliders) {
    zp::SceneObject* o = c->GetSceneObject();
    // This also limits an object with several colliders to one look, that of the first supported
    // one.
    if (o->GetComponent<zp::MeshRenderer>()) continue;
    zp::MeshPtr mesh;
    Vector3 scale = Vector3::One();
    zp::Quaternion rot = zp::Quaternion::Identity();
    if (auto* b = dynamic_cast<zp::BoxCollider*>(c)) {
      // The size test separates the ground itself from small props on the same layer: the live
      // scene's crates are on GROUND too, but 1 wide, and get the box below.
      if (o->Layer() == ZPLayers::GROUND && b->Size().x > 50) {
        o->AddComponent<zp::MeshRenderer>(GroundMesh(b->Size()), ground_material)->mesh_offset =
            b->Center();
        continue;
      }
      // Unit shapes scaled per renderer, so props of every size share one instanced batch.
      mesh = zp::meshes::Box(Vector3::One());
      scale = b->Size();
    } else if (auto* s = dynamic_cast<zp::SphereCollider*>(c)) {
      // The mesh is 1 across, so the scale is the diameter: a radius of 0.3 gives 0.6.
      mesh = zp::meshes::Sphere(0.5f, 14, 8);
      scale = Vector3::One() * (2 * s->Radius());
    } else if (auto* k = dynamic_cast<zp::CapsuleCollider*>(c)) {
      // Uneven scaling would distort the round ends, so a capsule is made at its true size and
      // keeps scale one.
      mesh = zp::meshes::Capsule(k->Radius(), k->Height(), 10, 3);
      // The mesh stands along y. Direction 0 lies along x, a quarter turn about z; direction 2
      // lies along z, a quarter turn about x; direction 1 needs no turn.
      if (k->Direction() == 0) rot = zp::Quaternion::Euler(0, 0, 90);
      if (k->Direction() == 2) rot = zp::Quaternion::Euler(90, 0, 0);
    } else {
      continue;
    }
    zp::Color color(0.8f, 0.8f, 0.8f, 1);
    // Colliders that belong to no figure keep the light grey.
    if (auto* ctrl = o->GetComponentInParent<ZPController>()) color = ctrl->BodyColor();
    // One material per colour keeps a crowd of same-coloured figures in few batches.
    static std::map<std::tuple<float, float, float>, zp::MaterialPtr> by_color;
    // A new colour makes an empty entry, and because mat is a reference the next line fills it
    // inside the map. Two colours share a material only when all three floats are equal.
    auto& mat = by_color[{color.r, color.g, color.b}];
    if (!mat) mat = std::make_shared<zp::Material>(zp::ShaderKind::kLit, color);
    auto* r = o->AddComponent<zp::MeshRenderer>(mesh, mat);
    // The collider's centre, turn and size go to the renderer and not to the node, so drawing
    // leaves the physics pose alone.
    r->mesh_offset = c->Center();
    r->mesh_rotation = rot;
    r->mesh_scale = scale;
  }
}

}  // namespace

// Searches in the order of the engine's roots and returns nullptr when there is no figure, which
// callers have to check.
ZPController* FirstFigure() {
  for (zp::SceneObject* root : zp::Engine::Get().Roots())
    if (auto* c = root->GetComponentInChildren<ZPController>()) return c;
  return nullptr;
}

namespace {

// The camera, sun and sky; made again after a scenario resets the engine.
void EnsureScene(bool fancy, bool wide) {
  // An existing main camera means the scene is in place, so most frames end here. For the same
  // reason fancy and wide count only in the frame that builds the scene.
  if (ZPMainCamera::Instance.Get()) return;
  zp::RenderSettings& rs = zp::RenderSettings::Current();
  if (!rs.skybox) rs.skybox = zp::RenderSettings::MakeDefaultSky();
  zp::SceneObject* sun = zp::SceneObject::Create("Sun");
  sun->GetNode()->SetRotation(zp::Quaternion::Euler(55, -35, 0));
  sun->AddComponent<zp::DirectionalLight>()->shadow_distance = 30;
  zp::SceneObject* cam = zp::SceneObject::Create("Main Camera");
  cam->AddComponent<zp::Camera>()->field_of_view = 45;
  cam->AddComponent<zp::PostProcessLayer>()->SetEnabled(fancy);
  auto* ctrl = cam->AddComponent<ZPCameraController>();
  // Nearer than the game's orbit, so one figure fills the picture with the sky behind it.
  ctrl->_follow_distance = wide ? 20 : 7;
  ctrl->_current_y = wide ? -22 : -12;
  cam->AddComponent<ZPMainCamera>();
}

// The crowd's view follows the middle of all figures.
void FollowCentre(ZPCameraController* ctrl) {
  // Looked up by name each time, so no pointer has to outlive a reset of the scene.
  zp::SceneObject* centre = zp::Engine::Get().Find("CrowdCentre");
  Vector3 sum = Vector3::Zero();
  int n = 0;
  for (zp::SceneObject* root : zp::Engine::Get().Roots())
    for (ZPController* c : root->GetComponentsInChildren<ZPController>())
      if (c->RootNode) sum += c->RootNode->Position(), ++n;
  // Without figures there is no middle and the division below would be by zero; an existing centre
  // stays where it was.
  if (n == 0) return;
  bool fresh = !centre;
  if (fresh) centre = zp::SceneObject::Create("CrowdCentre");
  centre->GetNode()->SetPosition(sum / static_cast<float>(n));
  // Only a new centre is handed to the camera, which jumps to it at once. In later frames moving
  // the centre's node is enough.
  if (fresh) {
    ctrl->ZPRoot = centre;
    ctrl->SetPositionInstantly();
  }
}

void Follow(bool wide) {
  ZPCameraController* ctrl = ZPMainCamera::MainCameraController.Get();
  if (!ctrl) return;
  if (wide) return FollowCentre(ctrl);
  // A target that still exists is kept; the first figure is chosen only when there is none, as
  // after a reset.
  if (ctrl->ZPRoot.Get()) return;
  if (ZPController* fig = FirstFigure(); fig && fig->RootNode) {
    ctrl->ZPRoot = fig->RootNode->GetSceneObject();
    ctrl->SetPositionInstantly();
  }
}

// Steers a figure from the input layer: move relative to the camera, face where it looks.
class LivePilot : public zp::Component {
 public:
  zp::Ref<ZPController> controller;
  // The controller is driven in two halves: this one in step with the physics, UpdateZPController
  // once per frame after the inputs are set.
  void OnPhysicsStep() override {
    if (auto* c = controller.Get()) c->FixedUpdateZPController();
  }
  void OnFrame() override {
    ZPController* c = controller.Get();
    if (!c) return;
    Vector3 f = ZPMainCamera::Forward();
    f.y = 0;
    // Looking straight up or down leaves almost nothing after y is removed. Below a length of
    // 0.001 the figure keeps its old direction, since such a vector gives no usable heading.
    if (f.SqrMagnitude() > 1e-6f) c->FaceDirection = f.Normalized();
    c->InputMoveDirection = {zp::Input::GetAxisRaw("MoveX"), zp::Input::GetAxisRaw("MoveZ")};
    // The pilot only raises these flags and never writes false, so a later frame without a press
    // does not wipe one that is still waiting.
    if (zp::Input::GetButtonDown("ButtonJump")) c->InputJumping = true;
    if (zp::Input::GetButtonDown("ButtonAttack")) {
      if (zp::Random::Value() < 0.5f)
        c->InputPunchingLeft = true;
      else
        c->InputPunchingRight = true;
    }
    c->UpdateZPController();
  }
};

}  // namespace

void BuildLiveScene(const Options& o) {
  ResetWorld();
  // A few crates to walk into and a ramp.
  for (int i = 0; i < 6; ++i) {
    zp::SceneObject* b = zp::SceneObject::Create("Crate");
    b->SetLayer(ZPLayers::GROUND);
    // The crates stand 2.5 apart from x = -6 to 6.5, with z alternating between 6 and 8. A height
    // of 0.5 puts the underside of a unit cube at 0.
    b->GetNode()->SetPosition({-6.0f + i * 2.5f, 0.5f, 6.0f + (i % 2) * 2});
    b->AddComponent<zp::BoxCollider>()->SetSize({1, 1, 1});
  }
  const content::FigureDesign* design = content::FindFigureDesign(o.model);
  // An unknown model name falls back to the first design, so the list must not be empty.
  if (!design) design = &content::FigureDesigns().front();
  zp::SceneObject* holder = zp::SceneObject::Create("Player");
  zp::SceneObject* figure = zp::Instantiate(design->name, holder->GetNode());
  if (!figure) return;
  auto* c = figure->GetComponent<ZPController>();
  c->InitZPController(design->color);
  c->FaceDirection = {0, 0, 1};
  holder->AddComponent<LivePilot>()->controller = c;
}

namespace {

// The times cover all frames drawn, as a sum and a peak; draw calls and triangles are those of the
// last frame.
struct Stats {
  int frames = 0;
  double total_ms = 0, max_ms = 0;
  int draw_calls = 0, triangles = 0;
};

}  // namespace

void DrawFrame(zp::Renderer& renderer, bool wide, bool fancy) {
  // The order matters: Follow needs the camera controller made here, and the looks must be
  // attached before Render for new colliders to show in this same frame.
  EnsureScene(fancy, wide);
  AttachLooks();
  Follow(wide);
  // The touch circles are listed anew for each frame; without the clear they would pile up.
  renderer.overlay.clear();
  if (zp::Input::TouchActive())
    for (const zp::TouchWidget& w : zp::Input::TouchWidgets())
      renderer.overlay.push_back({w.x, w.y, w.radius, 1, 1, 1, w.pressed ? 0.55f : 0.3f});
  renderer.Render();
}

void AddViewOptions(CLI::App& app, ViewOptions& v) {
  app.add_option("--screenshot", v.screenshot, "write a PNG of the last frame");
  app.add_flag("--window", v.window, "show the scenario in a window");
  app.add_flag("--live", v.live, "steer one figure yourself (WASD, mouse, Space, J)");
  app.add_option("--width", v.width, "picture width in pixels (1280)");
  app.add_option("--height", v.height, "picture height in pixels (720)");
  // In CLI11 the leading "!" makes the flag store false, so giving --no-post clears v.fancy.
  app.add_flag("!--no-post", v.fancy, "switch the post-processing off");
  app.add_flag("--render-stats", v.stats, "add frame time and draw calls to the output");
}

// Size and --no-post alone do not ask for a view; they only shape one that another option calls
// for.
bool WantsView(const ViewOptions& v) {
  return !v.screenshot.empty() || v.window || v.live || v.stats;
}

// A failure is reported in the returned JSON under "error", and also in *error when the caller
// passes a pointer.
nlohmann::json RunWithView(const Options& o, const ViewOptions& v, std::string* error) {
  zp::RenderOptions ro;
  ro.width = v.width;
  ro.height = v.height;
  ro.title = "zp-lab " + (v.live ? std::string("live") : o.scenario);
  bool windowed = v.window || v.live;
  // A screenshot or statistics alone need no window. Vsync is tied to the window too, so offscreen
  // frames do not wait for a display.
  ro.offscreen = !windowed;
  ro.vsync = windowed;
  std::string why;
  std::unique_ptr<zp::Renderer> renderer = zp::Renderer::Create(ro, &why);
  if (!renderer->HasContext()) {
    if (error) *error = "no rendering context: " + why;
    return {{"error", "no rendering context: " + why}};
  }
  renderer->wait_for_gpu = v.stats;  // frame times then include the rasterising
  // The live scene resets the statics (the input layer's listeners too): build it first.
  if (v.live) BuildLiveScene(o);
  zp::Input::Init();
  zp::Input::SetScreenSize(renderer->Width(), renderer->Height());
  // F11 or Alt+Enter toggles fullscreen; Escape ends the live mode.
  auto on_event = [&](const SDL_Event& e) {
    // Ignoring key repeats keeps a held F11 from flipping back and forth.
    if (e.type == SDL_KEYDOWN && !e.key.repeat &&
        (e.key.keysym.sym == SDLK_F11 ||
         (e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT))))
      renderer->SetFullscreen(!renderer->Fullscreen());
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
      // Escape is turned into an SDL_QUIT event for the input layer, so the live loop has
      // QuitRequested as its one test for both ways of leaving.
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      zp::Input::HandleEvent(quit);
    }
  };
  zp::Input::AddEventListener(on_event);

  Stats stats;
  std::vector<uint8_t> last_frame;
  int last_w = 0, last_h = 0;
  Clock::time_point last = Clock::now();
  zp::Engine::Get().SetDrawHook([&] {
    // Only the "crowd" scenario gets the wide view that follows the middle of all figures.
    DrawFrame(*renderer, o.scenario == "crowd", v.fancy);
    // The scenario tears its scene down when it ends: keep the last frame as it is drawn.
    if (!v.screenshot.empty()) renderer->ReadPixels(last_frame, last_w, last_h);
    zp::FrameStats s = renderer->LastFrame();
    ++stats.frames;
    stats.total_ms += s.cpu_ms;
    stats.max_ms = std::max(stats.max_ms, s.cpu_ms);
    stats.draw_calls = s.draw_calls;
    stats.triangles = s.triangles;
    if (windowed && !v.live) {
      // Pace a windowed scenario to real time; events keep the window responsive (the live
      // mode's input service pumps them itself; a scenario's reset dropped the listeners).
      SDL_Event e;
      while (SDL_PollEvent(&e)) on_event(e);
      auto frame = std::chrono::duration<double>(o.frame_dt);
      // The wait counts from the end of the previous hook call: with a frame_dt of 1/60 s and 5 ms
      // of work it sleeps about 11.7 ms. A frame that took longer does not sleep, and since last
      // restarts from now, lost time is not caught up.
      std::this_thread::sleep_until(last + std::chrono::duration_cast<Clock::duration>(frame));
      last = Clock::now();
    }
  });

  nlohmann::json out;
  if (v.live) {
    zp::Input::InstallService();
    // Zero or negative seconds mean no limit in practice: 1e9 s is more than 31 years.
    double limit = o.seconds > 0 ? o.seconds : 1e9;
    double t0 = zp::Time::RealtimeSinceStartup();
    while (!zp::Input::QuitRequested() && zp::Time::RealtimeSinceStartup() - t0 < limit) {
      // Repeated for each frame because the window can change size, for example through the
      // fullscreen toggle.
      zp::Input::SetScreenSize(renderer->Width(), renderer->Height());
      zp::Engine::Get().RunRealtimeFrame();
    }
    ZPController* c = FirstFigure();
    // A missing figure is reported as the zero position.
    Vector3 p = c && c->RootNode ? c->RootNode->Position() : Vector3::Zero();
    out = {{"scenario", "live"}, {"root", {p.x, p.y, p.z}}};
  } else {
    out = Run(o);
  }
  if (!v.screenshot.empty()) {
    // The pixels come from the hook's last call. If writing fails, the scenario's results stay in
    // out and the error is added to them.
    if (!zp::Renderer::WritePng(v.screenshot, last_frame, last_w, last_h)) {
      out["error"] = "could not write " + v.screenshot;
      if (error) *error = out["error"];
    }
  }
  // The hook refers to the renderer, the statistics and other locals, so it has to be gone before
  // they are destroyed on return.
  zp::Engine::Get().SetDrawHook(nullptr);
  // The frame count guards the mean against division by zero; three frames of 12 ms in total give
  // 4 ms.
  if (v.stats && stats.frames > 0)
    out["render"] = {
        {"frames", stats.frames},       {"mean_frame_ms", stats.total_ms / stats.frames},
        {"max_frame_ms", stats.max_ms}, {"draw_calls", stats.draw_calls},
        {"triangles", stats.triangles}, {"width", renderer->Width()},
        {"height", renderer->Height()}};
  return out;
}

}  // namespace lab
