/*
 * Times how long a figure stays off balance without a break and reports once when the limit is
 * reached.
 */
#include "game/levels/lv_stuck_watch.h"

#include "game/ragdoll/zp_controller.h"

bool LVStuckWatch::Update(bool balanced, float now) {
  if (balanced) {
    down_since_ = -1;
    return false;
  }
  // A clock that has gone backwards also restarts the count.
  if (down_since_ < 0 || now < down_since_) down_since_ = now;
  if (now - down_since_ < limp_seconds_) return false;
  down_since_ = -1;
  return true;
}

bool LVStuckWatch::Update(const ZPController* figure, float now) {
  return figure && Update(figure->Balanced(), now);
}
