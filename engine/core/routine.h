#pragma once
// Routines: C++20 coroutines that a component starts and the frame loop resumes.
//
//   Routine FadeIn() {
//     co_await Seconds(0.3f);      // game time
//     co_await NextFrame();
//     co_await Countdown();        // another routine, run to its end
//   }
//   StartRoutine(FadeIn());
//
// A routine runs at once until its first wait. Waits for the next frame and for seconds resume in
// step 5 of the frame loop, waits for the end of the frame in step 7. A routine whose owner is
// destroyed or deactivated is dropped and never resumes.
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>

#include "engine/core/handle.h"

namespace zp {

class Component;
struct RoutineTask;

enum class WaitKind { kNone, kNextFrame, kEndOfFrame, kSeconds, kRealSeconds, kRoutine };

/// The coroutine type of routines. Move-only; owns its frame until started.
class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };
  struct promise_type {
    std::coroutine_handle<> continuation;  // the routine waiting for this one
    promise_type* parent = nullptr;        // its promise, when it is a routine
    Handle child;                          // the routine this one waits for, while it runs
    std::exception_ptr error;
    Ref<Component> self;  // the component whose member (or first argument) this routine is
    bool has_self = false;
    bool foreign = false;           // awaited by a routine of another component
    Routine* awaited_by = nullptr;  // the caller's Routine object that owns this frame

    promise_type() = default;
    ~promise_type() {
      if (foreign) CountForeignChild(-1);
    }
    promise_type(const promise_type&) = delete;
    // A routine that is a component's member function (or takes a component first) runs that
    // component's code: it must never resume once the component is gone.
    template <class First, class... Rest>
    explicit promise_type(First& first, Rest&...) {
      using T = std::remove_cvref_t<First>;  // g++ names the object parameter as a reference
      if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_class_v<P> && std::is_base_of_v<Component, P>) {
          self = static_cast<Component*>(first);
          has_self = first != nullptr;
        }
      } else if constexpr (std::is_class_v<T> && std::is_base_of_v<Component, T>) {
        self = static_cast<Component*>(&first);
        has_self = true;
      }
    }
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  ~Routine();

  // Awaiting a routine runs it as a child and resumes the caller when it ends. When the child is a
  // member of a component that is destroyed meanwhile, the child is dropped and the caller goes
  // on, as after awaiting a routine that was stopped.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> caller) noexcept {
    h_.promise().continuation = caller;
    if constexpr (std::is_same_v<P, promise_type>) Link(caller.promise(), this);
    return h_;  // start the child now
  }
  void await_resume();

  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  explicit Routine(Handle h) : h_(h) {}
  // Records this routine as the running child of `caller` (the chain the scheduler checks).
  static void Link(promise_type& caller, Routine* child) noexcept;
  static void CountForeignChild(int delta) noexcept;
  Handle h_;
};

/// Refers to a started routine; empty when it has ended or been stopped. Awaitable.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  bool Running() const;
  /// The routine never resumes; its frames (and their locals) go now unless it is executing, in
  /// which case it runs on to its next wait first.
  void Stop();

  bool await_ready() const noexcept { return !Running(); }
  /// Outside a started routine the wait is refused (a warning) and the caller goes on.
  bool await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}

 private:
  friend struct RoutineScheduler;
  explicit RoutineHandle(std::weak_ptr<RoutineTask> t) : task_(std::move(t)) {}
  std::weak_ptr<RoutineTask> task_;
};

/// Awaitable waits.
struct WaitAwaiter {
  WaitKind kind;
  double amount;
  bool await_ready() const noexcept { return false; }
  /// Outside a started routine the wait is refused (a warning) and the caller goes on.
  bool await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
/// Resume in step 5 of the next frame.
inline WaitAwaiter NextFrame() {
  return {WaitKind::kNextFrame, 0};
}
/// Resume in step 7 of this frame (the next one when already there).
inline WaitAwaiter EndOfFrame() {
  return {WaitKind::kEndOfFrame, 0};
}
/// Resume once this many seconds of game time have passed (in a later frame).
inline WaitAwaiter Seconds(float s) {
  return {WaitKind::kSeconds, s};
}
/// Resume once this many seconds of real time have passed (in a later frame).
inline WaitAwaiter RealSeconds(float s) {
  return {WaitKind::kRealSeconds, s};
}

/// The frame loop's side of routines.
struct RoutineScheduler {
  static RoutineHandle Start(Component* owner, Routine routine);
  /// Step 5: next-frame waits, due seconds, finished awaited routines.
  static void ResumeFrameWaits();
  /// Step 7: end-of-frame waits.
  static void ResumeEndOfFrameWaits();
  /// Drops every routine of the owner (destroyed or deactivated).
  static void StopAll(Component* owner);
  /// The owner is being destroyed: routines of other components that run one of its member
  /// routines as a child drop that child now (its locals unwind while the owner exists) and go
  /// on after their co_await in the next frame's step 5.
  static void DropChildrenOf(Component* owner);
  static void Clear();
  static size_t Count();
};

}  // namespace zp
