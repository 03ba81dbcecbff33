#pragma once
// Generation-checked handles. Every scene object and component owns a slot in one process-wide
// table; destroying it bumps the slot's generation, so every `Ref` to it reads as empty from then
// on, even if the slot is reused.
#include <cstdint>
#include <vector>

#include "engine/core/diagnostics.h"

namespace zp {

class HandleTarget;

namespace handles {
/// Takes a free slot for `target`; returns its index (never 0) and writes its generation.
uint32_t Acquire(HandleTarget* target, uint32_t& generation);
/// Frees the slot; refs holding the old generation read as empty.
void Release(uint32_t index);
/// The live target of (index, generation), or nullptr.
HandleTarget* Lookup(uint32_t index, uint32_t generation);
}  // namespace handles

/// Base of everything a `Ref` can point at.
class HandleTarget {
 public:
  HandleTarget() { index_ = handles::Acquire(this, generation_); }
  virtual ~HandleTarget() { handles::Release(index_); }
  HandleTarget(const HandleTarget&) = delete;
  HandleTarget& operator=(const HandleTarget&) = delete;
  uint32_t HandleIndex() const { return index_; }
  uint32_t HandleGeneration() const { return generation_; }

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

/// A weak, generation-checked reference; empty once its target is gone.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) {  // NOLINT: implicit, like a pointer
    if (target) {
      index_ = target->HandleIndex();
      generation_ = target->HandleGeneration();
    }
  }
  /// The target, or nullptr once it has been destroyed.
  T* Get() const {
    if (index_ == 0) return nullptr;
    return static_cast<T*>(handles::Lookup(index_, generation_));
  }
  T* operator->() const { return Get(); }
  /// The target; an empty handle stops the program with a message instead of a null dereference.
  T& operator*() const {
    T* target = Get();
    if (!target)
      Diagnostics::Fail(
          "a Ref was dereferenced with * while empty (its target is destroyed or was "
          "never set)",
          "test the handle first (if (ref)) or use Get() and check for null");
    return *target;
  }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return index_ == o.index_ && generation_ == o.generation_; }
  bool operator==(std::nullptr_t) const { return Get() == nullptr; }
  void Reset() { index_ = generation_ = 0; }

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace zp
