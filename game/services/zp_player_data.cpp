/*
 * Serves player settings from static caches that fill from the preference store on first read, and
 * creates an identity or a name when none is stored. Setters compare with the cached value, then
 * update cache and store together, so a caller that writes the store directly would leave the
 * cache stale. Region also depends on NetworkManager's list of supported regions. At start-up a
 * backend login may turn the UDP switch on, and that login uses the identity kept here.
 */
#include "game/services/zp_player_data.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "engine/backend/backend_client.h"
#include "engine/core/random.h"
#include "engine/core/statics.h"
#include "engine/net/room_client.h"
#include "engine/platform/device.h"
#include "engine/platform/prefs.h"
#include "game/network/network_manager.h"

int32_t ZPPlayerData::LayerGround = 0;
int32_t ZPPlayerData::LayerGroundMask = 0;
int32_t ZPPlayerData::LayerPlayers = 0;
int32_t ZPPlayerData::LayerPlayersMask = 0;
std::optional<std::string> ZPPlayerData::_identify;
std::optional<std::string> ZPPlayerData::_nick_name;
std::optional<std::string> ZPPlayerData::_region;
std::map<std::string, int32_t> ZPPlayerData::_regions;
std::optional<bool> ZPPlayerData::_fancy_graphics;
std::optional<bool> ZPPlayerData::_mute_sound;
std::optional<bool> ZPPlayerData::_using_udp_protocol;

// Resets the memory side only. The cached settings come back from the preference store on their
// next read, while the layer fields stay 0 until ZPLayers::Store runs again.
ZP_ON_STATICS_RESET(ZPPlayerData) {
  ZPPlayerData::LayerGround = 0;
  ZPPlayerData::LayerGroundMask = 0;
  ZPPlayerData::LayerPlayers = 0;
  ZPPlayerData::LayerPlayersMask = 0;
  ZPPlayerData::_identify.reset();
  ZPPlayerData::_nick_name.reset();
  ZPPlayerData::_region.reset();
  ZPPlayerData::_regions.clear();
  ZPPlayerData::_fancy_graphics.reset();
  ZPPlayerData::_mute_sound.reset();
  ZPPlayerData::_using_udp_protocol.reset();
}

namespace {

const char* kIdentify = "identify";
const char* kNickName = "nick_name";
const char* kRegion = "region";
const char* kRegions = "regions";
const char* kFancyGraphics = "fancy_graphics";
const char* kMuteSound = "mute_sound";
const char* kUdpProtocol = "udp_protocol";

bool IsEmpty(const std::optional<std::string>& text) {
  return !text || text->empty();
}

std::optional<std::string> Stored(const char* key) {
  return zp::Prefs::Store().GetString(key);
}

// A missing key reads as 0 and so as off; a stored value other than 0 counts as on.
bool GetSwitch(std::optional<bool>& cache, const char* key) {
  if (!cache) cache = zp::Prefs::GetInt(key, 0) != 0;
  return *cache;
}

void SetSwitch(std::optional<bool>& cache, const char* key, bool value) {
  // Reading through GetSwitch fills the cache first, so the comparison is with the stored value
  // even when the switch has not been read before. Setting an unstored switch to false writes
  // nothing.
  if (value == GetSwitch(cache, key)) return;
  cache = value;
  zp::Prefs::SetInt(key, value ? 1 : 0);
  // A switch the player flips is written at once: a phone game is often ended by the system,
  // never reaching the store's flush at exit.
  zp::Prefs::Flush();
}

// A whole-text base-10 32-bit integer, as the ping of a "regions" piece.
std::optional<int32_t> ParseInt32(const std::string& text) {
  // Without this test an empty text would pass as 0, since strtoll stops at the start, which is
  // also the end.
  if (text.empty()) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // errno catches values beyond 64 bits, and the end pointer catches trailing characters, as in
  // "40ms". The 32-bit range is tested separately below.
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Keeps empty pieces, so there is one more part than there are separators: "eu,40;" split at ';'
// gives "eu,40" and "". Callers have to skip the empty ones.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::string ZPPlayerData::NewGuid() {
  // The identity must differ between installations, so it comes from the system's entropy and
  // not from the game's seeded generator. Version 4 layout (RFC 4122).
  std::random_device device;
  // Drawn as int because the standard does not allow character types for uniform_int_distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(byte(device));
  // Sets the version in the upper four bits and keeps the lower four random: 0xab becomes 0x4b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Sets the variant in the top two bits and keeps the other six random: 0xff becomes 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens go in front of bytes 4, 6, 8 and 10, which at two digits a byte gives groups of 8,
    // 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

// Tries the cache, then the store, and makes a new identity last. The flush matters because an
// identity lost before it reached the disk would be replaced by a different one on the next run.
std::string ZPPlayerData::Identify() {
  if (IsEmpty(_identify)) _identify = Stored(kIdentify);
  if (IsEmpty(_identify)) {
    _identify = NewGuid();
    zp::Prefs::SetString(kIdentify, *_identify);
    zp::Prefs::Flush();
  }
  return *_identify;
}

std::string ZPPlayerData::NickName() {
  if (IsEmpty(_nick_name)) _nick_name = Stored(kNickName);
  if (IsEmpty(_nick_name)) {
    // Drawn from a small range with the game's own generator, so two players can get the same
    // name; Identify is what tells installations apart.
    _nick_name = "Player " + std::to_string(zp::Random::Range(1000, 9999));
    zp::Prefs::SetString(kNickName, *_nick_name);
    zp::Prefs::Flush();
  }
  return *_nick_name;
}

void ZPPlayerData::SetNickName(const std::optional<std::string>& value) {
  // Compares with the cache alone, so before the first read a name equal to the stored one is
  // simply written again.
  if (IsEmpty(value) || value == _nick_name) return;
  _nick_name = value;
  zp::Prefs::SetString(kNickName, *value);
  zp::Prefs::Flush();
}

// Checks the code against the supported list on each call, not just on loading, so a cached region
// that drops out of the list is replaced by the first entry.
std::string ZPPlayerData::Region() {
  const auto& supported = NetworkManager::SupportedRegions;
  if (supported.empty()) {
    throw std::logic_error("ZPPlayerData::Region: NetworkManager::SupportedRegions is empty");
  }
  if (IsEmpty(_region)) _region = zp::Prefs::GetString(kRegion, supported.front().Code);
  if (!IsEmpty(_region)) {
    for (const auto& r : supported) {
      if (r.Code == *_region) return *_region;
    }
  }
  _region = supported.front().Code;  // in memory only; the stored value stays until set
  return *_region;
}

// Does not check whether the code is supported; an unsupported one is stored, and Region then
// answers with the first supported code instead.
void ZPPlayerData::SetRegion(const std::optional<std::string>& value) {
  if (IsEmpty(value) || value == _region) return;
  _region = value;
  zp::Prefs::SetString(kRegion, *value);
  zp::Prefs::Flush();  // the player's choice, kept even if the game is killed
}

// A piece needs a code and a whole number; further fields are ignored and a repeated code keeps
// its last ping. For example, "eu,40;us;asia,x;eu,55;" gives just eu with 55.
std::map<std::string, int32_t> ZPPlayerData::ParseRegions(const std::string& text) {
  std::map<std::string, int32_t> out;
  for (const auto& piece : Split(text, ';')) {
    if (piece.empty()) continue;
    auto parts = Split(piece, ',');
    if (parts.size() < 2) continue;
    if (auto ping = ParseInt32(parts[1])) out[parts[0]] = *ping;
  }
  return out;
}

// An empty map means not loaded yet, so while nothing usable is stored each call looks in the
// store again. The returned reference is to the shared map, which UpdateRegions clears and
// refills.
const std::map<std::string, int32_t>& ZPPlayerData::Regions() {
  if (_regions.empty()) {
    auto stored = Stored(kRegions);
    if (!IsEmpty(stored)) _regions = ParseRegions(*stored);
  }
  return _regions;
}

void ZPPlayerData::UpdateRegions(const zp::net::RoomClient* client) {
  // Leaving early keeps the earlier measurements when the client has no new ones.
  if (!client || client->RegionPings().empty()) return;
  _regions.clear();
  std::string text;
  for (const auto& region : client->RegionPings()) {
    _regions[region.code] = region.ping_ms;
    // Writes the form that ParseRegions reads, such as "eu,40;us,90;"; the final separator yields
    // an empty piece that the parser skips.
    text += region.code + "," + std::to_string(region.ping_ms) + ";";
  }
  zp::Prefs::SetString(kRegions, text);
}

bool ZPPlayerData::FancyGraphics() {
  return GetSwitch(_fancy_graphics, kFancyGraphics);
}
void ZPPlayerData::SetFancyGraphics(bool value) {
  SetSwitch(_fancy_graphics, kFancyGraphics, value);
}
bool ZPPlayerData::MuteSound() {
  return GetSwitch(_mute_sound, kMuteSound);
}
void ZPPlayerData::SetMuteSound(bool value) {
  SetSwitch(_mute_sound, kMuteSound, value);
}
bool ZPPlayerData::UsingUdpProtocol() {
  return GetSwitch(_using_udp_protocol, kUdpProtocol);
}
void ZPPlayerData::SetUsingUdpProtocol(bool value) {
  SetSwitch(_using_udp_protocol, kUdpProtocol, value);
}

void ZPPlayerData::LoadPublishVersion() {
  // With the switch already on there is nothing to ask, because the answer can turn it on but not
  // off.
  if (UsingUdpProtocol() || !zp::Device::IsIPhone()) return;
  // Log in with the installation's identity, making the account on first use, and read the title
  // data in the same call. Nothing waits: the answer arrives from the backend client's service on
  // the main thread, and a failed or unanswered login changes nothing.
  zp::backend::LoginRequest request;
  request.custom_id = Identify();
  request.create_account = true;
  request.want_title_data = true;
  // The callback captures nothing and works through statics, so it does not matter that this
  // function has returned by the time the answer arrives.
  zp::backend::Client::Shared().LoginWithCustomId(
      request, [](const zp::backend::LoginResult& result) {
        if (!result.ok) return;
        auto publish = result.title_data.find("PUBLISH");
        if (publish == result.title_data.end()) return;
        ApplyPublishVersion(publish->second);
      });
}

void ZPPlayerData::ApplyPublishVersion(const std::optional<std::string>& publish) {
  // The versions are compared as exact text, not by order: "1.2" and "1.2.0" count as different,
  // and so does an older version.
  if (IsEmpty(publish) || *publish == zp::Device::AppVersion()) return;
  SetUsingUdpProtocol(true);
}
