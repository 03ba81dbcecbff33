#pragma once
// The game from its first scene on, in this process: the persistent root with every screen, the
// splash start-up, the lobby scene, against a real region server on loopback. Frames run in real
// time (the connection needs it); the preference store is a file in a fresh folder, so a test can
// read what reached it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "server/region_server.h"

namespace front_test {

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  /// Starts the game at the splash and runs until the lobby menu is shown (connected unless the
  /// server is stopped first).
  void StartGame();
  /// Real-time frames until pred holds or `seconds` pass; whether it held.
  bool Frames(const std::function<bool()>& pred, double seconds = 8);
  void FramesFor(double seconds);
  /// What the store's file holds under `key` (a second connection to the file: only what was
  /// flushed is there), or none.
  std::optional<int> StoredInt(const std::string& key) const;
  std::optional<std::string> StoredString(const std::string& key) const;

  std::filesystem::path dir_;
  std::unique_ptr<zp::server::RegionServer> server_;
};

}  // namespace front_test
