/*
 * Remembers recent pushes in a list that is pruned on each call with a figure, so no timer is
 * needed.
 */
#include "game/ragdoll/push_gate.h"

#include <algorithm>

#include "game/ragdoll/zp_controller.h"

bool PushGate::Allow(ZPController* figure, float now) {
  if (!figure) return false;
  std::erase_if(entries_, [&](const Entry& e) { return !e.figure || now - e.at >= interval_; });
  // A refusal leaves `at` alone: with 0.5 s, a push at 10.0 blocks 10.4 but not 10.5, even under
  // steady contact.
  for (const Entry& e : entries_)
    if (e.figure.Get() == figure) return false;
  entries_.push_back({figure, now});
  return true;
}
