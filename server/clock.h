#pragma once
// The time the server's logic reads. The region server runs on the steady clock; tests hand in a
// ManualClock and advance it instead of sleeping through time-outs and rate limits.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zp::server {

using TimePoint = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

/// std::chrono::steady_clock.
class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  /// One process-wide instance.
  static const SteadyClock& Get() {
    static const SteadyClock clock;
    return clock;
  }
};

/// A clock that moves only when told; readable from any thread.
class ManualClock final : public Clock {
 public:
  TimePoint Now() const override { return TimePoint(std::chrono::nanoseconds(ns_.load())); }
  void Advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

 private:
  // Far from zero, so that "long ago" arithmetic never goes below the epoch.
  std::atomic<int64_t> ns_{int64_t{1000} * 1000 * 1000 * 1000};
};

}  // namespace zp::server
