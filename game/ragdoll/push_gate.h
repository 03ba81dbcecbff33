#pragma once
// One obstacle's pushes on figures, at most one per figure per pass. A car or a ball that drives
// through a figure touches part after part (11 to 25 contacts begin in one pass); each contact
// pushing the Root again multiplies the impulse the obstacle means to give (a car's 400 forward +
// 20 up per contact threw a light figure 46 units up, and the joints cannot share that many
// impulses on one part). The gate lets the first contact of a pass push and ignores the figure's
// further contacts until `interval` seconds have gone by since that push. Figures are held by
// handle: one destroyed meanwhile is dropped, never read. Used by every obstacle of the levels
// and by zp-lab's car and ball.
#include <vector>

#include "engine/core/handle.h"

class ZPController;

class PushGate {
 public:
  explicit PushGate(float interval = 0.5f) : interval_(interval) {}
  /// True, and remembered, when `figure` (not null) may be pushed at game time `now` (s).
  bool Allow(ZPController* figure, float now);
  /// Figures pushed within the last `interval` seconds, as of the last call to Allow.
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    zp::Ref<ZPController> figure;
    float at = 0;
  };
  float interval_;
  std::vector<Entry> entries_;
};
