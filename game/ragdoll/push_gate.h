#pragma once
// One obstacle's pushes on figures, at most one per figure per pass. A car or a ball that
// drives through a figure touches part after part (11 to 25 contacts begin in one pass); each
// contact pushing the Root again multiplies the impulse the obstacle means to give (a car's
// 400 forward + 20 up per contact threw a light figure 46 units up). The gate lets the first
// contact of a pass push and ignores the figure's further contacts until `pass_seconds` have gone
// by since that push.
#include <algorithm>
#include <vector>

class ZPController;

class PushGate {
 public:
  explicit PushGate(float pass_seconds = 0.5f) : pass_seconds_(pass_seconds) {}

  /// Whether `figure` may be pushed at time `now` (s); records the push when it may.
  bool Allow(const ZPController* figure, float now) {
    auto it = std::find_if(last_.begin(), last_.end(),
                           [figure](const Entry& e) { return e.figure == figure; });
    if (it != last_.end()) {
      if (now - it->at < pass_seconds_) return false;
      it->at = now;
      return true;
    }
    last_.push_back({figure, now});
    return true;
  }
  /// Forgets a figure (when it leaves the game).
  void Forget(const ZPController* figure) {
    std::erase_if(last_, [figure](const Entry& e) { return e.figure == figure; });
  }

 private:
  struct Entry {
    const ZPController* figure;
    float at;
  };
  float pass_seconds_;
  std::vector<Entry> last_;
};
