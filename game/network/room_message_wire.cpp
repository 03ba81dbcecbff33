/*
 * Builds the error texts of the reader, skips values nobody asked for, and decodes the number
 * forms the inline readers leave aside. The throwing helpers take plain offsets and counts and end
 * in FailAt, which raises RoomCodecError. ReadFloatSlow and ReadInt32Slow are entered after the
 * inline caller has consumed the lead byte, so that byte arrives as `b` and Last() still gives its
 * offset. They and SkipValues move the Reader they are given, which the inline callers make a copy
 * and assign back on success.
 */
#include "game/network/room_message_wire.h"

namespace room_wire {

void Reader::FailAt(const std::string& problem, size_t at) {
  throw RoomCodecError(problem, at);
}

// Yields texts such as "expected true or false, found nil (0xc0)".
void Reader::Unexpected(const char* expected, uint8_t found, size_t at) {
  FailAt(std::string("expected ") + expected + ", found " + FormName(found), at);
}

void Reader::FailMissing(size_t at) {
  FailAt("truncated: a value is missing", at);
}

void Reader::FailShort(uint64_t n, size_t left, size_t at) {
  FailAt("truncated: " + std::to_string(n) + " bytes needed, " + std::to_string(left) + " left",
         at);
}

void Reader::FailFit(uint64_t count, size_t left, size_t at, const char* what) {
  FailAt(std::string(what) + " of " + std::to_string(count) + " cannot fit in the " +
             std::to_string(left) + " bytes left",
         at);
}

// Splits the byte into its high and low four bits, one digit each: 0xcb gives digits[12] and
// digits[11], "0xcb".
static std::string Hex2(uint8_t b) {
  static const char* digits = "0123456789abcdef";
  return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

std::string FormName(uint8_t b) {
  const char* name = "";
  if (b <= 0x7f) {
    name = "positive fixint";
  } else if (b <= 0x8f) {
    name = "fixmap";
  } else if (b <= 0x9f) {
    name = "fixarray";
  } else if (b <= 0xbf) {
    name = "fixstr";
  } else if (b >= 0xe0) {
    name = "negative fixint";
  } else {
    // One name per lead byte from 0xc0 to 0xdf, in byte order, because the index is b - 0xc0: 0xca
    // picks entry 10, "float 32". A moved or dropped entry would misname the forms after it.
    static const char* names[] = {
        "nil",      "never-used byte", "false",    "true",      "bin 8",    "bin 16", "bin 32",
        "ext 8",    "ext 16",          "ext 32",   "float 32",  "float 64", "uint 8", "uint 16",
        "uint 32",  "uint 64",         "int 8",    "int 16",    "int 32",   "int 64", "fixext 1",
        "fixext 2", "fixext 4",        "fixext 8", "fixext 16", "str 8",    "str 16", "str 32",
        "array 16", "array 32",        "map 16",   "map 32"};
    name = names[b - 0xc0];
  }
  return std::string(name) + " (" + Hex2(b) + ")";
}

// `pending` counts the values still owed. Each turn pays one and adds the children its header
// announces, so nesting only raises a counter. For 92 01 02 with pending 1, the header leaves 0 +
// 2 owed and the two fixints bring it back to 0.
void SkipValues(Reader& r, uint64_t pending) {
  while (pending > 0) {
    --pending;
    size_t at = r.Pos();
    uint8_t b = r.Next();
    uint64_t nested = 0;
    uint64_t data = 0;
    // These forms are complete in their lead byte, so both counts stay 0.
    if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) {
    } else if (b <= 0x8f) {
      // A map entry is a key and a value, hence two values per entry: 0x83 owes six.
      nested = 2u * (b & 0x0f);
    } else if (b <= 0x9f) {
      nested = b & 0x0f;
    } else if (b <= 0xbf) {
      data = b & 0x1f;
    } else {
      switch (b) {
        case 0xc4:
        case 0xd9:
          data = r.U8();
          break;
        case 0xc5:
        case 0xda:
          data = r.U16();
          break;
        case 0xc6:
        case 0xdb:
          data = r.U32();
          break;
        case 0xc7:
          // The ext length leaves out the type byte, so one more is skipped.
          data = uint64_t{r.U8()} + 1;
          break;
        case 0xc8:
          data = uint64_t{r.U16()} + 1;
          break;
        case 0xc9:
          data = uint64_t{r.U32()} + 1;
          break;
        case 0xcc:
        case 0xd0:
          data = 1;
          break;
        case 0xcd:
        case 0xd1:
          data = 2;
          break;
        case 0xca:
        case 0xce:
        case 0xd2:
          data = 4;
          break;
        case 0xcb:
        case 0xcf:
        case 0xd3:
          data = 8;
          break;
        // Fixext sizes also include the type byte: 1 + 1 here, up to 1 + 16 for 0xd8.
        case 0xd4:
          data = 2;
          break;
        case 0xd5:
          data = 3;
          break;
        case 0xd6:
          data = 5;
          break;
        case 0xd7:
          data = 9;
          break;
        case 0xd8:
          data = 17;
          break;
        case 0xdc:
          nested = r.U16();
          break;
        case 0xdd:
          nested = r.U32();
          break;
        case 0xde:
          nested = 2u * r.U16();
          break;
        case 0xdf:
          nested = 2u * r.U32();
          break;
        // Only 0xc1, the byte MessagePack never uses, gets this far.
        default:
          r.Unexpected("a MessagePack value", b, at);
      }
    }
    r.Take(data);
    pending += nested;
    // Each owed value takes at least one byte, so a total above what is left fails now, at the
    // offset of this value's lead byte.
    r.CheckFits(pending, 1, at, "nested values");
  }
}

float ReadFloatSlow(Reader& r, uint8_t b) {
  const size_t at = r.Last();
  if (b <= 0x7f) return b;
  // The signed cast restores the negative fixints: 0xff becomes -1 and 0xe0 becomes -32.
  if (b >= 0xe0) return static_cast<int8_t>(b);
  switch (b) {
    case 0xcc:
      return r.U8();
    case 0xcd:
      return r.U16();
    case 0xce:
      // A float holds 24 significant bits, so large integers are rounded: 16777217 reads as
      // 16777216.
      return static_cast<float>(r.U32());
    case 0xcf:
      return static_cast<float>(r.U64());
    case 0xd0:
      return static_cast<int8_t>(r.U8());
    case 0xd1:
      return static_cast<int16_t>(r.U16());
    case 0xd2:
      return static_cast<float>(static_cast<int32_t>(r.U32()));
    case 0xd3:
      return static_cast<float>(static_cast<int64_t>(r.U64()));
    default:
      r.Unexpected("float 32 or an integer", b, at);
  }
}

int32_t ReadInt32Slow(Reader& r, uint8_t b, const char* what) {
  // Taken before the payload is read, because Last() moves with the position and errors must point
  // at the lead byte.
  const size_t at = r.Last();
  switch (b) {
    case 0xcc:
      return r.U8();
    case 0xcd:
      return r.U16();
    case 0xce: {
      uint32_t v = r.U32();
      // 2147483647 is the largest value accepted; 2147483648 would turn negative in the cast
      // below.
      if (v > INT32_MAX) r.Fail("uint 32 value " + std::to_string(v) + " above 2^31 - 1", at);
      return static_cast<int32_t>(v);
    }
    case 0xd0:
      return static_cast<int8_t>(r.U8());
    case 0xd1:
      return static_cast<int16_t>(r.U16());
    case 0xd2:
      return static_cast<int32_t>(r.U32());
    // The 64-bit forms are refused even when their value would fit. Fixints never get here from
    // ReadInt32, which returns them itself.
    default:
      r.Unexpected(what, b, at);
  }
}

}  // namespace room_wire
