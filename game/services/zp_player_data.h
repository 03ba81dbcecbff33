#pragma once
// Everything the game remembers about the player between runs, each value kept in the
// preference store and cached in memory on first read: a permanent identity, the display name,
// the chosen region, the measured region pings and three switches. Also the two physics layers
// the figures use, set once at start-up.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zp::net {
class RoomClient;
}

struct ZPPlayerData {
  // Physics layers (index and mask), written once by the splash scene.
  static int32_t LayerGround;
  static int32_t LayerGroundMask;
  static int32_t LayerPlayers;
  static int32_t LayerPlayersMask;

  // Caches of the stored values; a text cache counts as empty when none or "".
  static std::optional<std::string> _identify;
  static std::optional<std::string> _nick_name;
  static std::optional<std::string> _region;
  static std::map<std::string, int32_t> _regions;  // region code -> ping in milliseconds
  static std::optional<bool> _fancy_graphics;
  static std::optional<bool> _mute_sound;
  static std::optional<bool> _using_udp_protocol;

  /// The installation's identity, a lower-case 36-character GUID made and flushed on first use.
  static std::string Identify();
  /// The display name; "Player NNNN" (1000..9998) made and flushed on first use.
  static std::string NickName();
  /// Stores and flushes a name that is neither none nor "" and differs from the current one.
  static void SetNickName(const std::optional<std::string>& value);
  /// The chosen region code, or the first supported one when the stored code is not supported;
  /// throws std::logic_error while NetworkManager::SupportedRegions is empty.
  static std::string Region();
  /// Stores a region code that is neither none nor "" and differs from the current one.
  static void SetRegion(const std::optional<std::string>& value);
  /// The stored region pings ("code,ping;" pieces; malformed pieces skipped).
  static const std::map<std::string, int32_t>& Regions();
  /// Records the client's measured region pings (nothing when there are none yet).
  static void UpdateRegions(const zp::net::RoomClient* client);
  /// Graphics quality switch, default false.
  static bool FancyGraphics();
  static void SetFancyGraphics(bool value);
  /// Sound switch, default false.
  static bool MuteSound();
  static void SetMuteSound(bool value);
  /// Network transport switch (UDP on an iPhone), default false.
  static bool UsingUdpProtocol();
  static void SetUsingUdpProtocol(bool value);
  /// The start-up backend query that may switch an iPhone to UDP; nothing on other platforms.
  static void LoadPublishVersion();
  /// The backend's answer: a "PUBLISH" value that is set and differs from the app's version
  /// switches UsingUdpProtocol on (stored); none or "" changes nothing.
  static void ApplyPublishVersion(const std::optional<std::string>& publish);

  /// A new random GUID in its 36-character text form (8-4-4-4-12 lower-case hex digits).
  static std::string NewGuid();
  /// Parses a "regions" text into code -> ping, skipping malformed pieces.
  static std::map<std::string, int32_t> ParseRegions(const std::string& text);
};
