/*
 * Maps index and generation pairs to live targets through one table: Acquire fills the most
 * recently freed slot or appends one, and Release makes the old pairs stale.
 */
#include "engine/core/handle.h"

namespace zp::handles {
namespace {
struct Slot {
  HandleTarget* target = nullptr;
  uint32_t generation = 1;
};
struct Table {
  std::vector<Slot> slots{Slot{}};  // index 0 is the null handle
  std::vector<uint32_t> free;
};
Table& table() {
  static Table t;
  return t;
}
}  // namespace

uint32_t Acquire(HandleTarget* target, uint32_t& generation) {
  Table& t = table();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.push_back({});
  }
  t.slots[index].target = target;
  generation = t.slots[index].generation;
  return index;
}

void Release(uint32_t index) {
  Table& t = table();
  // Index 0 must stay off the free list, or Acquire could hand out the null handle.
  if (index == 0 || index >= t.slots.size()) return;
  t.slots[index].target = nullptr;
  ++t.slots[index].generation;  // generations are never reused, so old refs stay empty
  t.free.push_back(index);
}

// Once slot 5 is released at generation 1 it holds 2, so (5, 1) finds null even after reuse.
HandleTarget* Lookup(uint32_t index, uint32_t generation) {
  Table& t = table();
  if (index >= t.slots.size()) return nullptr;
  const Slot& s = t.slots[index];
  return s.generation == generation ? s.target : nullptr;
}

}  // namespace zp::handles
