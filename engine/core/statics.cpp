/*
 * Keeps a process-wide list of callbacks, which ResetStatics runs in the order they were
 * registered.
 */
#include "engine/core/statics.h"

#include <string>
#include <utility>
#include <vector>

namespace zp {
namespace {
struct Entry {
  std::string name;
  std::function<void()> reset;
};
std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;  // built during static initialisation, in any order
  return entries;
}
}  // namespace

bool RegisterStaticsReset(const char* name, std::function<void()> reset) {
  Entries().push_back({name, std::move(reset)});
  return true;
}

void ResetStatics() {
  // A callback must not register another: growing the vector can invalidate this loop's iterators.
  for (auto& e : Entries()) e.reset();
}

}  // namespace zp
