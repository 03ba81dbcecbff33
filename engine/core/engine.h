#pragma once
// The engine: the object world, the frame loop, scenes and templates.
//
// The frame loop, in this order (the game depends on it):
//   1. clocks: real time (unscaled), game time and frame time (scaled, capped at 1/3 s);
//   2. services deliver callbacks and received calls (room client, backend, ads);
//   3. fixed physics steps of 0.02 s for the game time that has passed: each runs OnPhysicsStep of
//      every component, steps the world, then delivers contact begin and end;
//   4. OnFrame of every component, in creation order;
//   5. routines waiting for the next frame, for seconds or for another routine resume;
//   6. drawing, when there is a window;
//   7. routines waiting for the end of the frame resume; deferred destruction; a requested scene
//      load (every object not marked persistent is destroyed, the recipe builds the new scene,
//      creation steps run for its objects, then their scene-start steps).
// Scene-start steps of components created since the last step run before steps 3 and 4.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace zp {

/// What the physics layer plugs into step 3.
class PhysicsHook {
 public:
  virtual ~PhysicsHook() = default;
  /// Advances the world by one fixed step (seconds), synchronising moved nodes first.
  virtual void StepWorld(float dt) = 0;
  /// Delivers the contact begin and end events of the last step.
  virtual void DeliverContacts() = 0;
};

/// Named recipes: scenes build top-level objects; templates build a tree below a parent and return
/// its top object.
struct Recipes {
  using SceneRecipe = std::function<void()>;
  using TemplateRecipe = std::function<SceneObject*(Node* parent)>;
  static void AddScene(const std::string& name, SceneRecipe recipe);
  static void AddTemplate(const std::string& name, TemplateRecipe recipe);
  static bool HasScene(const std::string& name);
  static bool HasTemplate(const std::string& name);
  static std::vector<std::string> TemplateNames();
};

class Engine {
 public:
  /// The process's engine.
  static Engine& Get();

  // Services (step 2) and the hooks of steps 3 and 6.
  using ServiceId = int;
  ServiceId AddService(std::function<void()> service);
  void RemoveService(ServiceId id);
  void SetPhysics(PhysicsHook* physics) { physics_ = physics; }
  PhysicsHook* Physics() const { return physics_; }
  void SetDrawHook(std::function<void()> draw) { draw_ = std::move(draw); }

  /// One frame whose clocks advance by dt seconds of real time (virtual time).
  void RunFrame(float dt);
  /// n frames of dt seconds each, as fast as the CPU allows.
  void RunFrames(int n, float dt);
  /// One frame timed by the steady clock since the previous real-time frame.
  void RunRealtimeFrame();

  /// Builds a template below `parent`; its creation steps run before this returns. Null when no
  /// template has the name.
  SceneObject* Instantiate(const std::string& name, Node* parent = nullptr);
  /// Requests a scene load at the end of this frame. False when no scene has the name.
  bool LoadScene(const std::string& name);
  /// Loads a scene now (between frames: start-up and tests). Called from inside a frame or from a
  /// hook it waits for the end of the frame like LoadScene, since the engine is walking the world.
  bool LoadSceneNow(const std::string& name);
  const std::string& ActiveScene() const { return active_scene_; }

  /// Top-level objects, persistent ones included.
  std::vector<SceneObject*> Roots() const;
  /// The first active object with the name, searched depth first from the top level.
  SceneObject* Find(const std::string& name) const;

  /// Creation steps of objects built inside a Build scope wait until the outermost scope ends, then
  /// run in the order the components were added.
  struct BuildScope {
    BuildScope();
    ~BuildScope();
  };

  /// Destroys every object (persistent ones too) and routines; services and the physics and draw
  /// hooks stay, since the layers that installed them outlive a reset. Objects that destruction
  /// steps make meanwhile get no creation step and go too; scene loads and destructions they ask
  /// for are dropped.
  void Reset();

  // Called by SceneObject and Component; not for game code.
  void OnObjectCreated(SceneObject* o);
  void OnComponentAttached(Component* c);
  void OnActivated(SceneObject* o);
  void OnDeactivated(SceneObject* o);
  void MarkDestroy(SceneObject* o);
  void AdoptRoot(std::unique_ptr<SceneObject> o);
  std::unique_ptr<SceneObject> ReleaseRoot(SceneObject* o);

 private:
  Engine() = default;
  struct Busy;  // marks the engine as walking the world (frames, hooks, loads)
  void Frame(double real_dt);
  /// Creation steps of the pending components from index `from` on; earlier ones belong to a
  /// pass further up the stack.
  void RunCreates(size_t from);
  void RunStarts();
  /// Destruction steps of o's tree; the objects stay (marked dying) until ReleaseDying.
  void RunDestroyHooks(SceneObject* o);
  /// Frees every tree whose destruction steps ran.
  void ReleaseDying();
  void FlushDestroys();
  bool IsBusy() const { return busy_ > 0 || build_depth_ > 0; }
  void DoLoadScene(std::string name);
  void Compact();

  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::vector<Component*> components_;  // creation order; null where one was removed
  // Per slot of components_: which of OnFrame and OnPhysicsStep the component may have (a
  // component whose class has none is found at its first call and passed by from then on).
  std::vector<uint8_t> hooks_;
  // Find's last answer and the structure version it was found at.
  mutable std::string find_name_;
  mutable SceneObject* find_result_ = nullptr;
  mutable uint64_t find_version_ = ~0ull;
  static constexpr uint8_t kFrameHook = 1, kPhysicsHook = 2;
  std::vector<Ref<Component>> pending_create_;
  std::vector<Ref<Component>> pending_start_;
  std::vector<Ref<SceneObject>> pending_destroy_;
  std::vector<SceneObject*> dying_tops_;  // trees whose destruction steps ran, not yet freed
  std::map<ServiceId, std::function<void()>> services_;
  ServiceId next_service_ = 1;
  PhysicsHook* physics_ = nullptr;
  std::function<void()> draw_;
  std::string active_scene_;
  std::string requested_scene_;
  double accumulator_ = 0;
  double last_real_ = -1;
  int build_depth_ = 0;
  size_t build_from_ = 0;  // pending creations before the outermost build scope
  int busy_ = 0;
  long next_order_ = 1;
  friend class SceneObject;
};

/// Destroys the object and everything below it at the end of the frame. Once its destruction
/// steps run, the tree is fixed: nothing moves in or out, and components added or objects made in
/// it then are never created.
void Destroy(SceneObject* object);
/// Keeps a top-level object (and so its tree) across scene loads. A child of a scene object moves
/// to the top level first (keeping its world placement); one already below a persistent object
/// stays where it is.
void DontDestroyOnLoad(SceneObject* object);
inline SceneObject* Instantiate(const std::string& name, Node* parent = nullptr) {
  return Engine::Get().Instantiate(name, parent);
}

}  // namespace zp
