#pragma once
// A counting replacement of the global operator new and delete, for measuring allocations.
// Include it in exactly one source file of a program; AllocationCount() is per thread.
#include <cstddef>
#include <cstdlib>
#include <new>

/// Allocations made through operator new by the calling thread so far.
inline size_t& AllocationCount() {
  thread_local size_t count = 0;
  return count;
}

// g++ pairs the free() below with the malloc() above only by name; the pairing is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  ++AllocationCount();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
