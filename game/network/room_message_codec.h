#pragma once
// The bytes of the room records: MessagePack arrays (field i is element i), floats always as
// float 32, integers and texts in their smallest forms, and, for encodings of 64 bytes or more,
// an envelope: ext 32 of type 99 holding the plain length as int 32 and one LZ4 block.
//
//   std::vector<uint8_t> bytes = RoomMessageCodec::Serialize(report);
//   std::optional<RpcDataPlayerUpdate> back =
//   RoomMessageCodec::Deserialize<RpcDataPlayerUpdate>(bytes);
//
// The records' fields are listed once, in room_message_fields.h; the writer, the reader and the
// error messages follow those lists. The envelope is room_message_envelope.h.
//
// Decoding is strict: only the forms listed with each reader are accepted; anything else,
// a truncated message or a bad LZ4 block raises RoomCodecError. It never reads past the end,
// never recurses on the input's nesting and rejects counts and lengths that cannot fit in what is
// left before allocating for them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "game/network/room_messages.h"

/// A malformed room message: what was wrong, where in the record (the record and the field, e.g.
/// "RpcDataPlayerUpdate.actions[2].int_property") and the byte offset where it was found (in the
/// plain encoding; for an envelope, in the decompressed bytes, and `what()` says so).
///   "RpcDataPlayerUpdate.actions[2].int_property: expected a signed 32-bit integer, found
///    fixstr (0xa3) at offset 41"
class RoomCodecError : public std::runtime_error {
 public:
  RoomCodecError(std::string problem, size_t offset);
  const char* what() const noexcept override { return what_.c_str(); }
  /// Byte offset of the fault.
  size_t Offset() const { return offset_; }
  /// What was wrong, without the place.
  const std::string& Problem() const { return problem_; }
  /// The record and the field where it was found; the record alone for a fault outside its
  /// fields (the record's own header, the envelope).
  const std::string& Path() const { return path_; }
  /// True when the offset counts in an envelope's decompressed bytes.
  bool InCompressedRecord() const { return compressed_; }

  /// Puts `outer` in front of the path, as the error leaves a field, an element or a record.
  void AddOuterPath(std::string_view outer);
  /// Notes that the offset counts in an envelope's decompressed bytes.
  void MarkCompressed();

 private:
  void Compose();

  std::string problem_;
  size_t offset_;
  std::string path_;
  bool compressed_ = false;
  std::string what_;
};

/// A record read by a formatter: none when the value was nil, and the bytes consumed.
template <class R>
struct RoomDecoded {
  std::optional<R> value;
  size_t read = 0;
};

/// The encoder of one record kind R. Serialize writes at `offset`, growing `buffer` when it is
/// too short; Deserialize reads one record (or nil) at `offset`. The five are named below.
template <class R>
struct RoomFormatter {
  /// Writes the record at `offset`; returns the bytes written.
  static size_t Serialize(std::vector<uint8_t>& buffer, size_t offset, const R& value);
  /// Reads a record or nil at `offset`; throws RoomCodecError when malformed.
  static RoomDecoded<R> Deserialize(std::span<const uint8_t> bytes, size_t offset);
};
using RpcDataPlayerReadyFormatter = RoomFormatter<RpcDataPlayerReady>;
using RpcDataPlayerReadyResponseFormatter = RoomFormatter<RpcDataPlayerReadyResponse>;
using RpcDataPlayerUpdateActionFormatter = RoomFormatter<RpcDataPlayerUpdateAction>;
using RpcDataPlayerUpdateFormatter = RoomFormatter<RpcDataPlayerUpdate>;
using RpcDataPlayersUpdateFormatter = RoomFormatter<RpcDataPlayersUpdate>;

/// Kinds of values the encoders are chosen for.
enum class RoomValueKind {
  kPlayerReady,
  kPlayerReadyResponse,
  kPlayerUpdateAction,
  kPlayerUpdate,
  kPlayersUpdate,
  kActionList,
  kReportList,
  kDatasMap,
  kVector3,
  kColor,
  kText,
  kIntArray,
  kBool,
  kUInt8,
  kInt32,
  kFloat,
};

/// Turns a record into the bytes of one remote-call argument and back. Main thread or any
/// thread: the scratch buffers are per thread, and nothing else is kept between calls.
struct RoomMessageCodec {
  /// Encodings shorter than this travel plain; longer ones go in the envelope (bytes).
  static constexpr size_t kEnvelopeThreshold = 64;
  /// Size of the envelope's head: ext 32 header, type, int 32 plain length (bytes).
  static constexpr size_t kEnvelopeHeadSize = 11;
  /// Ext type that marks a compressed message.
  static constexpr int8_t kEnvelopeExtType = 99;
  /// Largest plain length an envelope may declare (bytes); larger ones fail before allocating.
  static constexpr size_t kMaxPlainLength = size_t{1} << 20;

  /// Chooses the encoders for the process, in lookup order: records and their collections, then
  /// the 3-vector and the colour, then text and integer arrays, then primitive values. Only the
  /// first call chooses; a codec used before it makes the same choice on first use.
  static void RegisterEncoders();
  /// True once the encoders are chosen.
  static bool EncodersRegistered();
  /// Names of the encoder groups in lookup order (empty before the choice).
  static std::vector<std::string_view> EncoderGroups();
  /// Name of the group whose encoder serves `kind` (empty before the choice).
  static std::string_view EncoderGroupOf(RoomValueKind kind);

  /// The whole message for `record`, a new array owned by the caller.
  static std::vector<uint8_t> Serialize(const RpcDataPlayerReady& record);
  static std::vector<uint8_t> Serialize(const RpcDataPlayerReadyResponse& record);
  static std::vector<uint8_t> Serialize(const RpcDataPlayerUpdate& record);
  static std::vector<uint8_t> Serialize(const RpcDataPlayersUpdate& record);
  static std::vector<uint8_t> Serialize(const RpcDataPlayerUpdateAction& record);

  /// The record of kind R in `bytes`, or none when the message is nil; throws RoomCodecError
  /// on malformed input. Bytes after the record are ignored.
  template <class R>
  static std::optional<R> Deserialize(std::span<const uint8_t> bytes);

  /// Drops the calling thread's scratch buffers (they grow again on the next call).
  static void ReleaseScratch();
};
