#pragma once
// The frames of the room service, written once for the client and the server.
//
// A frame is one byte of type followed by its fields in declaration order. Integers are
// little-endian, a text is a u16 byte count and UTF-8 bytes, a byte array a u32 count and bytes,
// a list a u16 count and its elements. Each frame struct lists its fields once in Visit(); the
// encoder and the strict decoder both walk that list. Decoding fails on an unknown type, a
// truncated field, a text or list over its limit, or bytes left over.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zp::net {

/// Version of the frame table; the hello carries it and the server refuses any other.
inline constexpr uint16_t kProtocolVersion = 3;
/// Largest argument of a relayed call (bytes).
inline constexpr uint32_t kMaxCallArgument = 64 * 1024;
/// Largest call frame: the argument plus its header (bytes).
inline constexpr uint32_t kMaxCallFrame = kMaxCallArgument + 512;
/// Largest frame of any other type (hello, operations, events) sent by a client (bytes).
inline constexpr uint32_t kMaxOperationFrame = 2048;
/// Largest frame a transport carries in either direction (room snapshots, bytes).
inline constexpr uint32_t kMaxTransportFrame = 256 * 1024;
/// Longest text field (bytes).
inline constexpr uint16_t kMaxText = 256;
/// Longest method name of a call (bytes).
inline constexpr uint16_t kMaxMethod = 64;
/// Most elements of a list (members of a room).
inline constexpr uint16_t kMaxList = 1024;

/// Who receives a remote call.
enum class CallTarget : uint8_t {
  kAll = 0,             ///< the sender at once, locally; every other member through the server
  kOthers = 1,          ///< every other member through the server
  kMasterClient = 2,    ///< the master; local at once when the sender is the master
  kAllViaServer = 3,    ///< every member including the sender, in the server's order
  kPlayer = 4,          ///< the member named by target_actor
  kOthersBuffered = 5,  ///< as kOthers, and kept in the room's cache for later joiners
};
inline constexpr uint8_t kCallTargetCount = 6;

/// Why an operation failed, why a frame was refused or why the server ended a session.
enum class ErrorCode : uint16_t {
  kOk = 0,
  kProtocolMismatch = 1,
  kBadApplication = 2,
  kEmptyUserId = 3,
  kUnknownRegion = 4,
  kServerFull = 5,
  kMalformedFrame = 6,
  kFrameTooLarge = 7,
  kNotAllowedInState = 8,
  kNoMatchFound = 9,
  kRoomNameTaken = 10,
  kRoomFull = 11,
  kRoomClosed = 12,
  kUserAlreadyInRoom = 13,
  kRegionRoomLimit = 14,
  kNotMasterClient = 15,
  kRateLimited = 16,
  kUnknownTarget = 17,
  kCacheFull = 18,
  kTimeout = 19,
  kServerShutdown = 20,
  kBadArgument = 21,
  kWrongSecret = 22,
  kAddressLimit = 23,
  kSendQueueFull = 24,
};
/// A short English name of an error code ("room name taken").
const char* ErrorName(ErrorCode code);

/// Which operation an OpFailed answers.
enum class Operation : uint8_t {
  kJoinLobby = 1,
  kCreateRoom = 2,
  kJoinRandom = 3,
  kLeaveRoom = 4,
  kSetRoomFlags = 5,
  kCall = 6,
};

enum class FrameType : uint8_t {
  // client -> server
  kHello = 1,
  kJoinLobby = 2,
  kCreateRoom = 3,
  kJoinRandom = 4,
  kLeaveRoom = 5,
  kSetRoomFlags = 6,
  kCall = 7,
  kPing = 8,
  kJoinRoom = 9,
  // server -> client
  kWelcome = 64,
  kRefused = 65,
  kLobbyJoined = 66,
  kRoomJoined = 67,
  kOpFailed = 68,
  kPlayerEntered = 69,
  kPlayerLeft = 70,
  kMasterChanged = 71,
  kRoomLeft = 72,
  kRoomFlags = 73,
  kCallRelay = 74,
  kPong = 75,
  kRedirect = 76,
};

// ---- client -> server ----

struct Hello {
  static constexpr FrameType kType = FrameType::kHello;
  uint16_t protocol = kProtocolVersion;
  std::string app_id;
  std::string game_version;
  std::string region;
  std::string user_id;
  std::string nickname;
  bool lobby_stats = false;
  template <class V>
  void Visit(V& v) {
    v.U16(protocol), v.Str(app_id), v.Str(game_version), v.Str(region), v.Str(user_id),
        v.Str(nickname), v.Bool(lobby_stats);
  }
};

struct JoinLobby {
  static constexpr FrameType kType = FrameType::kJoinLobby;
  template <class V>
  void Visit(V&) {}
};

/// Options of a new room. max_players 0 means the server's maximum; time-to-lives in ms.
struct RoomOptions {
  bool visible = true;
  bool open = true;
  bool publish_user_ids = false;
  bool cleanup_cache_on_leave = true;
  uint8_t max_players = 0;
  int32_t player_ttl_ms = 0;
  int32_t empty_room_ttl_ms = 0;
  template <class V>
  void Visit(V& v) {
    v.Bool(visible), v.Bool(open), v.Bool(publish_user_ids), v.Bool(cleanup_cache_on_leave),
        v.U8(max_players), v.I32(player_ttl_ms), v.I32(empty_room_ttl_ms);
  }
};

struct CreateRoom {
  static constexpr FrameType kType = FrameType::kCreateRoom;
  std::string name;
  RoomOptions options;
  template <class V>
  void Visit(V& v) {
    v.Str(name), options.Visit(v);
  }
};

/// Join the oldest open, visible, not-full room; expected_max_players 0 matches any size.
struct JoinRandom {
  static constexpr FrameType kType = FrameType::kJoinRandom;
  uint8_t expected_max_players = 0;
  template <class V>
  void Visit(V& v) {
    v.U8(expected_max_players);
  }
};

struct LeaveRoom {
  static constexpr FrameType kType = FrameType::kLeaveRoom;
  bool become_inactive = false;
  template <class V>
  void Visit(V& v) {
    v.Bool(become_inactive);
  }
};

/// Changes the open and/or visible flag of the room; only the master client may.
struct SetRoomFlags {
  static constexpr FrameType kType = FrameType::kSetRoomFlags;
  bool set_open = false;
  bool open = false;
  bool set_visible = false;
  bool visible = false;
  template <class V>
  void Visit(V& v) {
    v.Bool(set_open), v.Bool(open), v.Bool(set_visible), v.Bool(visible);
  }
};

/// The argument of a call: bytes, or a 32-bit integer when is_int.
struct CallArgument {
  bool is_int = false;
  int32_t int_value = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const CallArgument&) const = default;
  template <class V>
  void Visit(V& v) {
    // Decoding admits a little more than the limit so that the server can refuse an
    // over-long argument with its own reason rather than as a malformed frame.
    v.Bool(is_int), v.I32(int_value), v.Bytes(bytes, kMaxCallFrame);
  }
};

struct Call {
  static constexpr FrameType kType = FrameType::kCall;
  int32_t view_id = 0;
  std::string method;
  CallTarget target = CallTarget::kOthers;
  int32_t target_actor = 0;
  CallArgument argument;
  uint64_t secret = 0;  ///< the session's secret from its Welcome; a call without it is dropped
  template <class V>
  void Visit(V& v) {
    v.I32(view_id), v.Str(method, kMaxMethod), v.Enum(target, kCallTargetCount),
        v.I32(target_actor), argument.Visit(v), v.U64(secret);
  }
};

/// Round-trip probe; allowed before the hello (region pings).
struct Ping {
  static constexpr FrameType kType = FrameType::kPing;
  uint32_t token = 0;
  template <class V>
  void Visit(V& v) {
    v.U32(token);
  }
};

/// Joins a room by name on the server a Redirect named: the room must still be open, visible and
/// not full (a join random that went elsewhere; a failure answers as the join random).
struct JoinRoom {
  static constexpr FrameType kType = FrameType::kJoinRoom;
  std::string name;
  template <class V>
  void Visit(V& v) {
    v.Str(name);
  }
};

// ---- server -> client ----

struct Welcome {
  static constexpr FrameType kType = FrameType::kWelcome;
  uint16_t protocol = kProtocolVersion;
  std::string region;
  uint64_t secret = 0;  ///< random per session; every Call of the session carries it
  template <class V>
  void Visit(V& v) {
    v.U16(protocol), v.Str(region), v.U64(secret);
  }
};

/// The server ends the session after this frame.
struct Refused {
  static constexpr FrameType kType = FrameType::kRefused;
  ErrorCode code = ErrorCode::kOk;
  std::string reason;
  template <class V>
  void Visit(V& v) {
    v.Code(code), v.Str(reason);
  }
};

/// Lobby statistics are zero unless the hello asked for them.
struct LobbyJoined {
  static constexpr FrameType kType = FrameType::kLobbyJoined;
  uint32_t rooms = 0;
  uint32_t players = 0;
  template <class V>
  void Visit(V& v) {
    v.U32(rooms), v.U32(players);
  }
};

struct MemberInfo {
  int32_t actor = 0;
  std::string user_id;  ///< empty unless the room publishes user ids
  std::string nickname;
  bool operator==(const MemberInfo&) const = default;
  template <class V>
  void Visit(V& v) {
    v.I32(actor), v.Str(user_id), v.Str(nickname);
  }
};

struct RoomJoined {
  static constexpr FrameType kType = FrameType::kRoomJoined;
  std::string name;
  int32_t actor = 0;
  int32_t master_actor = 0;
  RoomOptions options;
  std::vector<MemberInfo> members;  ///< every member, this client included
  template <class V>
  void Visit(V& v) {
    v.Str(name), v.I32(actor), v.I32(master_actor), options.Visit(v), v.List(members);
  }
};

struct OpFailed {
  static constexpr FrameType kType = FrameType::kOpFailed;
  Operation op = Operation::kJoinRandom;
  ErrorCode code = ErrorCode::kOk;
  std::string message;
  template <class V>
  void Visit(V& v) {
    v.Enum(op, 7), v.Code(code), v.Str(message);
  }
};

struct PlayerEntered {
  static constexpr FrameType kType = FrameType::kPlayerEntered;
  MemberInfo member;
  template <class V>
  void Visit(V& v) {
    member.Visit(v);
  }
};

struct PlayerLeft {
  static constexpr FrameType kType = FrameType::kPlayerLeft;
  int32_t actor = 0;
  template <class V>
  void Visit(V& v) {
    v.I32(actor);
  }
};

struct MasterChanged {
  static constexpr FrameType kType = FrameType::kMasterChanged;
  int32_t master_actor = 0;
  template <class V>
  void Visit(V& v) {
    v.I32(master_actor);
  }
};

struct RoomLeft {
  static constexpr FrameType kType = FrameType::kRoomLeft;
  template <class V>
  void Visit(V&) {}
};

struct RoomFlags {
  static constexpr FrameType kType = FrameType::kRoomFlags;
  bool open = false;
  bool visible = false;
  template <class V>
  void Visit(V& v) {
    v.Bool(open), v.Bool(visible);
  }
};

/// A call as the server relays it, stamped with the sender's actor number.
struct CallRelay {
  static constexpr FrameType kType = FrameType::kCallRelay;
  int32_t sender_actor = 0;
  int32_t view_id = 0;
  std::string method;
  CallTarget target = CallTarget::kOthers;
  CallArgument argument;
  template <class V>
  void Visit(V& v) {
    v.I32(sender_actor), v.I32(view_id), v.Str(method, kMaxMethod),
        v.Enum(target, kCallTargetCount), argument.Visit(v);
  }
};

struct Pong {
  static constexpr FrameType kType = FrameType::kPong;
  uint32_t token = 0;
  template <class V>
  void Visit(V& v) {
    v.U32(token);
  }
};

/// The answer to a JoinRandom whose room lives on another server of the region: connect there,
/// say hello and send JoinRoom(room). The session here stays until the client closes it.
struct Redirect {
  static constexpr FrameType kType = FrameType::kRedirect;
  std::string room;
  std::string host;
  uint16_t udp_port = 0;
  uint16_t tcp_port = 0;
  template <class V>
  void Visit(V& v) {
    v.Str(room), v.Str(host), v.U16(udp_port), v.U16(tcp_port);
  }
};

using Frame =
    std::variant<Hello, JoinLobby, CreateRoom, JoinRandom, LeaveRoom, SetRoomFlags, Call, Ping,
                 JoinRoom, Welcome, Refused, LobbyJoined, RoomJoined, OpFailed, PlayerEntered,
                 PlayerLeft, MasterChanged, RoomLeft, RoomFlags, CallRelay, Pong, Redirect>;

/// Bytes of a frame: its type byte then its fields.
std::vector<uint8_t> Encode(const Frame& frame);
template <class T>
std::vector<uint8_t> EncodeFrame(const T& frame) {
  return Encode(Frame(frame));
}

/// The outcome of a strict decode: the frame, or what was wrong with the bytes.
struct DecodeResult {
  std::optional<Frame> frame;
  std::string error;  ///< empty on success, "truncated text field" and the like otherwise
};
/// Decodes exactly one frame filling all of `bytes`.
DecodeResult Decode(std::span<const uint8_t> bytes);
/// The type byte of a frame, if it names a known type.
std::optional<FrameType> PeekType(std::span<const uint8_t> bytes);
/// True for the frame types a client may send.
bool IsClientFrame(FrameType type);

}  // namespace zp::net
