#include "game/network/room_message_codec.h"

#include <lz4.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "engine/core/statics.h"
#include "game/network/room_message_wire.h"

using room_wire::Reader;
using room_wire::Writer;

RoomCodecError::RoomCodecError(std::string problem, size_t offset)
    : std::runtime_error(problem + " at offset " + std::to_string(offset)),
      problem_(std::move(problem)),
      offset_(offset) {}

/// Appends decoded entries whose keys the decoder has already checked for uniqueness.
struct RpcDataPlayersMapBuilder {
  static void Append(RpcDataPlayersMap& map, std::string key, RpcDataPlayersMap::Reports value) {
    map.entries_.emplace_back(std::move(key), std::move(value));
  }
};

namespace {

using ActionList = std::optional<std::vector<RpcDataPlayerUpdateAction>>;
using ReportList = std::vector<RpcDataPlayerUpdate>;
using DatasMap = std::optional<RpcDataPlayersMap>;
using IntArray = std::optional<std::vector<int32_t>>;

// ---------------------------------------------------------------------------------------------
// The encoder table. Every kind of value has one slot; the groups registered at start-up fill
// the slots in lookup order, the first group that serves a kind keeping it. Record encoders
// write their primitive fields themselves, so the primitive group is the catch-all behind them.
// `read` returns false only for a nil record (the kinds that may be none hold an optional).

template <class T>
struct Slot {
  static inline void (*write)(Writer&, const T&) = nullptr;
  static inline bool (*read)(Reader&, T&) = nullptr;
  static inline int group = -1;
};

template <class T>
void Offer(int group, void (*write)(Writer&, const T&), bool (*read)(Reader&, T&)) {
  if (Slot<T>::group >= 0) return;
  Slot<T>::write = write;
  Slot<T>::read = read;
  Slot<T>::group = group;
}

template <class T>
void Write(Writer& w, const T& v) {
  Slot<T>::write(w, v);
}

template <class T>
T Read(Reader& r) {
  T v{};
  Slot<T>::read(r, v);
  return v;
}

// ----- text and integer arrays

void WriteText(Writer& w, const RpcText& v) {
  if (v) {
    w.Text(*v);
  } else {
    w.Nil();
  }
}
bool ReadText(Reader& r, RpcText& v) {
  auto view = room_wire::ReadTextView(r);
  if (view) {
    v.emplace(*view);
  } else {
    v.reset();
  }
  return true;
}

void WriteIntArray(Writer& w, const IntArray& v) {
  if (!v) return w.Nil();
  w.ArrayHeader(v->size());
  for (int32_t x : *v) w.Int32(x);
}
bool ReadIntArray(Reader& r, IntArray& v) {
  auto n = room_wire::ReadArrayHeaderOrNil(r, "an integer array (nil or array)");
  if (!n) {
    v.reset();
    return true;
  }
  v.emplace();
  v->reserve(*n);
  for (uint32_t i = 0; i < *n; ++i) v->push_back(room_wire::ReadInt32(r));
  return true;
}

// ----- 3-vector and colour

template <size_t N>
void WriteFloats(Writer& w, const float* const (&f)[N]) {
  w.ArrayHeader(N);
  for (const float* x : f) w.Float(*x);
}
template <size_t N>
void ReadFloats(Reader& r, float* const (&f)[N], const char* expected) {
  uint32_t n = room_wire::ReadArrayHeader(r, expected);
  for (uint32_t i = 0; i < n && i < N; ++i) *f[i] = room_wire::ReadFloat(r);
  if (n > N) room_wire::Skip(r, n - N);
}

void WriteVector3(Writer& w, const zp::Vector3& v) {
  const float* const f[] = {&v.x, &v.y, &v.z};
  WriteFloats(w, f);
}
bool ReadVector3(Reader& r, zp::Vector3& v) {
  v = {};
  float* const f[] = {&v.x, &v.y, &v.z};
  ReadFloats(r, f, "a 3-vector (array of floats)");
  return true;
}
void WriteColor(Writer& w, const zp::Color& v) {
  const float* const f[] = {&v.r, &v.g, &v.b, &v.a};
  WriteFloats(w, f);
}
bool ReadColor(Reader& r, zp::Color& v) {
  v = {};
  float* const f[] = {&v.r, &v.g, &v.b, &v.a};
  ReadFloats(r, f, "a colour (array of floats)");
  return true;
}

// ----- primitive values (the catch-all; records write these fields inline)

void WriteBool(Writer& w, const bool& v) {
  w.Bool(v);
}
bool ReadBool(Reader& r, bool& v) {
  return v = room_wire::ReadBool(r), true;
}
void WriteUInt8(Writer& w, const uint8_t& v) {
  w.UInt8(v);
}
bool ReadUInt8(Reader& r, uint8_t& v) {
  return v = room_wire::ReadUInt8(r), true;
}
void WriteInt32(Writer& w, const int32_t& v) {
  w.Int32(v);
}
bool ReadInt32(Reader& r, int32_t& v) {
  return v = room_wire::ReadInt32(r), true;
}
void WriteFloat(Writer& w, const float& v) {
  w.Float(v);
}
bool ReadFloat(Reader& r, float& v) {
  return v = room_wire::ReadFloat(r), true;
}

// ----- records: a fixarray of their fields; element i fills field i

/// Reads a record array (or nil) and hands each known element to `field`; skips the others.
template <class R, uint32_t kFields, void (*Field)(Reader&, R&, uint32_t)>
bool ReadRecord(Reader& r, R& v) {
  auto n = room_wire::ReadArrayHeaderOrNil(r, "a record (nil or array)");
  v = R{};
  if (!n) return false;
  for (uint32_t i = 0; i < *n && i < kFields; ++i) Field(r, v, i);
  if (*n > kFields) room_wire::Skip(r, *n - kFields);
  return true;
}

void WriteReady(Writer& w, const RpcDataPlayerReady& v) {
  w.ArrayHeader(3);
  Write(w, v.name);
  Write(w, v.color);
  Write(w, v.template_name);
}
void ReadyField(Reader& r, RpcDataPlayerReady& v, uint32_t i) {
  switch (i) {
    case 0:
      v.name = Read<RpcText>(r);
      break;
    case 1:
      v.color = Read<zp::Color>(r);
      break;
    default:
      v.template_name = Read<RpcText>(r);
      break;
  }
}

void WriteReadyResponse(Writer& w, const RpcDataPlayerReadyResponse& v) {
  w.ArrayHeader(3);
  w.Bool(v.match_started);
  w.Float(v.stage_1_lapsed_time);
  Write(w, v.next_ranks);
}
void ReadyResponseField(Reader& r, RpcDataPlayerReadyResponse& v, uint32_t i) {
  switch (i) {
    case 0:
      v.match_started = room_wire::ReadBool(r);
      break;
    case 1:
      v.stage_1_lapsed_time = room_wire::ReadFloat(r);
      break;
    default:
      v.next_ranks = Read<IntArray>(r);
      break;
  }
}

void WriteAction(Writer& w, const RpcDataPlayerUpdateAction& v) {
  w.ArrayHeader(8);
  w.Float(v.occurred_time);
  w.UInt8(v.type);
  w.UInt8(v.server_type);
  w.Bool(v.bool_property);
  Write(w, v.string_property);
  w.Int32(v.int_property);
  w.Float(v.float_property);
  Write(w, v.other_properties);
}
void ActionField(Reader& r, RpcDataPlayerUpdateAction& v, uint32_t i) {
  switch (i) {
    case 0:
      v.occurred_time = room_wire::ReadFloat(r);
      break;
    case 1:
      v.type = room_wire::ReadUInt8(r);
      break;
    case 2:
      v.server_type = room_wire::ReadUInt8(r);
      break;
    case 3:
      v.bool_property = room_wire::ReadBool(r);
      break;
    case 4:
      v.string_property = Read<RpcText>(r);
      break;
    case 5:
      v.int_property = room_wire::ReadInt32(r);
      break;
    case 6:
      v.float_property = room_wire::ReadFloat(r);
      break;
    default:
      v.other_properties = Read<RpcText>(r);
      break;
  }
}

void WriteUpdate(Writer& w, const RpcDataPlayerUpdate& v) {
  w.ArrayHeader(10);
  w.Float(v.lapsed_time);
  w.UInt8(v.stage);
  w.Int32(v.rank_stage_1);
  w.Int32(v.rank_stage_2);
  w.Int32(v.position_x_fixed);
  w.Int32(v.position_y_fixed);
  w.Int32(v.position_z_fixed);
  Write(w, v.position);
  Write(w, v.forward);
  Write(w, v.actions);
}
void UpdateField(Reader& r, RpcDataPlayerUpdate& v, uint32_t i) {
  switch (i) {
    case 0:
      v.lapsed_time = room_wire::ReadFloat(r);
      break;
    case 1:
      v.stage = room_wire::ReadUInt8(r);
      break;
    case 2:
      v.rank_stage_1 = room_wire::ReadInt32(r);
      break;
    case 3:
      v.rank_stage_2 = room_wire::ReadInt32(r);
      break;
    case 4:
      v.position_x_fixed = room_wire::ReadInt32(r);
      break;
    case 5:
      v.position_y_fixed = room_wire::ReadInt32(r);
      break;
    case 6:
      v.position_z_fixed = room_wire::ReadInt32(r);
      break;
    case 7:
      v.position = Read<zp::Vector3>(r);
      break;
    case 8:
      v.forward = Read<zp::Vector3>(r);
      break;
    default:
      v.actions = Read<ActionList>(r);
      break;
  }
}

void WritePlayersUpdate(Writer& w, const RpcDataPlayersUpdate& v) {
  w.ArrayHeader(1);
  Write(w, v.datas);
}
void PlayersUpdateField(Reader& r, RpcDataPlayersUpdate& v, uint32_t) {
  v.datas = Read<DatasMap>(r);
}

// ----- collections of records

/// Reads `n` records into `out`; a nil element fails (the lists hold records, never none).
template <class R>
void ReadElements(Reader& r, uint32_t n, std::vector<R>& out, const char* what) {
  out.reserve(std::min<uint32_t>(n, 1024));
  for (uint32_t i = 0; i < n; ++i) {
    size_t at = r.Pos();
    R element;
    if (!Slot<R>::read(r, element)) r.Fail(std::string("nil where ") + what + " is expected", at);
    out.push_back(std::move(element));
  }
}

void WriteActionList(Writer& w, const ActionList& v) {
  if (!v) return w.Nil();
  w.ArrayHeader(v->size());
  for (const auto& a : *v) Write(w, a);
}
bool ReadActionList(Reader& r, ActionList& v) {
  auto n = room_wire::ReadArrayHeaderOrNil(r, "a list of actions (nil or array)");
  v.reset();
  if (!n) return true;
  v.emplace();
  ReadElements(r, *n, *v, "an action");
  return true;
}

void WriteReportList(Writer& w, const ReportList& v) {
  w.ArrayHeader(v.size());
  for (const auto& u : v) Write(w, u);
}
bool ReadReportList(Reader& r, ReportList& v) {
  uint32_t n = room_wire::ReadArrayHeader(r, "a list of reports (array)");
  v.clear();
  ReadElements(r, n, v, "a report");
  return true;
}

void WriteDatas(Writer& w, const DatasMap& v) {
  if (!v) return w.Nil();
  w.MapHeader(v->size());
  for (const auto& [key, reports] : *v) {
    w.Text(key);
    Write(w, reports);
  }
}
bool ReadDatas(Reader& r, DatasMap& v) {
  auto n = room_wire::ReadMapHeaderOrNil(r, "a map of reports (nil or map)");
  v.reset();
  if (!n) return true;
  v.emplace();
  v->reserve(std::min<uint32_t>(*n, 1024));
  // Short maps (a room holds at most 24 players) look keys up in the map itself; long ones keep
  // a set of views into the message, which outlives the decoding.
  constexpr uint32_t kLinearLookup = 64;
  std::unordered_set<std::string_view> seen;
  for (uint32_t i = 0; i < *n; ++i) {
    size_t at = r.Pos();
    auto key = room_wire::ReadTextView(r);
    if (!key) r.Fail("nil key in the map of reports", at);
    bool duplicate = *n <= kLinearLookup ? v->Contains(*key) : !seen.insert(*key).second;
    if (duplicate) {
      r.Fail("duplicate key \"" + std::string(key->substr(0, 64)) + "\" in the map of reports", at);
    }
    ReportList reports;
    ReadReportList(r, reports);
    RpcDataPlayersMapBuilder::Append(*v, std::string(*key), std::move(reports));
  }
  return true;
}

// ----- the groups and the one-time choice

const char* const kGroupNames[] = {"records and collections", "3-vector and colour",
                                   "text and integer arrays", "primitive values"};

void InstallRecords(int g) {
  Offer<RpcDataPlayerReady>(g, WriteReady, ReadRecord<RpcDataPlayerReady, 3, ReadyField>);
  Offer<RpcDataPlayerReadyResponse>(g, WriteReadyResponse,
                                    ReadRecord<RpcDataPlayerReadyResponse, 3, ReadyResponseField>);
  Offer<RpcDataPlayerUpdateAction>(g, WriteAction,
                                   ReadRecord<RpcDataPlayerUpdateAction, 8, ActionField>);
  Offer<RpcDataPlayerUpdate>(g, WriteUpdate, ReadRecord<RpcDataPlayerUpdate, 10, UpdateField>);
  Offer<RpcDataPlayersUpdate>(g, WritePlayersUpdate,
                              ReadRecord<RpcDataPlayersUpdate, 1, PlayersUpdateField>);
  Offer<ActionList>(g, WriteActionList, ReadActionList);
  Offer<ReportList>(g, WriteReportList, ReadReportList);
  Offer<DatasMap>(g, WriteDatas, ReadDatas);
}
void InstallGeometry(int g) {
  Offer<zp::Vector3>(g, WriteVector3, ReadVector3);
  Offer<zp::Color>(g, WriteColor, ReadColor);
}
void InstallTextAndArrays(int g) {
  Offer<RpcText>(g, WriteText, ReadText);
  Offer<IntArray>(g, WriteIntArray, ReadIntArray);
}
void InstallPrimitives(int g) {
  Offer<bool>(g, WriteBool, ReadBool);
  Offer<uint8_t>(g, WriteUInt8, ReadUInt8);
  Offer<int32_t>(g, WriteInt32, ReadInt32);
  Offer<float>(g, WriteFloat, ReadFloat);
}

std::once_flag g_choice;
std::atomic<bool> g_chosen{false};

void EnsureEncoders() {
  if (g_chosen.load(std::memory_order_acquire)) return;
  std::call_once(g_choice, [] {
    void (*const groups[])(int) = {InstallRecords, InstallGeometry, InstallTextAndArrays,
                                   InstallPrimitives};
    for (int g = 0; g < 4; ++g) groups[g](g);
    g_chosen.store(true, std::memory_order_release);
  });
}

template <class T>
std::string_view GroupName() {
  int g = Slot<T>::group;
  return g < 0 ? std::string_view{} : std::string_view{kGroupNames[g]};
}

// ----- scratch buffers, per thread, reused from call to call

struct Scratch {
  room_wire::Buffer plain;     // the plain encoding being written
  room_wire::Buffer packed;    // envelope head and LZ4 block
  room_wire::Buffer unpacked;  // a received envelope's decompressed record
};
thread_local Scratch t_scratch;

// ----- the envelope

template <class R>
std::vector<uint8_t> SerializeMessage(const R& record) {
  EnsureEncoders();
  Writer w(t_scratch.plain, 0);
  Write(w, record);
  const size_t n = w.Pos();
  const uint8_t* plain = t_scratch.plain.data();
  if (n < RoomMessageCodec::kEnvelopeThreshold) return std::vector<uint8_t>(plain, plain + n);
  if (n > LZ4_MAX_INPUT_SIZE) throw std::length_error("room message too long to compress");

  const size_t head = RoomMessageCodec::kEnvelopeHeadSize;
  const size_t bound = static_cast<size_t>(LZ4_compressBound(static_cast<int>(n)));
  room_wire::Buffer& packed = t_scratch.packed;
  if (packed.size() < head + bound) packed.resize(head + bound);
  const int block = LZ4_compress_default(reinterpret_cast<const char*>(plain),
                                         reinterpret_cast<char*>(packed.data() + head),
                                         static_cast<int>(n), static_cast<int>(bound));
  if (block <= 0) throw std::runtime_error("LZ4 compression of a room message failed");
  uint8_t* p = packed.data();
  p[0] = 0xc9;
  Writer::Put32(p + 1, static_cast<uint32_t>(block) + 5);
  p[5] = static_cast<uint8_t>(RoomMessageCodec::kEnvelopeExtType);
  p[6] = 0xd2;
  Writer::Put32(p + 7, static_cast<uint32_t>(n));
  return std::vector<uint8_t>(p, p + head + block);
}

/// When `bytes` starts with an ext value of the envelope's type, the decompressed record;
/// otherwise `bytes` itself.
std::span<const uint8_t> Unwrap(std::span<const uint8_t> bytes) {
  Reader r(bytes, 0, "");
  const uint8_t b = r.Peek();
  size_t length_bytes = 0;
  switch (b) {
    case 0xd4:
    case 0xd5:
    case 0xd6:
    case 0xd7:
    case 0xd8:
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
      return bytes;
  }
  r.Next();
  r.Take(length_bytes);  // the ext length: the block runs to the end of the message regardless
  if (static_cast<int8_t>(r.Next()) != RoomMessageCodec::kEnvelopeExtType) return bytes;

  const size_t at = r.Pos();
  const int32_t n = room_wire::ReadInt32(r, "the envelope's plain length (an integer)");
  if (n < 0) r.Fail("negative plain length " + std::to_string(n) + " in the envelope", at);
  if (static_cast<size_t>(n) > RoomMessageCodec::kMaxPlainLength) {
    r.Fail("plain length " + std::to_string(n) + " above the bound of " +
               std::to_string(RoomMessageCodec::kMaxPlainLength) + " bytes",
           at);
  }
  const size_t block_at = r.Pos();
  const size_t block = r.Remaining();
  if (block > static_cast<size_t>(INT_MAX)) r.Fail("LZ4 block too long", block_at);
  room_wire::Buffer& out = t_scratch.unpacked;
  if (out.size() < static_cast<size_t>(n) + 1) out.resize(static_cast<size_t>(n) + 1);
  const int got =
      LZ4_decompress_safe(reinterpret_cast<const char*>(bytes.data() + block_at),
                          reinterpret_cast<char*>(out.data()), static_cast<int>(block), n);
  if (got < 0) {
    r.Fail("corrupt LZ4 block (malformed, longer than the declared " + std::to_string(n) +
               " bytes, or not ending at the end of the message)",
           block_at);
  }
  if (got != n) {
    r.Fail("LZ4 block yields " + std::to_string(got) + " bytes, the envelope declares " +
               std::to_string(n),
           block_at);
  }
  return std::span<const uint8_t>(out.data(), static_cast<size_t>(n));
}

template <class R>
std::optional<R> DeserializeMessage(std::span<const uint8_t> bytes) {
  EnsureEncoders();
  std::span<const uint8_t> plain = Unwrap(bytes);
  Reader r(plain, 0, plain.data() == bytes.data() ? "" : "compressed record: ");
  R record;
  if (!Slot<R>::read(r, record)) return std::nullopt;
  return record;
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
  Write(w, value);
  return w.Pos() - offset;
}

template <class R>
RoomDecoded<R> RoomFormatter<R>::Deserialize(std::span<const uint8_t> bytes, size_t offset) {
  EnsureEncoders();
  Reader r(bytes, offset, "");
  RoomDecoded<R> out;
  R record;
  if (Slot<R>::read(r, record)) out.value = std::move(record);
  out.read = r.Pos() - offset;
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
