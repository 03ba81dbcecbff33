/*
 * Wraps an encoded record for sending and unwraps a received one. Seal copies encodings under 64
 * bytes unchanged and puts longer ones behind a head as one LZ4 block; Open tells the two apart by
 * the first byte and the ext type. Both work in a buffer lent by the caller, which they only ever
 * grow.
 */
#include "game/network/room_message_envelope.h"

#include <string>

#include "engine/compress/lz4_block.h"
#include "game/network/room_message_codec.h"
#include "game/network/room_message_wire.h"

namespace room_envelope {

std::vector<uint8_t> Seal(std::span<const uint8_t> plain, std::vector<uint8_t>& scratch) {
  const size_t n = plain.size();
  if (n < RoomMessageCodec::kEnvelopeThreshold)
    return std::vector<uint8_t>(plain.begin(), plain.end());
  if (n > zp::kLz4MaxBlockInput) throw std::length_error("room message too long to compress");

  const size_t head = RoomMessageCodec::kEnvelopeHeadSize;
  const size_t bound = zp::Lz4BlockBound(n);
  if (scratch.size() < head + bound) scratch.resize(head + bound);
  const size_t block = zp::Lz4CompressBlock(plain, std::span(scratch).subspan(head, bound));
  uint8_t* p = scratch.data();
  p[0] = 0xc9;
  // The ext length also covers the 5-byte plain length that precedes the block: a 40-byte block
  // gives 45 here and a 51-byte message.
  room_wire::Put32(p + 1, static_cast<uint32_t>(block + 5));
  p[5] = static_cast<uint8_t>(RoomMessageCodec::kEnvelopeExtType);
  p[6] = 0xd2;
  room_wire::Put32(p + 7, static_cast<uint32_t>(n));
  return std::vector<uint8_t>(p, p + head + block);
}

// None means no envelope, and the caller then decodes the same bytes as a plain record. Otherwise
// the view points into `scratch`, so it lasts only until that buffer is next written or resized.
std::optional<std::span<const uint8_t>> Open(std::span<const uint8_t> message,
                                             std::vector<uint8_t>& scratch) {
  room_wire::Reader r(message, 0);
  const uint8_t b = r.Peek();
  size_t length_bytes = 0;
  switch (b) {
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8:
      // The fixext forms imply their size, so the type byte follows at once.
      break;
    case 0xc7:
      length_bytes = 1;
      break;
    case 0xc8:
      length_bytes = 2;
      break;
    case 0xc9:
      length_bytes = 4;
      break;
    default:
      return std::nullopt;
  }
  r.Next();
  r.Take(length_bytes);  // the ext length: the block runs to the end of the message regardless
  if (static_cast<int8_t>(r.Next()) != RoomMessageCodec::kEnvelopeExtType) return std::nullopt;

  const size_t at = r.Pos();
  const int32_t n = room_wire::ReadInt32(r, "the envelope's plain length (an integer)");
  if (n < 0) r.Fail("negative plain length " + std::to_string(n) + " in the envelope", at);
  if (static_cast<size_t>(n) > RoomMessageCodec::kMaxPlainLength) {
    r.Fail("plain length " + std::to_string(n) + " above the bound of " +
               std::to_string(RoomMessageCodec::kMaxPlainLength) + " bytes",
           at);
  }
  const size_t plain = static_cast<size_t>(n);
  const size_t block_at = r.Pos();
  // The buffer may be longer from an earlier message, so the output span is cut to `plain`.
  if (scratch.size() < plain) scratch.resize(plain);
  const auto got =
      zp::Lz4DecompressBlock(message.subspan(block_at), std::span(scratch).first(plain));
  if (!got) {
    r.Fail("corrupt LZ4 block (malformed, longer than the declared " + std::to_string(n) +
               " bytes, or not ending at the end of the message)",
           block_at);
  }
  // A shorter result would leave stale bytes of an earlier message at the end of the view.
  if (*got != plain) {
    r.Fail("LZ4 block yields " + std::to_string(*got) + " bytes, the envelope declares " +
               std::to_string(n),
           block_at);
  }
  return std::span<const uint8_t>(scratch.data(), plain);
}

}  // namespace room_envelope
