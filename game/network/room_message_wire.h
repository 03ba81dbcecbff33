#pragma once
// MessagePack primitives of the room codec: a writer into a growable buffer that picks the
// smallest forms, and a bounds-checked reader whose every fault is a RoomCodecError at the offset
// where it was found. Used only by room_message_codec.cpp, the fuzzer and the tests.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/network/room_message_codec.h"

namespace room_wire {

using Buffer = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Writing: MessagePack values into a growable buffer.

class Writer {
 public:
  Writer(Buffer& buffer, size_t pos) : buf_(buffer), pos_(pos) {}
  size_t Pos() const { return pos_; }

  uint8_t* Take(size_t n) {
    if (pos_ + n > buf_.size()) buf_.resize(std::max({pos_ + n, buf_.size() * 2, size_t{256}}));
    uint8_t* p = buf_.data() + pos_;
    pos_ += n;
    return p;
  }
  void Byte(uint8_t b) { *Take(1) = b; }
  void Code8(uint8_t code, uint8_t v) {
    uint8_t* p = Take(2);
    p[0] = code;
    p[1] = v;
  }
  void Code16(uint8_t code, uint16_t v) {
    uint8_t* p = Take(3);
    p[0] = code;
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
  }
  void Code32(uint8_t code, uint32_t v) {
    uint8_t* p = Take(5);
    p[0] = code;
    Put32(p + 1, v);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  }

  void Nil() { Byte(0xc0); }
  void Bool(bool v) { Byte(v ? 0xc3 : 0xc2); }
  void Float(float v) { Code32(0xca, std::bit_cast<uint32_t>(v)); }
  void UInt8(uint8_t v) {
    if (v <= 0x7f) {
      Byte(v);
    } else {
      Code8(0xcc, v);
    }
  }
  void Int32(int32_t v) {
    if (v >= 0) {
      if (v <= 0x7f) {
        Byte(static_cast<uint8_t>(v));
      } else if (v <= 0xff) {
        Code8(0xcc, static_cast<uint8_t>(v));
      } else if (v <= 0xffff) {
        Code16(0xcd, static_cast<uint16_t>(v));
      } else {
        Code32(0xce, static_cast<uint32_t>(v));
      }
    } else if (v >= -32) {
      Byte(static_cast<uint8_t>(v));
    } else if (v >= -128) {
      Code8(0xd0, static_cast<uint8_t>(v));
    } else if (v >= -32768) {
      Code16(0xd1, static_cast<uint16_t>(v));
    } else {
      Code32(0xd2, static_cast<uint32_t>(v));
    }
  }
  void Text(std::string_view s) {
    size_t n = s.size();
    if (n <= 31) {
      Byte(static_cast<uint8_t>(0xa0 | n));
    } else if (n <= 0xff) {
      Code8(0xd9, static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Code16(0xda, static_cast<uint16_t>(n));
    } else {
      Code32(0xdb, Count32(n));
    }
    if (n) std::copy(s.begin(), s.end(), Take(n));
  }
  void ArrayHeader(size_t n) { Header(n, 0x90, 0xdc, 0xdd); }
  void MapHeader(size_t n) { Header(n, 0x80, 0xde, 0xdf); }

 private:
  void Header(size_t n, uint8_t fix, uint8_t code16, uint8_t code32) {
    if (n <= 15) {
      Byte(static_cast<uint8_t>(fix | n));
    } else if (n <= 0xffff) {
      Code16(code16, static_cast<uint16_t>(n));
    } else {
      Code32(code32, Count32(n));
    }
  }
  static uint32_t Count32(size_t n) {
    if (n > UINT32_MAX) throw std::length_error("room message value longer than 2^32 - 1");
    return static_cast<uint32_t>(n);
  }

  Buffer& buf_;
  size_t pos_;
};

/// The MessagePack name of the form that starts with byte `b`, e.g. "float 64 (0xcb)".
std::string FormName(uint8_t b);

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t pos, const char* context)
      : bytes_(bytes), pos_(pos), context_(context) {
    if (pos_ > bytes_.size()) Fail("offset past the end of the message", bytes_.size());
  }
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return bytes_.size() - pos_; }

  /// Throws RoomCodecError for `problem` at offset `at`.
  [[noreturn]] void Fail(const std::string& problem, size_t at) const;
  /// Throws "expected <expected>, found <form of found>" at offset `at`.
  [[noreturn]] void Unexpected(const char* expected, uint8_t found, size_t at) const;

  uint8_t Peek() const {
    if (pos_ >= bytes_.size()) [[unlikely]]
      FailMissing();
    return bytes_[pos_];
  }
  uint8_t Next() {
    uint8_t b = Peek();
    ++pos_;
    return b;
  }
  const uint8_t* Take(uint64_t n) {
    if (n > Remaining()) [[unlikely]]
      FailShort(n);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += static_cast<size_t>(n);
    return p;
  }
  uint8_t U8() { return *Take(1); }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  uint64_t U64() {
    uint64_t hi = U32();
    return hi << 32 | U32();
  }
  /// Fails at `at` unless `count` values of at least `min_size` bytes each fit in what is left.
  void CheckFits(uint64_t count, uint64_t min_size, size_t at, const char* what) const {
    if (count > Remaining() / min_size) [[unlikely]]
      FailFit(count, at, what);
  }

 private:
  [[noreturn]] void FailMissing() const;
  [[noreturn]] void FailShort(uint64_t n) const;
  [[noreturn]] void FailFit(uint64_t count, size_t at, const char* what) const;

  std::span<const uint8_t> bytes_;
  size_t pos_;
  const char* context_;  // prefix of every problem, e.g. "compressed record: "
};

/// Skips `pending` whole values, nested ones included, without recursion.
void Skip(Reader& r, uint64_t pending);
/// float 32 or any integer form; not float 64.
float ReadFloat(Reader& r);
/// Positive fixint or uint 8.
uint8_t ReadUInt8(Reader& r);
/// Fixints, uint 8/16/32 (up to 2^31 - 1), int 8/16/32; `what` names it in errors.
int32_t ReadInt32(Reader& r, const char* what = "a signed 32-bit integer");
/// true or false.
bool ReadBool(Reader& r);
/// A text as a view into the message (nil, fixstr, str 8/16/32); none for nil.
std::optional<std::string_view> ReadTextView(Reader& r);
/// An array header's element count, or none for nil; fails unless the elements can fit.
std::optional<uint32_t> ReadArrayHeaderOrNil(Reader& r, const char* expected);
/// As ReadArrayHeaderOrNil, but nil fails.
uint32_t ReadArrayHeader(Reader& r, const char* expected);
/// A map header's entry count, or none for nil; fails unless the entries can fit.
std::optional<uint32_t> ReadMapHeaderOrNil(Reader& r, const char* expected);

}  // namespace room_wire
