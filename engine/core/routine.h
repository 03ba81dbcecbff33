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
    std::exception_ptr error;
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

  // Awaiting a routine runs it as a child and resumes the caller when it ends.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept;
  void await_resume();

  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  explicit Routine(Handle h) : h_(h) {}
  Handle h_;
};

/// Refers to a started routine; empty when it has ended or been stopped. Awaitable.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  bool Running() const;
  void Stop();

  bool await_ready() const noexcept { return !Running(); }
  void await_suspend(std::coroutine_handle<> h) const;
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
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
/// Resume in step 5 of the next frame.
inline WaitAwaiter NextFrame() { return {WaitKind::kNextFrame, 0}; }
/// Resume in step 7 of this frame (the next one when already there).
inline WaitAwaiter EndOfFrame() { return {WaitKind::kEndOfFrame, 0}; }
/// Resume once this many seconds of game time have passed (in a later frame).
inline WaitAwaiter Seconds(float s) { return {WaitKind::kSeconds, s}; }
/// Resume once this many seconds of real time have passed (in a later frame).
inline WaitAwaiter RealSeconds(float s) { return {WaitKind::kRealSeconds, s}; }

/// The frame loop's side of routines.
struct RoutineScheduler {
  static RoutineHandle Start(Component* owner, Routine routine);
  /// Step 5: next-frame waits, due seconds, finished awaited routines.
  static void ResumeFrameWaits();
  /// Step 7: end-of-frame waits.
  static void ResumeEndOfFrameWaits();
  /// Drops every routine of the owner (destroyed or deactivated).
  static void StopAll(Component* owner);
  static void Clear();
  static size_t Count();
};

}  // namespace zp
