#pragma once
// Process-wide state (static registries of the game, the engine's own singletons) registers a
// reset here, so tests can return all of it to its initial values between cases:
//
//   ZP_ON_STATICS_RESET(PlayersManager) { PlayersManager::Clear(); }
//   ...
//   zp::ResetStatics();   // in a test fixture's SetUp
//
// Resets run in registration order. The macro goes in the .cpp that defines the state, so the
// registration is linked whenever the state is.
#include <functional>

namespace zp {

/// Adds a function that ResetStatics runs; returns true so it can initialise a static.
bool RegisterStaticsReset(const char* name, std::function<void()> reset);
/// Runs every registered reset.
void ResetStatics();

}  // namespace zp

#define ZP_STATICS_CAT2(a, b) a##b
#define ZP_STATICS_CAT(a, b) ZP_STATICS_CAT2(a, b)
#define ZP_ON_STATICS_RESET(name)                                                   \
  static void ZP_STATICS_CAT(zp_statics_reset_, name)();                            \
  [[maybe_unused]] static const bool ZP_STATICS_CAT(zp_statics_registered_, name) = \
      ::zp::RegisterStaticsReset(#name, &ZP_STATICS_CAT(zp_statics_reset_, name));  \
  static void ZP_STATICS_CAT(zp_statics_reset_, name)()
