#include "game/network/room_message_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "engine/core/statics.h"
#include "game/network/room_message_envelope.h"
#include "game/network/room_message_fields.h"
#include "game/network/room_message_wire.h"

using room_wire::Reader;
using room_wire::Writer;

// ---------------------------------------------------------------------------------------------
// The error and its place

RoomCodecError::RoomCodecError(std::string problem, size_t offset)
    : std::runtime_error("malformed room message"), problem_(std::move(problem)), offset_(offset) {
  Compose();
}

void RoomCodecError::AddOuterPath(std::string_view outer) {
  path_.insert(0, outer);
  Compose();
}

void RoomCodecError::MarkCompressed() {
  compressed_ = true;
  Compose();
}

void RoomCodecError::Compose() {
  what_.clear();
  if (compressed_) what_ += "compressed record: ";
  if (!path_.empty()) what_ += path_ + ": ";
  what_ += problem_ + " at offset " + std::to_string(offset_);
}

/// Appends decoded entries whose keys the decoder has already checked for uniqueness.
struct RpcDataPlayersMapBuilder {
  static RpcDataPlayersMap::Reports& Append(RpcDataPlayersMap& map, std::string_view key) {
    return map.entries_.emplace_back(std::string(key), RpcDataPlayersMap::Reports{}).second;
  }
};

namespace {

using ActionList = std::optional<std::vector<RpcDataPlayerUpdateAction>>;
using ReportList = std::vector<RpcDataPlayerUpdate>;
using DatasMap = std::optional<RpcDataPlayersMap>;
using IntArray = std::optional<std::vector<int32_t>>;

std::string IndexSegment(size_t i) {
  return "[" + std::to_string(i) + "]";
}

/// `["key"]`, the key cut at 64 bytes and every byte outside printable ASCII as \xNN.
std::string KeySegment(std::string_view key) {
  static const char* digits = "0123456789abcdef";
  std::string out = "[\"";
  for (unsigned char c : key.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out + (key.size() > 64 ? "...\"]" : "\"]");
}

// ---------------------------------------------------------------------------------------------
// The encoder of every kind of value. Each has Write, Read and the group of encoders that serves
// it (the order in which the encoders are chosen at start-up: records and their collections,
// then the 3-vector and the colour, then text and integer arrays, then primitive values).

enum Group { kRecords, kGeometry, kTextAndArrays, kPrimitives };
const char* const kGroupNames[] = {"records and collections", "3-vector and colour",
                                   "text and integer arrays", "primitive values"};

template <class T>
struct Wire;

// Every Write and Read below is forced inline (ROOM_WIRE_INLINE): a record's fields then compile
// into one function per record kind, with the writer's and reader's positions in registers.
// A fault travels out through the catch blocks, each adding its field, index or key to the path.

// ----- primitive values (records write them inline; nothing else holds them)

template <>
struct Wire<bool> {
  static constexpr Group kGroup = kPrimitives;
  ROOM_WIRE_INLINE static void Write(Writer& w, bool v) { w.Bool(v); }
  ROOM_WIRE_INLINE static void Read(Reader& r, bool& v) { v = room_wire::ReadBool(r); }
};
template <>
struct Wire<uint8_t> {
  static constexpr Group kGroup = kPrimitives;
  ROOM_WIRE_INLINE static void Write(Writer& w, uint8_t v) { w.UInt8(v); }
  ROOM_WIRE_INLINE static void Read(Reader& r, uint8_t& v) { v = room_wire::ReadUInt8(r); }
};
template <>
struct Wire<int32_t> {
  static constexpr Group kGroup = kPrimitives;
  ROOM_WIRE_INLINE static void Write(Writer& w, int32_t v) { w.Int32(v); }
  ROOM_WIRE_INLINE static void Read(Reader& r, int32_t& v) { v = room_wire::ReadInt32(r); }
};
template <>
struct Wire<float> {
  static constexpr Group kGroup = kPrimitives;
  ROOM_WIRE_INLINE static void Write(Writer& w, float v) { w.Float(v); }
  ROOM_WIRE_INLINE static void Read(Reader& r, float& v) { v = room_wire::ReadFloat(r); }
};

// ----- text and integer arrays

template <>
struct Wire<RpcText> {
  static constexpr Group kGroup = kTextAndArrays;
  ROOM_WIRE_INLINE static void Write(Writer& w, const RpcText& v) {
    if (v) {
      w.Text(*v);
    } else {
      w.Nil();
    }
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, RpcText& v) {
    if (auto view = room_wire::ReadTextView(r)) v.emplace(*view);
  }
};

template <>
struct Wire<IntArray> {
  static constexpr Group kGroup = kTextAndArrays;
  ROOM_WIRE_INLINE static void Write(Writer& w, const IntArray& v) {
    if (!v) return w.Nil();
    w.ArrayHeader(v->size());
    for (int32_t x : *v) w.Int32(x);
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, IntArray& v) {
    auto n = room_wire::ReadArrayHeaderOrNil(r, "an integer array (nil or array)");
    if (!n) return;
    auto& out = v.emplace();
    out.resize(*n);  // CheckFits bounds *n by the bytes left, one byte each at the least
    for (uint32_t i = 0; i < *n; ++i) {
      try {
        out[i] = room_wire::ReadInt32(r);
      } catch (RoomCodecError& e) {
        e.AddOuterPath(IndexSegment(i));
        throw;
      }
    }
  }
};

// ----- 3-vector and colour: arrays of floats by position, extra elements skipped

template <size_t N>
ROOM_WIRE_INLINE void WriteFloats(Writer& w, const float (&f)[N]) {
  uint8_t* p = w.Take(1 + 5 * N);
  p[0] = static_cast<uint8_t>(0x90 | N);
  for (size_t i = 0; i < N; ++i) {
    p[1 + 5 * i] = 0xca;
    room_wire::Put32(p + 2 + 5 * i, std::bit_cast<uint32_t>(f[i]));
  }
}
/// Reads float I of a vector or colour; a fault leaves with "[I]" in front of its path.
template <size_t I>
ROOM_WIRE_INLINE void ReadFloatAt(Reader& r, float& f) {
  try {
    f = room_wire::ReadFloat(r);
  } catch (RoomCodecError& e) {
    e.AddOuterPath(IndexSegment(I));
    throw;
  }
}
template <size_t N, size_t... I>
ROOM_WIRE_INLINE void ReadFloats(Reader& r, float* const (&f)[N], const char* expected,
                                 std::index_sequence<I...>) {
  const uint32_t n = room_wire::ReadArrayHeader(r, expected);
  (void)((I < n && (ReadFloatAt<I>(r, *f[I]), true)) && ...);
  if (n > N) [[unlikely]]
    room_wire::Skip(r, n - N);
}
template <size_t N>
ROOM_WIRE_INLINE void ReadFloats(Reader& r, float* const (&f)[N], const char* expected) {
  ReadFloats(r, f, expected, std::make_index_sequence<N>{});
}

template <>
struct Wire<zp::Vector3> {
  static constexpr Group kGroup = kGeometry;
  ROOM_WIRE_INLINE static void Write(Writer& w, const zp::Vector3& v) {
    const float f[] = {v.x, v.y, v.z};
    WriteFloats(w, f);
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, zp::Vector3& v) {
    float* const f[] = {&v.x, &v.y, &v.z};
    ReadFloats(r, f, "a 3-vector (array of floats)");
  }
};
template <>
struct Wire<zp::Color> {
  static constexpr Group kGroup = kGeometry;
  ROOM_WIRE_INLINE static void Write(Writer& w, const zp::Color& v) {
    const float f[] = {v.r, v.g, v.b, v.a};
    WriteFloats(w, f);
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, zp::Color& v) {
    float* const f[] = {&v.r, &v.g, &v.b, &v.a};
    ReadFloats(r, f, "a colour (array of floats)");
  }
};

// ----- records: a fixarray of their fields, from the field list; element i fills field i

template <RoomRecord R>
struct Wire<R> {
  static constexpr Group kGroup = kRecords;
  static constexpr size_t kFields = kRoomFieldCount<R>;
  static_assert(kFields <= 15, "a record's header is one fixarray byte");

  ROOM_WIRE_INLINE static void Write(Writer& w, const R& v) {
    w.Byte(static_cast<uint8_t>(0x90 | kFields));
    WriteFields(w, v, std::make_index_sequence<kFields>{});
  }

  /// Reads a record array into `v`, which holds a new record; false (and `v` untouched) for nil.
  /// Fields with no element keep their zero values; elements beyond the fields are skipped.
  ROOM_WIRE_INLINE static bool Read(Reader& r, R& v) {
    auto n = room_wire::ReadArrayHeaderOrNil(r, "a record (nil or array)");
    if (!n) return false;
    ReadFields(r, v, *n, std::make_index_sequence<kFields>{});
    if (*n > kFields) [[unlikely]]
      room_wire::Skip(r, *n - kFields);
    return true;
  }

 private:
  template <size_t... I>
  ROOM_WIRE_INLINE static void WriteFields(Writer& w, const R& v, std::index_sequence<I...>) {
    (Wire<RoomFieldType<R, I>>::Write(w, v.*kRoomField<R, I>.member), ...);
  }
  /// Reads the first `count` fields, in order.
  template <size_t... I>
  ROOM_WIRE_INLINE static void ReadFields(Reader& r, R& v, uint32_t count,
                                          std::index_sequence<I...>) {
    (void)((I < count && ReadField<I>(r, v)) && ...);
  }
  /// Reads field I; a fault leaves with ".name" in front of its path. Returns true.
  template <size_t I>
  ROOM_WIRE_INLINE static bool ReadField(Reader& r, R& v) {
    try {
      Wire<RoomFieldType<R, I>>::Read(r, v.*kRoomField<R, I>.member);
    } catch (RoomCodecError& e) {
      e.AddOuterPath("." + std::string(kRoomField<R, I>.name));
      throw;
    }
    return true;
  }
};

/// A record at its zero values, copied into lists about to be read.
template <class R>
const R kZeroRecord{};

/// Reads element `i` of a list into `element`; a fault leaves with "[i]" in front of its path.
template <class R>
ROOM_WIRE_INLINE void ReadElement(Reader& r, R& element, uint32_t i, const char* what) {
  try {
    const size_t at = r.Pos();
    if (!Wire<R>::Read(r, element)) [[unlikely]]
      r.Fail(std::string("nil where ") + what + " is expected", at);
  } catch (RoomCodecError& e) {
    e.AddOuterPath(IndexSegment(i));
    throw;
  }
}

/// Reads `n` records into `out`; a nil element fails (the lists hold records, never none).
/// Lists of up to 1024 records are made at once, as copies of a zero record (value-initialising
/// them clears every byte of each, a slower path in the compiler's code), and read in place, so
/// that the loop calls nothing. Longer ones grow as they are read, a message's count being no
/// promise of its length.
template <class R>
ROOM_WIRE_INLINE void ReadElements(Reader& r, uint32_t n, std::vector<R>& out, const char* what) {
  constexpr uint32_t kMadeAhead = 1024;
  if (n == 0) return;
  if (n <= kMadeAhead) {
    out.resize(n, kZeroRecord<R>);
    for (uint32_t i = 0; i < n; ++i) ReadElement(r, out[i], i, what);
  } else {
    out.reserve(kMadeAhead);
    for (uint32_t i = 0; i < n; ++i) ReadElement(r, out.emplace_back(), i, what);
  }
}

// ----- collections of records

template <>
struct Wire<ActionList> {
  static constexpr Group kGroup = kRecords;
  ROOM_WIRE_INLINE static void Write(Writer& w, const ActionList& v) {
    if (!v) return w.Nil();
    w.ArrayHeader(v->size());
    for (const auto& a : *v) Wire<RpcDataPlayerUpdateAction>::Write(w, a);
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, ActionList& v) {
    auto n = room_wire::ReadArrayHeaderOrNil(r, "a list of actions (nil or array)");
    if (n) ReadElements(r, *n, v.emplace(), "an action");
  }
};

template <>
struct Wire<ReportList> {
  static constexpr Group kGroup = kRecords;
  ROOM_WIRE_INLINE static void Write(Writer& w, const ReportList& v) {
    w.ArrayHeader(v.size());
    for (const auto& u : v) Wire<RpcDataPlayerUpdate>::Write(w, u);
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, ReportList& v) {
    const uint32_t n = room_wire::ReadArrayHeader(r, "a list of reports (array)");
    ReadElements(r, n, v, "a report");
  }
};

/// The keys of a map being read, to refuse a repeated one. A room's map is short (24 players at
/// most) and its keys share long prefixes ("5b2c9e1a-40f3-4d6e-9a1b-1000000000..."), so a short
/// map compares a fingerprint of each key (its length and last 8 bytes) in a flat array and the
/// texts only when two fingerprints agree. A map whose fingerprints keep agreeing, or that grows
/// past the flat array, moves to a hash set. The views point into the message, which outlives
/// the decoding.
class KeySet {
 public:
  /// False when `key` is already in.
  bool Insert(std::string_view key) {
    if (!many_.empty() || count_ == kFlat) return InsertMany(key);
    const uint64_t print = Fingerprint(key);
    for (uint32_t i = 0; i < count_; ++i) {
      if (prints_[i] != print) continue;
      if (keys_[i] == key) return false;
      if (++collisions_ > kFlat) return InsertMany(key);
    }
    prints_[count_] = print;
    keys_[count_] = key;
    ++count_;
    return true;
  }

 private:
  static constexpr uint32_t kFlat = 64;

  static uint64_t Fingerprint(std::string_view key) {
    uint64_t tail = 0;
    const size_t n = std::min<size_t>(key.size(), 8);
    std::memcpy(&tail, key.data() + key.size() - n, n);
    return tail * 0x9e3779b97f4a7c15u ^ key.size();
  }
  bool InsertMany(std::string_view key) {
    if (many_.empty()) many_.insert(keys_, keys_ + count_);
    return many_.insert(key).second;
  }

  uint32_t count_ = 0;
  uint32_t collisions_ = 0;
  uint64_t prints_[kFlat];
  std::string_view keys_[kFlat];
  std::unordered_set<std::string_view> many_;
};

template <>
struct Wire<DatasMap> {
  static constexpr Group kGroup = kRecords;
  ROOM_WIRE_INLINE static void Write(Writer& w, const DatasMap& v) {
    if (!v) return w.Nil();
    w.MapHeader(v->size());
    for (const auto& [key, reports] : *v) {
      w.Text(key);
      Wire<ReportList>::Write(w, reports);
    }
  }
  ROOM_WIRE_INLINE static void Read(Reader& r, DatasMap& v) {
    auto n = room_wire::ReadMapHeaderOrNil(r, "a map of reports (nil or map)");
    if (!n) return;
    RpcDataPlayersMap& map = v.emplace();
    map.reserve(std::min<uint32_t>(*n, 1024));
    KeySet seen;
    for (uint32_t i = 0; i < *n; ++i) {
      const size_t at = r.Pos();
      auto key = room_wire::ReadTextView(r);
      if (!key) r.Fail("nil key in the map of reports", at);
      if (!seen.Insert(*key)) {
        r.Fail("duplicate key \"" + std::string(key->substr(0, 64)) + "\" in the map of reports",
               at);
      }
      RpcDataPlayersMap::Reports& reports = RpcDataPlayersMapBuilder::Append(map, *key);
      try {
        Wire<ReportList>::Read(r, reports);
      } catch (RoomCodecError& e) {
        e.AddOuterPath(KeySegment(*key));
        throw;
      }
    }
  }
};

// ---------------------------------------------------------------------------------------------
// The one-time choice of encoders. The encoders are fixed at compile time; the choice records
// that the process made it, before any message or on the first one.

std::atomic<bool> g_chosen{false};

void EnsureEncoders() {
  if (!g_chosen.load(std::memory_order_acquire)) [[unlikely]]
    g_chosen.store(true, std::memory_order_release);
}

template <class T>
std::string_view GroupName() {
  if (!RoomMessageCodec::EncodersRegistered()) return {};
  return kGroupNames[Wire<T>::kGroup];
}

// ----- scratch buffers, per thread, reused from call to call

struct Scratch {
  room_wire::Buffer plain;     // the plain encoding being written
  room_wire::Buffer packed;    // envelope head and LZ4 block
  room_wire::Buffer unpacked;  // a received envelope's decompressed record
};
thread_local Scratch t_scratch;

/// Reads a record (or nil) of kind R from `bytes` at `offset`; a fault's path starts with R.
template <class R>
std::optional<R> ReadTop(std::span<const uint8_t> bytes, size_t offset, size_t* read) {
  std::optional<R> out;
  try {
    Reader r(bytes, offset);
    if (!Wire<R>::Read(r, out.emplace())) out.reset();
    if (read) *read = r.Pos() - offset;
  } catch (RoomCodecError& e) {
    e.AddOuterPath(RoomRecordFields<R>::kName);
    throw;
  }
  return out;
}

template <class R>
std::vector<uint8_t> SerializeMessage(const R& record) {
  EnsureEncoders();
  Writer w(t_scratch.plain, 0);
  Wire<R>::Write(w, record);
  return room_envelope::Seal(std::span(t_scratch.plain).first(w.Pos()), t_scratch.packed);
}

template <class R>
std::optional<R> DeserializeMessage(std::span<const uint8_t> bytes) {
  EnsureEncoders();
  std::optional<std::span<const uint8_t>> plain;
  try {
    plain = room_envelope::Open(bytes, t_scratch.unpacked);
  } catch (RoomCodecError& e) {
    e.AddOuterPath(RoomRecordFields<R>::kName);
    throw;
  }
  if (!plain) return ReadTop<R>(bytes, 0, nullptr);
  try {
    return ReadTop<R>(*plain, 0, nullptr);
  } catch (RoomCodecError& e) {
    e.MarkCompressed();
    throw;
  }
}

}  // namespace

ZP_ON_STATICS_RESET(RoomMessageCodec) {
  RoomMessageCodec::ReleaseScratch();
}

template <class R>
std::optional<R> RoomMessageCodec::Deserialize(std::span<const uint8_t> bytes) {
  return DeserializeMessage<R>(bytes);
}

template <class R>
size_t RoomFormatter<R>::Serialize(std::vector<uint8_t>& buffer, size_t offset, const R& value) {
  EnsureEncoders();
  Writer w(buffer, offset);
  Wire<R>::Write(w, value);
  return w.Pos() - offset;
}

template <class R>
RoomDecoded<R> RoomFormatter<R>::Deserialize(std::span<const uint8_t> bytes, size_t offset) {
  EnsureEncoders();
  RoomDecoded<R> out;
  out.value = ReadTop<R>(bytes, offset, &out.read);
  return out;
}

std::vector<uint8_t> RoomMessageCodec::Serialize(const RpcDataPlayerReady& record) {
  return SerializeMessage(record);
}
std::vector<uint8_t> RoomMessageCodec::Serialize(const RpcDataPlayerReadyResponse& record) {
  return SerializeMessage(record);
}
std::vector<uint8_t> RoomMessageCodec::Serialize(const RpcDataPlayerUpdateAction& record) {
  return SerializeMessage(record);
}
std::vector<uint8_t> RoomMessageCodec::Serialize(const RpcDataPlayerUpdate& record) {
  return SerializeMessage(record);
}
std::vector<uint8_t> RoomMessageCodec::Serialize(const RpcDataPlayersUpdate& record) {
  return SerializeMessage(record);
}

template struct RoomFormatter<RpcDataPlayerReady>;
template struct RoomFormatter<RpcDataPlayerReadyResponse>;
template struct RoomFormatter<RpcDataPlayerUpdateAction>;
template struct RoomFormatter<RpcDataPlayerUpdate>;
template struct RoomFormatter<RpcDataPlayersUpdate>;
template std::optional<RpcDataPlayerReady> RoomMessageCodec::Deserialize(std::span<const uint8_t>);
template std::optional<RpcDataPlayerReadyResponse> RoomMessageCodec::Deserialize(
    std::span<const uint8_t>);
template std::optional<RpcDataPlayerUpdateAction> RoomMessageCodec::Deserialize(
    std::span<const uint8_t>);
template std::optional<RpcDataPlayerUpdate> RoomMessageCodec::Deserialize(std::span<const uint8_t>);
template std::optional<RpcDataPlayersUpdate> RoomMessageCodec::Deserialize(
    std::span<const uint8_t>);

void RoomMessageCodec::RegisterEncoders() {
  EnsureEncoders();
}

bool RoomMessageCodec::EncodersRegistered() {
  return g_chosen.load(std::memory_order_acquire);
}

std::vector<std::string_view> RoomMessageCodec::EncoderGroups() {
  if (!EncodersRegistered()) return {};
  return {std::begin(kGroupNames), std::end(kGroupNames)};
}

std::string_view RoomMessageCodec::EncoderGroupOf(RoomValueKind kind) {
  switch (kind) {
    case RoomValueKind::kPlayerReady:
      return GroupName<RpcDataPlayerReady>();
    case RoomValueKind::kPlayerReadyResponse:
      return GroupName<RpcDataPlayerReadyResponse>();
    case RoomValueKind::kPlayerUpdateAction:
      return GroupName<RpcDataPlayerUpdateAction>();
    case RoomValueKind::kPlayerUpdate:
      return GroupName<RpcDataPlayerUpdate>();
    case RoomValueKind::kPlayersUpdate:
      return GroupName<RpcDataPlayersUpdate>();
    case RoomValueKind::kActionList:
      return GroupName<ActionList>();
    case RoomValueKind::kReportList:
      return GroupName<ReportList>();
    case RoomValueKind::kDatasMap:
      return GroupName<DatasMap>();
    case RoomValueKind::kVector3:
      return GroupName<zp::Vector3>();
    case RoomValueKind::kColor:
      return GroupName<zp::Color>();
    case RoomValueKind::kText:
      return GroupName<RpcText>();
    case RoomValueKind::kIntArray:
      return GroupName<IntArray>();
    case RoomValueKind::kBool:
      return GroupName<bool>();
    case RoomValueKind::kUInt8:
      return GroupName<uint8_t>();
    case RoomValueKind::kInt32:
      return GroupName<int32_t>();
    case RoomValueKind::kFloat:
      return GroupName<float>();
  }
  return {};
}

void RoomMessageCodec::ReleaseScratch() {
  t_scratch.plain = {};
  t_scratch.packed = {};
  t_scratch.unpacked = {};
}
