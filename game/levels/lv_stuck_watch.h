#pragma once
// A way out for a figure that stays down: one watch per figure on the course, fed every frame
// with whether the figure stands. A figure off balance (lying limp, wedged, tipped over) for
// `limp_seconds` in a row is due to go back to its last checkpoint; the caller moves it there and
// calls Reset. A figure that stands still on its feet is never due: that is the player's choice.
class ZPController;

class LVStuckWatch {
 public:
  /// Seconds off balance in a row after which a figure is put back.
  static constexpr float kDefaultLimpSeconds = 6;

  explicit LVStuckWatch(float limp_seconds = kDefaultLimpSeconds) : limp_seconds_(limp_seconds) {}

  /// One frame at game time `now`, s. True, once, when the figure has been off balance for
  /// limp_seconds; the watch then starts over.
  bool Update(bool balanced, float now);
  /// As above for a figure (its Balanced state); a null figure is never due.
  bool Update(const ZPController* figure, float now);
  /// Starts over (after a respawn).
  void Reset() { down_since_ = -1; }
  /// Seconds the figure has been off balance at `now` (0 while it stands).
  float DownFor(float now) const { return down_since_ < 0 ? 0 : now - down_since_; }

 private:
  float limp_seconds_;
  float down_since_ = -1;
};
