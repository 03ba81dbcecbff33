/*
 * Converts between hex text and byte vectors, so that encodings can be written and compared as
 * readable strings, and builds room records to feed the codec. The fixed builders stack:
 * ReportWithActions starts from IdleReport and appends what Action returns. RecordGenerator
 * composes random records the same way, larger ones calling the methods for their parts, with
 * every choice drawn from one engine held by the object. What a seed yields therefore depends on
 * the order of calls on the generator, so adding or moving a single draw changes all records after
 * it.
 */
#pragma once
// Shared by the room codec tests: hex helpers, sample records and a seeded record generator.
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/network/room_message_codec.h"

namespace codec_test {

/// Bytes of a hex text; spaces ignored.
inline std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  // The first digit of a pair waits here until its partner arrives, and -1 means none is waiting.
  // The text needs an even number of digits, because a byte is only pushed on the second one.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n') continue;
    // Setting bit 0x20 folds upper case into lower: 'C' (0x43) becomes 'c' (0x63), which gives 2 +
    // 10 = 12. Characters other than hex digits are not detected.
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return out;
}

/// Lowercase hex, bytes separated by spaces.
inline std::string Hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

/// Hex of `n` bytes of `bytes` from `from`.
inline std::string Slice(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
  // `from + n` must stay within the vector, which subspan takes as a precondition.
  return Hex(std::span<const uint8_t>(bytes).subspan(from, n));
}

/// A report like the local player's: small integers, an empty action list.
inline RpcDataPlayerUpdate IdleReport() {
  RpcDataPlayerUpdate u;
  u.lapsed_time = 3.5f;
  u.stage = 1;
  u.position_x_fixed = 2;
  u.position_y_fixed = 0;
  u.position_z_fixed = -7;
  u.position = {2.25f, 0.5f, -6.75f};
  u.forward = {0, 0, 1};
  // Makes the list present but empty. Without this it would be none, which is a different value on
  // the wire: nil instead of a zero-length array.
  u.actions.emplace();
  return u;
}

/// An action of kind `type` stamped at `t` seconds.
inline RpcDataPlayerUpdateAction Action(float t, uint8_t type) {
  RpcDataPlayerUpdateAction a;
  a.occurred_time = t;
  a.type = type;
  return a;
}

/// A report with `n` actions of mixed kinds, including a server action with arguments.
inline RpcDataPlayerUpdate ReportWithActions(int n) {
  RpcDataPlayerUpdate u = IdleReport();
  for (int i = 0; i < n; ++i) {
    RpcDataPlayerUpdateAction a = Action(10.0f + 0.1f * i, static_cast<uint8_t>(i % 3));
    // Hits i = 3, 7, 11 and so on, replacing the kind given above, so `n` must be at least 4 to
    // get a server action. For i = 3 the arguments are "Ball_3", 3 and 1.5.
    if (i % 4 == 3) {
      a.type = 255;
      a.server_type = 2;
      a.string_property = "Ball_" + std::to_string(i);
      a.int_property = i;
      a.float_property = 0.5f * i;
    }
    u.actions->push_back(a);
  }
  return u;
}

/// Seeded generator of records that reach every encoding form (sizes, signs, none and empty).
class RecordGenerator {
 public:
  explicit RecordGenerator(uint32_t seed) : rng_(seed) {}

  int32_t Int32() {
    // Most entries sit on either side of a change in MessagePack's integer size, such as 127/128,
    // 255/256, 65535/65536, -32/-33 and -128/-129, where an off-by-one in the encoder would show.
    static const int32_t edges[] = {0,      1,         127,       128, 255,  256,    65535,
                                    65536,  -1,        -32,       -33, -128, -129,   -32768,
                                    -32769, INT32_MAX, INT32_MIN, 300, -300, 1000000};
    if (Pick(3) == 0) return edges[Pick(std::size(edges))];
    return static_cast<int32_t>(rng_());
  }
  uint8_t UInt8() { return static_cast<uint8_t>(Pick(2) ? Pick(128) : Pick(256)); }
  bool Bool() { return Pick(2) == 1; }
  float Float() {
    switch (Pick(4)) {
      case 0:
        return 0.0f;
      case 1:
        return static_cast<float>(Pick(100));
      default:
        return std::uniform_real_distribution<float>(-1e4f, 1e4f)(rng_);
    }
  }
  RpcText Text() {
    // Half the draws land in the default case: "p_" plus at most 19 letters, so 21 bytes at most,
    // which stays under the 32 bytes where the short string form ends.
    switch (Pick(8)) {
      case 0:
        return std::nullopt;
      case 1:
        return std::string();
      case 2:
        return std::string(32 + Pick(224), 'x');  // str 8
      case 3:
        // One long text in forty passes 65535 bytes and needs the 32-bit length; it is kept rare
        // because each costs over 64 KiB.
        return std::string(Pick(40) ? 256 + Pick(600) : 65536 + Pick(50), 'y');  // str 16/32
      default: {
        std::string s = "p_";
        for (size_t i = Pick(20); i > 0; --i) s += static_cast<char>('a' + Pick(26));
        return s;
      }
    }
  }
  zp::Vector3 Vector() { return {Float(), Float(), Float()}; }

  RpcDataPlayerReady Ready() {
    RpcDataPlayerReady r;
    r.name = Text();
    r.color = {Float(), Float(), Float(), Float()};
    r.template_name = Text();
    return r;
  }
  RpcDataPlayerReadyResponse ReadyResponse() {
    RpcDataPlayerReadyResponse r;
    r.match_started = Bool();
    r.stage_1_lapsed_time = Float();
    if (Pick(4)) {
      r.next_ranks.emplace();
      // Up to 19 entries crosses the limit of 15 that a one-byte array header can hold, and 0
      // gives a list that is present but empty.
      size_t n = Pick(3) ? 2 : Pick(20);
      for (size_t i = 0; i < n; ++i) r.next_ranks->push_back(Int32());
    }
    return r;
  }
  RpcDataPlayerUpdateAction UpdateAction() {
    RpcDataPlayerUpdateAction a;
    a.occurred_time = Float();
    a.type = UInt8();
    a.server_type = UInt8();
    a.bool_property = Bool();
    a.string_property = Text();
    a.int_property = Int32();
    a.float_property = Float();
    if (Pick(8) == 0) a.other_properties = Text();
    return a;
  }
  RpcDataPlayerUpdate Update() {
    RpcDataPlayerUpdate u;
    u.lapsed_time = Float();
    u.stage = UInt8();
    u.rank_stage_1 = Int32();
    u.rank_stage_2 = Int32();
    u.position_x_fixed = Int32();
    u.position_y_fixed = Int32();
    u.position_z_fixed = Int32();
    u.position = Vector();
    u.forward = Vector();
    if (Pick(5)) {
      u.actions.emplace();
      for (size_t i = Pick(4) ? Pick(4) : Pick(20); i > 0; --i)
        u.actions->push_back(UpdateAction());
    }
    return u;
  }
  RpcDataPlayersUpdate PlayersUpdate() {
    RpcDataPlayersUpdate p;
    if (Pick(6) == 0) return p;
    p.datas.emplace();
    size_t players = Pick(5) ? Pick(6) : Pick(24);
    for (size_t i = 0; i < players; ++i) {
      // The index at the end keeps the keys distinct when the random number repeats, as in
      // "user-42-0" and "user-42-1". The entry exists even if no report is added below.
      auto& reports =
          (*p.datas)["user-" + std::to_string(rng_() % 100000) + "-" + std::to_string(i)];
      for (size_t k = Pick(3); k > 0; --k) reports.push_back(Update());
    }
    return p;
  }

 private:
  size_t Pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  std::mt19937 rng_;
};

}  // namespace codec_test
