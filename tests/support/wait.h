#pragma once
// Waiting in real time for what other threads, processes or sockets do.
#include <chrono>
#include <functional>
#include <thread>

namespace zp::test {

/// Runs `round` and then asks `done`, sleeping `pause` between rounds, until `done` holds or
/// `seconds` of real time have passed; returns what `done` says last.
inline bool RoundsUntil(const std::function<void()>& round, const std::function<bool()>& done,
                        double seconds, std::chrono::milliseconds pause) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    round();
    if (done()) return true;
    std::this_thread::sleep_for(pause);
  }
  return done();
}

}  // namespace zp::test
