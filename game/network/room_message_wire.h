#pragma once
// MessagePack primitives of the room codec: a writer into a growable buffer that picks the
// smallest forms, and a bounds-checked reader whose every fault is a RoomCodecError at the offset
// where it was found. Inline, so that the codec's per-record readers and writers compile into
// straight code; the faults and the skipping of unknown values are out of line.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/network/room_message_codec.h"

/// Forces inlining where the compiler's own choice would leave a call per value: the readers and
/// writers below hold their position in registers only while they are inlined into one function.
#define ROOM_WIRE_INLINE [[gnu::always_inline]] inline

namespace room_wire {

using Buffer = std::vector<uint8_t>;

inline void Put16(uint8_t* p, uint16_t v) {
  v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline void Put32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
inline uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// ---------------------------------------------------------------------------------------------
// Writing: MessagePack values into a growable buffer, from a given offset.

class Writer {
 public:
  Writer(Buffer& buffer, size_t pos) : buf_(buffer) {
    if (pos > buf_.size()) buf_.resize(pos);
    p_ = buf_.data() + pos;
    end_ = buf_.data() + buf_.size();
  }
  size_t Pos() const { return static_cast<size_t>(p_ - buf_.data()); }

  /// `n` bytes to write at the current position, which then moves past them.
  ROOM_WIRE_INLINE uint8_t* Take(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) [[unlikely]] {
      // Static, so that the writer's own address never escapes and its pointers stay in
      // registers through the byte stores.
      const size_t pos = Pos();
      uint8_t* data = Grow(buf_, pos + n);
      p_ = data + pos;
      end_ = data + buf_.size();
    }
    uint8_t* p = p_;
    p_ += n;
    return p;
  }
  ROOM_WIRE_INLINE void Byte(uint8_t b) { *Take(1) = b; }
  ROOM_WIRE_INLINE void Code8(uint8_t code, uint8_t v) {
    uint8_t* p = Take(2);
    p[0] = code;
    p[1] = v;
  }
  ROOM_WIRE_INLINE void Code16(uint8_t code, uint16_t v) {
    uint8_t* p = Take(3);
    p[0] = code;
    Put16(p + 1, v);
  }
  ROOM_WIRE_INLINE void Code32(uint8_t code, uint32_t v) {
    uint8_t* p = Take(5);
    p[0] = code;
    Put32(p + 1, v);
  }

  ROOM_WIRE_INLINE void Nil() { Byte(0xc0); }
  ROOM_WIRE_INLINE void Bool(bool v) { Byte(v ? 0xc3 : 0xc2); }
  ROOM_WIRE_INLINE void Float(float v) { Code32(0xca, std::bit_cast<uint32_t>(v)); }
  ROOM_WIRE_INLINE void UInt8(uint8_t v) {
    if (v <= 0x7f) {
      Byte(v);
    } else {
      Code8(0xcc, v);
    }
  }
  ROOM_WIRE_INLINE void Int32(int32_t v) {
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
  ROOM_WIRE_INLINE void Text(std::string_view s) {
    const size_t n = s.size();
    if (n <= 31) {
      uint8_t* p = Take(1 + n);
      p[0] = static_cast<uint8_t>(0xa0 | n);
      if (n) std::memcpy(p + 1, s.data(), n);
      return;
    }
    if (n <= 0xff) {
      Code8(0xd9, static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Code16(0xda, static_cast<uint16_t>(n));
    } else {
      Code32(0xdb, Count32(n));
    }
    std::memcpy(Take(n), s.data(), n);
  }
  ROOM_WIRE_INLINE void ArrayHeader(size_t n) { Header(n, 0x90, 0xdc, 0xdd); }
  ROOM_WIRE_INLINE void MapHeader(size_t n) { Header(n, 0x80, 0xde, 0xdf); }

 private:
  ROOM_WIRE_INLINE void Header(size_t n, uint8_t fix, uint8_t code16, uint8_t code32) {
    if (n <= 15) {
      Byte(static_cast<uint8_t>(fix | n));
    } else if (n <= 0xffff) {
      Code16(code16, static_cast<uint16_t>(n));
    } else {
      Code32(code32, Count32(n));
    }
  }
  static uint32_t Count32(size_t n) {
    if (n > UINT32_MAX) [[unlikely]]
      throw std::length_error("room message value longer than 2^32 - 1");
    return static_cast<uint32_t>(n);
  }
  /// Makes room for `size` bytes: at least doubles the buffer, 256 bytes at the least.
  [[gnu::noinline]] static uint8_t* Grow(Buffer& buf, size_t size) {
    buf.resize(std::max({size, buf.size() * 2, size_t{256}}));
    return buf.data();
  }

  Buffer& buf_;
  uint8_t* p_;
  uint8_t* end_;
};

// ---------------------------------------------------------------------------------------------
// Reading: every fault throws RoomCodecError at its offset in the bytes being read.

/// The MessagePack name of the form that starts with byte `b`, e.g. "float 64 (0xcb)".
std::string FormName(uint8_t b);

/// Reads MessagePack values from a span. Every call on the fast paths is inline and nothing takes
/// the reader's address, so that a record's reading keeps its position in a register; the slow
/// paths below work on a copy (see ReadFloat) and the faults take plain values.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, size_t pos)
      : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {
    if (pos > bytes.size()) FailAt("offset past the end of the message", bytes.size());
    p_ += pos;
  }
  ROOM_WIRE_INLINE size_t Pos() const { return static_cast<size_t>(p_ - begin_); }
  ROOM_WIRE_INLINE size_t Remaining() const { return static_cast<size_t>(end_ - p_); }

  /// Throws RoomCodecError for `problem` at offset `at`.
  [[noreturn]] ROOM_WIRE_INLINE void Fail(const std::string& problem, size_t at) const {
    FailAt(problem, at);
  }
  /// Throws "expected <expected>, found <form of found>" at offset `at`.
  [[noreturn]] static void Unexpected(const char* expected, uint8_t found, size_t at);
  [[noreturn]] static void FailAt(const std::string& problem, size_t at);

  ROOM_WIRE_INLINE uint8_t Peek() const {
    if (p_ == end_) [[unlikely]]
      FailMissing(Pos());
    return *p_;
  }
  ROOM_WIRE_INLINE uint8_t Next() {
    if (p_ == end_) [[unlikely]]
      FailMissing(Pos());
    return *p_++;
  }
  ROOM_WIRE_INLINE const uint8_t* Take(uint64_t n) {
    if (n > Remaining()) [[unlikely]]
      FailShort(n, Remaining(), Pos());
    const uint8_t* p = p_;
    p_ += n;
    return p;
  }
  ROOM_WIRE_INLINE uint8_t U8() { return *Take(1); }
  ROOM_WIRE_INLINE uint16_t U16() { return Get16(Take(2)); }
  ROOM_WIRE_INLINE uint32_t U32() { return Get32(Take(4)); }
  ROOM_WIRE_INLINE uint64_t U64() {
    const uint8_t* p = Take(8);
    return uint64_t{Get32(p)} << 32 | Get32(p + 4);
  }
  /// Fails at `at` unless `count` values of at least `min_size` bytes each fit in what is left.
  ROOM_WIRE_INLINE void CheckFits(uint64_t count, uint64_t min_size, size_t at,
                                  const char* what) const {
    if (count > Remaining() / min_size) [[unlikely]]
      FailFit(count, Remaining(), at, what);
  }
  /// The offset of the byte just read.
  ROOM_WIRE_INLINE size_t Last() const { return Pos() - 1; }

 private:
  [[noreturn]] static void FailMissing(size_t at);
  [[noreturn]] static void FailShort(uint64_t n, size_t left, size_t at);
  [[noreturn]] static void FailFit(uint64_t count, size_t left, size_t at, const char* what);

  const uint8_t* begin_;
  const uint8_t* p_;
  const uint8_t* end_;
};

/// Skips `pending` whole values, nested ones included, without recursion.
void SkipValues(Reader& r, uint64_t pending);
ROOM_WIRE_INLINE void Skip(Reader& r, uint64_t pending) {
  Reader copy = r;  // the out-of-line call takes the copy's address, not the reader's
  SkipValues(copy, pending);
  r = copy;
}

/// float 32 or any integer form; not float 64.
float ReadFloatSlow(Reader& r, uint8_t b);
ROOM_WIRE_INLINE float ReadFloat(Reader& r) {
  const uint8_t b = r.Next();
  if (b == 0xca) [[likely]]
    return std::bit_cast<float>(r.U32());
  Reader copy = r;
  const float v = ReadFloatSlow(copy, b);
  r = copy;
  return v;
}

/// Positive fixint or uint 8.
ROOM_WIRE_INLINE uint8_t ReadUInt8(Reader& r) {
  const uint8_t b = r.Next();
  if (b <= 0x7f) [[likely]]
    return b;
  if (b == 0xcc) return r.U8();
  r.Unexpected("an unsigned 8-bit integer (positive fixint or uint 8)", b, r.Last());
}

/// Fixints, uint 8/16/32 (up to 2^31 - 1), int 8/16/32; `what` names it in errors.
int32_t ReadInt32Slow(Reader& r, uint8_t b, const char* what);
ROOM_WIRE_INLINE int32_t ReadInt32(Reader& r, const char* what = "a signed 32-bit integer") {
  const uint8_t b = r.Next();
  if (b <= 0x7f) [[likely]]
    return b;
  if (b >= 0xe0) return static_cast<int8_t>(b);
  Reader copy = r;
  const int32_t v = ReadInt32Slow(copy, b, what);
  r = copy;
  return v;
}

/// true or false.
ROOM_WIRE_INLINE bool ReadBool(Reader& r) {
  const uint8_t b = r.Next();
  if (b == 0xc3) return true;
  if (b == 0xc2) [[likely]]
    return false;
  r.Unexpected("true or false", b, r.Last());
}

/// A text as a view into the message (nil, fixstr, str 8/16/32); none for nil.
ROOM_WIRE_INLINE std::optional<std::string_view> ReadTextView(Reader& r) {
  const uint8_t b = r.Next();
  uint64_t n = 0;
  if (b >= 0xa0 && b <= 0xbf) [[likely]] {
    n = b & 0x1f;
  } else if (b == 0xc0) {
    return std::nullopt;
  } else if (b == 0xd9) {
    n = r.U8();
  } else if (b == 0xda) {
    n = r.U16();
  } else if (b == 0xdb) {
    n = r.U32();
  } else {
    r.Unexpected("a text (nil or str)", b, r.Last());
  }
  const uint8_t* p = r.Take(n);
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

/// An array header's element count, or none for nil; fails unless the elements can fit.
ROOM_WIRE_INLINE std::optional<uint32_t> ReadArrayHeaderOrNil(Reader& r, const char* expected) {
  const size_t at = r.Pos();
  const uint8_t b = r.Next();
  uint32_t n = 0;
  if (b >= 0x90 && b <= 0x9f) [[likely]] {
    n = b & 0x0f;
  } else if (b == 0xc0) {
    return std::nullopt;
  } else if (b == 0xdc) {
    n = r.U16();
  } else if (b == 0xdd) {
    n = r.U32();
  } else {
    r.Unexpected(expected, b, at);
  }
  r.CheckFits(n, 1, at, "an array");
  return n;
}

/// As ReadArrayHeaderOrNil, but nil fails.
ROOM_WIRE_INLINE uint32_t ReadArrayHeader(Reader& r, const char* expected) {
  const size_t at = r.Pos();
  auto n = ReadArrayHeaderOrNil(r, expected);
  if (!n) [[unlikely]]
    r.Unexpected(expected, 0xc0, at);
  return *n;
}

/// A map header's entry count, or none for nil; fails unless the entries can fit.
ROOM_WIRE_INLINE std::optional<uint32_t> ReadMapHeaderOrNil(Reader& r, const char* expected) {
  const size_t at = r.Pos();
  const uint8_t b = r.Next();
  uint32_t n = 0;
  if (b >= 0x80 && b <= 0x8f) [[likely]] {
    n = b & 0x0f;
  } else if (b == 0xc0) {
    return std::nullopt;
  } else if (b == 0xde) {
    n = r.U16();
  } else if (b == 0xdf) {
    n = r.U32();
  } else {
    r.Unexpected(expected, b, at);
  }
  r.CheckFits(n, 2, at, "a map");
  return n;
}

}  // namespace room_wire
