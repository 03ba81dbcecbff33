#pragma once
// The envelope of the longer room messages: one MessagePack ext 32 value of type 99 whose data is
// the plain encoding's length as int 32 followed by that encoding as one LZ4 block.
//
//   offset 0  c9            ext 32
//          1  N + 5         ext data length, big-endian
//          5  63            type 99
//          6  d2 + 4 bytes  plain length n, int 32
//         11  N bytes       the LZ4 block
//
// Encodings shorter than RoomMessageCodec::kEnvelopeThreshold travel plain.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace room_envelope {

/// The whole message for the plain encoding `plain`: a copy of it when it is short, otherwise
/// the envelope around it, built in `scratch` (reused from call to call) and copied out.
std::vector<uint8_t> Seal(std::span<const uint8_t> plain, std::vector<uint8_t>& scratch);

/// When `message` starts with an ext value (any ext form) of the envelope's type, the plain
/// encoding it holds, decompressed into `scratch`; none for any other message. The plain length
/// may be in any integer form that fits 32 bits and must not pass kMaxPlainLength; the block runs
/// to the end of the message and must yield exactly that length. Throws RoomCodecError.
std::optional<std::span<const uint8_t>> Open(std::span<const uint8_t> message,
                                             std::vector<uint8_t>& scratch);

}  // namespace room_envelope
