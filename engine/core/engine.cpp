#include "engine/core/engine.h"

#include <algorithm>
#include <chrono>

#include "engine/core/diagnostics.h"
#include "engine/core/routine.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp {
namespace {
std::map<std::string, Recipes::SceneRecipe>& scene_recipes() {
  static std::map<std::string, Recipes::SceneRecipe> m;
  return m;
}
std::map<std::string, Recipes::TemplateRecipe>& template_recipes() {
  static std::map<std::string, Recipes::TemplateRecipe> m;
  return m;
}
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ZP_ON_STATICS_RESET(Engine) {
  Engine::Get().Reset();
}

// ---- Recipes -------------------------------------------------------------------------------

void Recipes::AddScene(const std::string& name, SceneRecipe recipe) {
  scene_recipes()[name] = std::move(recipe);
}
void Recipes::AddTemplate(const std::string& name, TemplateRecipe recipe) {
  template_recipes()[name] = std::move(recipe);
}
bool Recipes::HasScene(const std::string& name) {
  return scene_recipes().count(name) > 0;
}
bool Recipes::HasTemplate(const std::string& name) {
  return template_recipes().count(name) > 0;
}
std::vector<std::string> Recipes::TemplateNames() {
  std::vector<std::string> out;
  for (auto& [name, _] : template_recipes()) out.push_back(name);
  return out;
}

// ---- Engine --------------------------------------------------------------------------------

Engine& Engine::Get() {
  static Engine* engine = new Engine();  // never destroyed: objects outlive static teardown
  return *engine;
}

Engine::ServiceId Engine::AddService(std::function<void()> service) {
  ServiceId id = next_service_++;
  services_[id] = std::move(service);
  return id;
}

void Engine::RemoveService(ServiceId id) {
  services_.erase(id);
}

struct Engine::Busy {
  explicit Busy(Engine& e) : e(e) { ++e.busy_; }
  ~Busy() { --e.busy_; }
  Engine& e;
};

Engine::BuildScope::BuildScope() {
  Engine& e = Engine::Get();
  if (e.build_depth_++ == 0) e.build_from_ = e.pending_create_.size();
}
Engine::BuildScope::~BuildScope() {
  Engine& e = Engine::Get();
  if (--e.build_depth_ <= 0) {
    e.build_depth_ = 0;
    e.RunCreates(e.build_from_);
  }
}

void Engine::AdoptRoot(std::unique_ptr<SceneObject> o) {
  roots_.push_back(std::move(o));
}

std::unique_ptr<SceneObject> Engine::ReleaseRoot(SceneObject* o) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& u) { return u.get() == o; });
  if (it == roots_.end()) return nullptr;
  auto owned = std::move(*it);
  roots_.erase(it);
  o->persistent_ = false;  // persistence belongs to top-level objects
  return owned;
}

std::vector<SceneObject*> Engine::Roots() const {
  std::vector<SceneObject*> out;
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

SceneObject* Engine::Find(const std::string& name) const {
  // The last answer stands while no object was made, named, moved in the tree or freed (a bot
  // looks its course up every frame, and the search walks every tree before the course's).
  const uint64_t version = SceneObject::GlobalStructureVersion();
  if (version == find_version_ && name == find_name_) return find_result_;
  SceneObject* found = nullptr;
  for (auto& r : roots_) {
    r->Visit(false, [&](SceneObject* o) {
      if (o->Name() == name) found = o;
      return found == nullptr;
    });
    if (found) break;
  }
  find_version_ = version;
  find_name_ = name;
  find_result_ = found;
  return found;
}

void Engine::OnObjectCreated(SceneObject* o) {
  o->creation_order_ = next_order_++;
}

void Engine::OnComponentAttached(Component* c) {
  c->order_ = next_order_++;
  c->slot_ = components_.size();
  components_.push_back(c);
  hooks_.push_back(kFrameHook | kPhysicsHook);
  if (!c->object_->dying_ && c->object_->ActiveInHierarchy()) {
    size_t from = pending_create_.size();
    c->create_queued_ = true;
    pending_create_.push_back(c);
    if (build_depth_ == 0) RunCreates(from);  // "now": only this one, not a pass further up
  }
}

void Engine::OnActivated(SceneObject* o) {
  size_t from = pending_create_.size();
  o->Visit(false, [&](SceneObject* x) {
    if (x->dying_) return true;
    for (auto& c : x->components_)
      if (!c->created_ && !c->create_queued_) {
        c->create_queued_ = true;
        pending_create_.push_back(c.get());
      }
    return true;
  });
  if (build_depth_ == 0) RunCreates(from);
}

void Engine::OnDeactivated(SceneObject* o) {
  // Routines of objects that leave the hierarchy's active part never resume.
  o->Visit(true, [&](SceneObject* x) {
    for (auto& c : x->components_) RoutineScheduler::StopAll(c.get());
    return true;
  });
}

void Engine::RunCreates(size_t from) {
  // Creation steps run in the order the components were added. A creation step that adds a
  // component outside a build runs that one's step at once (a nested pass over the entries it
  // appended); the rest of this pass goes on after it.
  Busy busy(*this);
  for (size_t i = from; i < pending_create_.size(); ++i) {
    Component* c = pending_create_[i].Get();
    if (!c) continue;
    c->create_queued_ = false;
    if (c->created_ || c->object_->dying_ || !c->object_->ActiveInHierarchy()) continue;
    c->created_ = true;
    pending_start_.push_back(c);  // scene-start steps follow the order of the creation steps
    c->OnCreate();
  }
  if (pending_create_.size() > from) pending_create_.resize(from);
}

void Engine::RunStarts() {
  Busy busy(*this);
  std::vector<Ref<Component>> waiting;
  for (size_t i = 0; i < pending_start_.size(); ++i) {
    Component* c = pending_start_[i].Get();
    if (!c || c->started_) continue;
    if (!c->IsActiveAndEnabled()) {
      waiting.push_back(c);  // starts once it is active and enabled again
      continue;
    }
    c->started_ = true;
    c->OnSceneStart();
  }
  pending_start_ = std::move(waiting);
}

void Engine::MarkDestroy(SceneObject* o) {
  if (!o || o->destroying_) return;
  o->destroying_ = true;
  pending_destroy_.push_back(o);
}

void Engine::RunDestroyHooks(SceneObject* o) {
  // Hooks of the whole tree, parents before children; every object stays until ReleaseDying.
  // The tree is fixed before they run: nothing moves in or out of it (SetParent refuses), and
  // what the hooks make below it or add to it is never created, so it needs no hook either.
  if (o->dying_) return;  // went with an ancestor, or earlier in this batch
  Busy busy(*this);
  o->destroying_ = true;
  dying_tops_.push_back(o);
  std::vector<SceneObject*> tree;
  o->Visit(true, [&](SceneObject* x) {
    x->dying_ = true;
    tree.push_back(x);
    return true;
  });
  for (SceneObject* x : tree) {
    for (size_t i = 0; i < x->components_.size(); ++i) {  // hooks may add components
      Component* c = x->components_[i].get();
      RoutineScheduler::StopAll(c);
      RoutineScheduler::DropChildrenOf(c);
      if (c->created_ && !c->destroyed_) {
        c->destroyed_ = true;
        c->OnDestroyed();
      }
    }
  }
}

void Engine::ReleaseDying() {
  // One sweep per parent that loses children, so destroying many siblings stays linear.
  if (dying_tops_.empty()) return;
  std::vector<SceneObject*> tops = std::move(dying_tops_);
  dying_tops_.clear();
  std::vector<Node*> parents;
  bool from_roots = false;
  for (SceneObject* o : tops) {
    Node* p = o->node_.parent_;
    if (p && p->owner_->dying_) continue;  // freed with its dying parent, which visits it
    o->Visit(true, [&](SceneObject* x) {
      for (auto& c : x->components_)
        if (c->slot_ < components_.size() && components_[c->slot_] == c.get())
          components_[c->slot_] = nullptr;
      return true;
    });
    if (p)
      parents.push_back(p);
    else
      from_roots = true;
  }
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  std::vector<std::unique_ptr<SceneObject>> graveyard;
  auto sweep = [&](std::vector<std::unique_ptr<SceneObject>>& owned) {
    auto gone =
        std::stable_partition(owned.begin(), owned.end(), [](auto& u) { return !u->dying_; });
    for (auto it = gone; it != owned.end(); ++it) graveyard.push_back(std::move(*it));
    owned.erase(gone, owned.end());
  };
  for (Node* p : parents) {
    sweep(p->owner_->owned_children_);  // same order as children_, so both stay matched
    auto& c = p->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [](Node* n) { return n->owner_->dying_; }), c.end());
  }
  if (from_roots) sweep(roots_);
  graveyard.clear();
}

void Engine::FlushDestroys() {
  while (!pending_destroy_.empty()) {
    auto batch = std::move(pending_destroy_);
    pending_destroy_.clear();
    for (auto& ref : batch)
      if (SceneObject* o = ref.Get()) RunDestroyHooks(o);
    ReleaseDying();
  }
}

void Engine::Compact() {
  size_t n = 0;
  for (size_t i = 0; i < components_.size(); ++i)
    if (Component* c = components_[i]) {
      c->slot_ = n;
      hooks_[n] = hooks_[i];
      components_[n++] = c;
    }
  components_.resize(n);
  hooks_.resize(n);
}

namespace {
bool KnownScene(const char* call, const std::string& name) {
  if (Recipes::HasScene(name)) return true;
  Diagnostics::Warn(std::string(call) + "(\"" + name + "\") refused: no scene has that name",
                    "register the scene with Recipes::AddScene before loading it");
  return false;
}
}  // namespace

bool Engine::LoadScene(const std::string& name) {
  if (!KnownScene("LoadScene", name)) return false;
  requested_scene_ = name;
  return true;
}

bool Engine::LoadSceneNow(const std::string& name) {
  if (!KnownScene("LoadSceneNow", name)) return false;
  if (IsBusy()) {  // destroying now would pull objects from under a walk
    Diagnostics::Warn("LoadSceneNow(\"" + name +
                          "\") called during a frame or a build: the load waits for the end of "
                          "the frame",
                      "call LoadScene from hooks and routines; LoadSceneNow is for between frames");
    return LoadScene(name);
  }
  DoLoadScene(name);
  return true;
}

void Engine::DoLoadScene(std::string name) {  // a copy: `name` may be requested_scene_
  Busy busy(*this);
  requested_scene_.clear();
  {
    // Objects that destruction steps make at the top level belong to the old scene: their
    // creation waits, and the scan below destroys them too (without hooks, as never created).
    // What they make below persistent objects is created when the old scene is gone.
    BuildScope teardown;
    for (bool again = true; again;) {  // again while hooks add roots (or move one)
      again = false;
      for (size_t i = 0; i < roots_.size(); ++i) {
        SceneObject* r = roots_[i].get();
        if (r->persistent_ || r->dying_) continue;
        RunDestroyHooks(r);
        again = true;
      }
    }
    ReleaseDying();
  }
  Compact();
  active_scene_ = name;
  Recipes::SceneRecipe recipe = scene_recipes()[name];  // a copy: a recipe may re-register
  {
    BuildScope build;
    recipe();
  }
  RunStarts();
}

SceneObject* Engine::Instantiate(const std::string& name, Node* parent) {
  auto it = template_recipes().find(name);
  if (it == template_recipes().end()) {
    Diagnostics::Warn("Instantiate(\"" + name + "\") refused: no template has that name",
                      "register the template with Recipes::AddTemplate before cloning it");
    return nullptr;
  }
  BuildScope build;
  return it->second(parent);
}

void Engine::RunFrame(float dt) {
  Frame(dt);
}

void Engine::RunFrames(int n, float dt) {
  for (int i = 0; i < n; ++i) Frame(dt);
}

void Engine::RunRealtimeFrame() {
  double now = SteadySeconds();
  double dt = last_real_ < 0 ? 0 : now - last_real_;
  last_real_ = now;
  Frame(dt);
}

void Engine::Frame(double real_dt) {
  Busy busy(*this);  // released even when a hook throws
  Time::State& t = Time::Mutable();

  // 1. Clocks (outside physics even when a physics step of the last frame threw).
  t.in_physics = false;
  ++t.frames;
  t.real += real_dt;
  t.unscaled_delta = static_cast<float>(real_dt);
  t.delta = static_cast<float>(std::min<double>(real_dt, Time::MaximumDeltaTime()) * t.scale);
  t.game += t.delta;

  // 2. Services; one may remove itself or another while they run.
  std::vector<ServiceId> ids;
  for (auto& [id, _] : services_) ids.push_back(id);
  for (ServiceId id : ids) {
    auto it = services_.find(id);
    if (it != services_.end()) {
      auto service = it->second;  // a copy: the service may remove itself
      service();
    }
  }

  // 3. Fixed physics steps.
  RunStarts();
  const double fixed = Time::FixedDeltaTime();
  accumulator_ += t.delta;
  while (accumulator_ >= fixed - 1e-7) {
    accumulator_ -= fixed;
    t.in_physics = true;
    size_t n = components_.size();
    for (size_t i = 0; i < n; ++i) {
      if (!(hooks_[i] & kPhysicsHook)) continue;  // (read first: the component stays untouched)
      Component* c = components_[i];
      if (c && c->started_ && !c->destroyed_ && c->IsActiveAndEnabled()) {
        c->OnPhysicsStep();
        if (i < hooks_.size() && components_[i] == c && c->no_physics_step_)
          hooks_[i] &= ~kPhysicsHook;
      }
    }
    if (physics_) {
      physics_->StepWorld(static_cast<float>(fixed));
      physics_->DeliverContacts();
    }
    t.in_physics = false;
  }

  // 4. Per-frame step, in creation order; components added meanwhile start next frame.
  RunStarts();
  size_t n = components_.size();
  for (size_t i = 0; i < n; ++i) {
    if (!(hooks_[i] & kFrameHook)) continue;
    Component* c = components_[i];
    if (c && c->started_ && !c->destroyed_ && c->IsActiveAndEnabled()) {
      c->OnFrame();
      if (i < hooks_.size() && components_[i] == c && c->no_frame_step_) hooks_[i] &= ~kFrameHook;
    }
  }

  // 5. Routines waiting for the next frame, seconds or another routine.
  RoutineScheduler::ResumeFrameWaits();

  // 6. Drawing.
  if (draw_) draw_();

  // 7. End of frame: its routines, then deferred destruction (last, so everything that ran this
  // frame could still reach the objects), then a requested scene load.
  RoutineScheduler::ResumeEndOfFrameWaits();
  FlushDestroys();
  if (!requested_scene_.empty()) {
    DoLoadScene(requested_scene_);
    FlushDestroys();  // what the new scene's first steps destroyed goes at the end of this frame
  }
  Compact();
}

void Engine::Reset() {
  Busy busy(*this);
  // Creation waits while everything goes, so objects made by destruction steps have no hooks of
  // their own and the loop ends.
  ++build_depth_;
  while (!roots_.empty()) {
    for (size_t i = 0; i < roots_.size(); ++i) RunDestroyHooks(roots_[i].get());
    ReleaseDying();
  }
  requested_scene_.clear();
  components_.clear();
  hooks_.clear();
  pending_create_.clear();
  pending_start_.clear();
  pending_destroy_.clear();
  RoutineScheduler::Clear();
  active_scene_.clear();
  accumulator_ = 0;
  last_real_ = -1;
  build_depth_ = 0;
  build_from_ = 0;
}

void Destroy(SceneObject* object) {
  Engine::Get().MarkDestroy(object);
}

void DontDestroyOnLoad(SceneObject* object) {
  if (!object || object->IsPersistent()) return;  // below the persistent root it stays put
  if (object->GetNode()->Parent()) object->GetNode()->SetParent(nullptr, true);
  // Only a top-level object can be persistent (a move out of a dying tree is refused).
  if (!object->GetNode()->Parent()) object->persistent_ = true;
}

}  // namespace zp
