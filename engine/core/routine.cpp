#include "engine/core/routine.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/core/diagnostics.h"
#include "engine/core/object.h"
#include "engine/core/statics.h"
#include "engine/core/time.h"

namespace zp {

/// One started routine: the outermost coroutine frame, which owns its children's frames, and
/// the innermost frame that is waiting.
struct RoutineTask {
  Ref<Component> owner;
  Component* owner_ptr = nullptr;  // to find the owner's tasks after it is gone
  Routine::Handle root;
  std::coroutine_handle<> leaf;
  WaitKind wait = WaitKind::kNone;
  double wake = 0;
  long yield_frame = 0;
  uint64_t yield_pass = 0;
  std::weak_ptr<RoutineTask> awaited;
  bool done = false;
  bool running = false;  // one of its frames is executing (maybe below a nested start)

  ~RoutineTask() { DestroyFrames(); }
  // Destroys the frames (children's with the root's); their locals' destructors run now.
  void DestroyFrames() {
    Routine::Handle r = root;
    root = {};
    leaf = {};
    if (r) r.destroy();
  }
};

namespace {
std::vector<std::shared_ptr<RoutineTask>>& tasks() {
  static std::vector<std::shared_ptr<RoutineTask>> t;
  return t;
}
// The listed tasks of each owner, so stopping a component's routines does not scan them all.
using TaskList = std::vector<std::shared_ptr<RoutineTask>>;
std::unordered_map<const Component*, TaskList>& by_owner() {
  static std::unordered_map<const Component*, TaskList> m;
  return m;
}
RoutineTask* g_current = nullptr;  // the task being resumed
int g_foreign_children = 0;        // linked child frames of a component other than their task's
uint64_t g_pass = 0;               // increases with every resumption pass

bool OwnerAlive(const RoutineTask& t) {
  Component* c = t.owner.Get();
  if (!c) return false;
  SceneObject* o = c->GetSceneObject();
  return o && !o->IsDestroying() && o->ActiveInHierarchy();
}

bool SelfAlive(const Routine::promise_type& p) {
  if (!p.has_self) return true;
  Component* c = p.self.Get();
  SceneObject* o = c ? c->GetSceneObject() : nullptr;
  return o && !o->IsDestroying();
}

// The outermost frame of the task's chain (root, child, grandchild, ...) whose component is
// destroyed or being destroyed, or null.
Routine::Handle FirstDeadFrame(RoutineTask& t) {
  for (Routine::Handle h = t.root; h && !h.done(); h = h.promise().child)
    if (!SelfAlive(h.promise())) return h;
  return {};
}

// Resumes the task's waiting frame; afterwards the task either waits again or is done.
// Stops a task. Its frames go at once unless one of them is executing, so the locals of a
// component's routine unwind while the component still exists; a running one goes at the sweep.
void Drop(RoutineTask& t) {
  t.done = true;
  if (!t.running) t.DestroyFrames();
}

void Resume(RoutineTask& t) {
  RoutineTask* outer = g_current;
  g_current = &t;
  t.wait = WaitKind::kNone;
  std::coroutine_handle<> h = t.leaf;
  t.leaf = {};
  t.running = true;
  h.resume();
  t.running = false;
  g_current = outer;
  if (t.root.done()) {
    t.done = true;
    if (auto e = t.root.promise().error) std::rethrow_exception(e);
  }
}

void Sweep() {
  // The frames go after the list is consistent again: their locals' destructors may start or
  // stop routines.
  auto& v = tasks();
  auto keep = std::stable_partition(v.begin(), v.end(), [](auto& t) { return !t->done; });
  std::vector<std::shared_ptr<RoutineTask>> dead(std::make_move_iterator(keep),
                                                 std::make_move_iterator(v.end()));
  v.erase(keep, v.end());
  for (auto& t : dead) {
    auto it = by_owner().find(t->owner_ptr);
    if (it == by_owner().end()) continue;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
    if (list.empty()) by_owner().erase(it);
  }
  dead.clear();
}

template <class Due>
void Pass(Due due) {
  uint64_t pass = ++g_pass;
  // Tasks started during the pass are appended and skipped by the yield_pass test.
  for (size_t i = 0; i < tasks().size(); ++i) {
    std::shared_ptr<RoutineTask> t = tasks()[i];
    if (t->done || t->yield_pass >= pass) continue;
    if (!OwnerAlive(*t)) {
      Drop(*t);
      continue;
    }
    if (Routine::Handle dead = FirstDeadFrame(*t)) {
      Routine::promise_type* caller = dead.promise().parent;
      if (dead == t->root || !caller) {
        Drop(*t);
        continue;
      }
      // Drop the dead child (its frame goes with the caller's co_await) and go on in the caller.
      caller->child = {};
      t->leaf = dead.promise().continuation;
      Resume(*t);
      continue;
    }
    if (due(*t)) Resume(*t);
  }
  Sweep();
}
}  // namespace

ZP_ON_STATICS_RESET(Routines) {
  RoutineScheduler::Clear();
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

void Routine::CountForeignChild(int delta) noexcept {
  g_foreign_children += delta;
}

void Routine::Link(promise_type& caller, Routine* child) noexcept {
  promise_type& p = child->h_.promise();
  caller.child = child->h_;
  p.parent = &caller;
  p.awaited_by = child;
  if (p.has_self && g_current && p.self.Get() != g_current->owner.Get()) {
    p.foreign = true;
    CountForeignChild(+1);
  }
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  if (auto* p = h.promise().parent) p->child = {};
  if (h.promise().foreign) {
    h.promise().foreign = false;
    CountForeignChild(-1);
  }
  if (auto c = h.promise().continuation) return c;  // the caller goes on at once
  return std::noop_coroutine();
}

void Routine::await_resume() {
  if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
}

namespace {
// A wait outside a started routine could never be resumed by anyone: it is refused and the
// coroutine goes on at once.
bool RefuseWaitOutsideRoutine(const char* what) {
  Diagnostics::Warn(std::string("co_await ") + what +
                        " outside a started routine refused: nothing would resume it, so the "
                        "coroutine goes on without waiting",
                    "start the routine with Component::StartRoutine, or co_await it from one");
  return false;
}
const char* WaitName(WaitKind kind) {
  switch (kind) {
    case WaitKind::kNextFrame:
      return "NextFrame()";
    case WaitKind::kEndOfFrame:
      return "EndOfFrame()";
    case WaitKind::kSeconds:
      return "Seconds()";
    case WaitKind::kRealSeconds:
      return "RealSeconds()";
    default:
      return "a wait";
  }
}
}  // namespace

bool WaitAwaiter::await_suspend(std::coroutine_handle<> h) const {
  RoutineTask* t = g_current;
  if (!t) return RefuseWaitOutsideRoutine(WaitName(kind));
  t->leaf = h;
  t->wait = kind;
  t->yield_frame = Time::FrameCount();
  t->yield_pass = g_pass;
  if (kind == WaitKind::kSeconds) t->wake = Time::GameTime() + amount;
  if (kind == WaitKind::kRealSeconds) t->wake = Time::RealtimeSinceStartup() + amount;
  return true;
}

bool RoutineHandle::Running() const {
  auto t = task_.lock();
  return t && !t->done;
}

void RoutineHandle::Stop() {
  if (auto t = task_.lock()) Drop(*t);
}

bool RoutineHandle::await_suspend(std::coroutine_handle<> h) const {
  RoutineTask* t = g_current;
  if (!t) return RefuseWaitOutsideRoutine("a RoutineHandle");
  t->leaf = h;
  t->wait = WaitKind::kRoutine;
  t->awaited = task_;
  t->yield_frame = Time::FrameCount();
  t->yield_pass = g_pass;
  return true;
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
  auto t = std::make_shared<RoutineTask>();
  t->owner = owner;
  t->owner_ptr = owner;
  t->root = routine.Release();
  if (!t->root) return {};
  t->leaf = t->root;
  t->yield_pass = g_pass;
  tasks().push_back(t);
  by_owner()[owner].push_back(t);
  Resume(*t);
  if (t->done && !g_current) Sweep();  // never while another routine's frame is running
  return RoutineHandle(t);
}

void RoutineScheduler::ResumeFrameWaits() {
  long frame = Time::FrameCount();
  double game = Time::GameTime(), real = Time::RealtimeSinceStartup();
  Pass([&](RoutineTask& t) {
    switch (t.wait) {
      case WaitKind::kNextFrame:
        return t.yield_frame < frame;
      case WaitKind::kSeconds:
        return t.yield_frame < frame && game >= t.wake - 1e-6;
      case WaitKind::kRealSeconds:
        return t.yield_frame < frame && real >= t.wake - 1e-6;
      case WaitKind::kRoutine: {
        auto a = t.awaited.lock();
        return !a || a->done;
      }
      default:
        return false;
    }
  });
}

void RoutineScheduler::ResumeEndOfFrameWaits() {
  Pass([](RoutineTask& t) { return t.wait == WaitKind::kEndOfFrame; });
}

void RoutineScheduler::StopAll(Component* owner) {
  auto it = by_owner().find(owner);
  if (it == by_owner().end()) return;
  TaskList owned = it->second;  // a copy: unwinding locals may start or stop routines
  for (auto& t : owned) Drop(*t);
}

void RoutineScheduler::DropChildrenOf(Component* owner) {
  if (g_foreign_children == 0) return;  // the usual case: nothing to look for
  for (size_t i = 0; i < tasks().size(); ++i) {
    std::shared_ptr<RoutineTask> t = tasks()[i];
    if (t->done || t->running || !t->root) continue;
    for (Routine::Handle h = t->root.promise().child; h; h = h.promise().child) {
      Routine::promise_type& p = h.promise();
      if (!p.foreign || p.self.Get() != owner) continue;
      p.parent->child = {};
      std::coroutine_handle<> caller = p.continuation;
      p.awaited_by->Release();  // the caller's co_await no longer owns the frame
      h.destroy();              // the child and its own children unwind now
      t->leaf = caller;
      t->wait = WaitKind::kRoutine;  // an empty awaited routine: due in the next step 5
      t->awaited.reset();
      t->yield_pass = g_pass;
      break;
    }
  }
}

void RoutineScheduler::Clear() {
  for (auto& t : tasks()) t->done = true;
  auto dead = std::move(tasks());
  tasks().clear();
  by_owner().clear();
  dead.clear();
}

size_t RoutineScheduler::Count() {
  size_t n = 0;
  for (auto& t : tasks()) n += !t->done;
  return n;
}

}  // namespace zp
