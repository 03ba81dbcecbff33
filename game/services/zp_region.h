#pragma once
// One server region of the multiplayer service and its measured response time.
#include <cstdint>
#include <limits>
#include <string>

struct ZPRegion {
  /// The ping of a region that has not been measured: the largest 32-bit integer.
  static constexpr int32_t kUnmeasured = std::numeric_limits<int32_t>::max();

  std::string Code;            // "us", "eu", "jp", "ru"
  int32_t Ping = kUnmeasured;  // milliseconds

  /// A region whose ping is not measured.
  explicit ZPRegion(std::string code);
  ZPRegion(std::string code, int32_t ping);

  /// The localised name: the text of "region_" followed by the code.
  std::string DisplayName() const;
};
