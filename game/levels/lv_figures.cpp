/*
 * Keeps the per-figure records that obstacles use: how many parts of a figure touch, and when it
 * was last pushed. Entries hold handles, so those of destroyed figures are found empty and purged
 * by Live and Allow.
 */
#include "game/levels/lv_figures.h"

#include <algorithm>

#include "engine/core/object.h"
#include "game/ragdoll/zp_controller.h"
#include "game/services/zp_player_data.h"

namespace lv {

ZPController* FigureOf(const zp::Contact& contact) {
  zp::SceneObject* other = contact.other_object;
  if (!other || other->Layer() != ZPPlayerData::LayerPlayers) return nullptr;
  return other->GetComponentInParent<ZPController>();
}

void TouchingFigures::Begin(ZPController* figure) {
  if (!figure) return;
  for (Entry& e : entries_)
    if (e.figure.Get() == figure) {
      ++e.contacts;
      return;
    }
  entries_.push_back({figure, 1});
}

// Each Begin needs its own End: after two Begins the first End leaves one contact and the figure
// stays listed.
void TouchingFigures::End(ZPController* figure) {
  if (!figure) return;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].figure.Get() == figure) {
      if (--entries_[i].contacts <= 0) entries_.erase(entries_.begin() + static_cast<long>(i));
      return;
    }
}

std::vector<ZPController*> TouchingFigures::Live() {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.figure; }),
      entries_.end());
  std::vector<ZPController*> out;
  for (const Entry& e : entries_) out.push_back(e.figure.Get());
  return out;
}

bool PushGate::Allow(ZPController* figure, float now) {
  if (!figure) return false;
  // Expired entries go first, so a match found below means the figure is still blocked. A refusal
  // does not renew the time: with an interval of 0.5, a push at 10.0 refuses 10.4 and allows 10.5.
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return !e.figure || now - e.at >= interval_; }),
      entries_.end());
  for (const Entry& e : entries_)
    if (e.figure.Get() == figure) return false;
  entries_.push_back({figure, now});
  return true;
}

}  // namespace lv
