#pragma once
// Shared by the obstacles: finding the figure a contact touched, and the figures an obstacle is
// holding, kept by handle and by the number of their parts that touch it.
#include <vector>

#include "engine/core/handle.h"
#include "engine/physics/physics.h"

class ZPController;

namespace lv {

/// The figure whose part the contact touched: the other object is on the players layer and a
/// ZPController sits on it or on an ancestor. Null otherwise.
ZPController* FigureOf(const zp::Contact& contact);

/// Figures in contact with one obstacle, each listed once in order of first contact, held while
/// any of their colliders touches it. A figure destroyed meanwhile is dropped, never read.
class TouchingFigures {
 public:
  /// A collider of `figure` began touching.
  void Begin(ZPController* figure);
  /// A collider of `figure` stopped touching; the figure is let go when it was its last one.
  void End(ZPController* figure);
  /// Drops figures that are gone; then the live ones, in order of first contact.
  std::vector<ZPController*> Live();
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    zp::Ref<ZPController> figure;
    int contacts = 0;
  };
  std::vector<Entry> entries_;
};

/// One push per figure per pass: a car or a ball meets a dozen parts of a figure in one step, and a
/// push for each of them throws the figure apart (its joints cannot share that many impulses on
/// one part). A figure is pushed again once `interval` seconds have passed since its last push.
class PushGate {
 public:
  explicit PushGate(float interval = 0.5f) : interval_(interval) {}
  /// True, and remembered, when `figure` may be pushed at game time `now`.
  bool Allow(ZPController* figure, float now);

 private:
  struct Entry {
    zp::Ref<ZPController> figure;
    float at = 0;
  };
  float interval_;
  std::vector<Entry> entries_;
};

}  // namespace lv
