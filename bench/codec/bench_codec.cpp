// The room codec on the three messages that dominate traffic (an idle report, a report with 8
// actions, a players update of 24 players with 2 reports each), beside msgpack-cxx packing and
// unpacking the same values, and the allocations per call (a counting operator new below).
//
//   Encode/Decode      our plain MessagePack through the formatters (no envelope)
//   Serialize          the whole message: encoding, the LZ4 envelope from 64 bytes, the copy
//   Deserialize        the whole message back into a record
//   MsgpackPack        msgpack-cxx packing the same values into a reused buffer
//   MsgpackUnpack      msgpack-cxx parsing the plain bytes and reading them into a record
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <msgpack.hpp>
#include <new>

#include "game/network/room_message_codec.h"

namespace {
size_t g_allocations = 0;  // the benchmarks run on one thread
}  // namespace

// g++ pairs the free() below with the malloc() above only by name; the pairing is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

RpcDataPlayerUpdate IdleReport() {
  RpcDataPlayerUpdate u;
  u.lapsed_time = 12.4f;
  u.stage = 1;
  u.position_x_fixed = 3;
  u.position_y_fixed = 1;
  u.position_z_fixed = 57;
  u.position = {3.41f, 1.02f, 57.8f};
  u.forward = {0.1f, 0.0f, 0.99f};
  u.actions.emplace();
  return u;
}

RpcDataPlayerUpdate Report(int actions) {
  RpcDataPlayerUpdate u = IdleReport();
  for (int i = 0; i < actions; ++i) {
    RpcDataPlayerUpdateAction a;
    a.occurred_time = 12.41f + 0.02f * i;
    a.type = static_cast<uint8_t>(i % 3);
    if (i == 5) {
      a.type = 255;
      a.server_type = 1;
      a.string_property = "Car_Yellow";
      a.int_property = 3;
      a.float_property = 7.5f;
    }
    u.actions->push_back(a);
  }
  return u;
}

RpcDataPlayersUpdate Broadcast() {
  RpcDataPlayersUpdate p;
  p.datas.emplace();
  for (int i = 0; i < 24; ++i) {
    auto& reports = (*p.datas)["5b2c9e1a-40f3-4d6e-9a1b-" + std::to_string(100000000000 + i)];
    reports.push_back(Report(i % 3));
    reports.push_back(IdleReport());
  }
  return p;
}

// ----- msgpack-cxx packing the same values

using Packer = msgpack::packer<msgpack::sbuffer>;

void PackText(Packer& p, const RpcText& t) {
  if (!t) {
    p.pack_nil();
    return;
  }
  p.pack_str(static_cast<uint32_t>(t->size()));
  p.pack_str_body(t->data(), static_cast<uint32_t>(t->size()));
}
void PackVector(Packer& p, const zp::Vector3& v) {
  p.pack_array(3);
  p.pack_float(v.x);
  p.pack_float(v.y);
  p.pack_float(v.z);
}
void Pack(Packer& p, const RpcDataPlayerUpdate& u) {
  p.pack_array(10);
  p.pack_float(u.lapsed_time);
  p.pack_uint8(u.stage);
  p.pack_int32(u.rank_stage_1);
  p.pack_int32(u.rank_stage_2);
  p.pack_int32(u.position_x_fixed);
  p.pack_int32(u.position_y_fixed);
  p.pack_int32(u.position_z_fixed);
  PackVector(p, u.position);
  PackVector(p, u.forward);
  if (!u.actions) {
    p.pack_nil();
    return;
  }
  p.pack_array(static_cast<uint32_t>(u.actions->size()));
  for (const auto& a : *u.actions) {
    p.pack_array(8);
    p.pack_float(a.occurred_time);
    p.pack_uint8(a.type);
    p.pack_uint8(a.server_type);
    a.bool_property ? p.pack_true() : p.pack_false();
    PackText(p, a.string_property);
    p.pack_int32(a.int_property);
    p.pack_float(a.float_property);
    PackText(p, a.other_properties);
  }
}
void Pack(Packer& p, const RpcDataPlayersUpdate& u) {
  p.pack_array(1);
  p.pack_map(static_cast<uint32_t>(u.datas->size()));
  for (const auto& [key, reports] : *u.datas) {
    PackText(p, key);
    p.pack_array(static_cast<uint32_t>(reports.size()));
    for (const auto& r : reports) Pack(p, r);
  }
}

// ----- msgpack-cxx unpacking into the same records

const msgpack::object& El(const msgpack::object& o, uint32_t i) {
  return o.via.array.ptr[i];
}
float F(const msgpack::object& o) {
  return o.as<float>();
}
RpcText T(const msgpack::object& o) {
  if (o.is_nil()) return std::nullopt;
  return std::string(o.via.str.ptr, o.via.str.size);
}
zp::Vector3 V(const msgpack::object& o) {
  return {F(El(o, 0)), F(El(o, 1)), F(El(o, 2))};
}

void Read(const msgpack::object& o, RpcDataPlayerUpdate& u) {
  u.lapsed_time = F(El(o, 0));
  u.stage = El(o, 1).as<uint8_t>();
  u.rank_stage_1 = El(o, 2).as<int32_t>();
  u.rank_stage_2 = El(o, 3).as<int32_t>();
  u.position_x_fixed = El(o, 4).as<int32_t>();
  u.position_y_fixed = El(o, 5).as<int32_t>();
  u.position_z_fixed = El(o, 6).as<int32_t>();
  u.position = V(El(o, 7));
  u.forward = V(El(o, 8));
  const msgpack::object& list = El(o, 9);
  if (list.is_nil()) return;
  u.actions.emplace();
  for (uint32_t i = 0; i < list.via.array.size; ++i) {
    const msgpack::object& e = El(list, i);
    RpcDataPlayerUpdateAction a;
    a.occurred_time = F(El(e, 0));
    a.type = El(e, 1).as<uint8_t>();
    a.server_type = El(e, 2).as<uint8_t>();
    a.bool_property = El(e, 3).as<bool>();
    a.string_property = T(El(e, 4));
    a.int_property = El(e, 5).as<int32_t>();
    a.float_property = F(El(e, 6));
    a.other_properties = T(El(e, 7));
    u.actions->push_back(std::move(a));
  }
}
void Read(const msgpack::object& o, RpcDataPlayersUpdate& p) {
  const msgpack::object& m = El(o, 0);
  p.datas.emplace();
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    auto& reports = (*p.datas)[*T(m.via.map.ptr[i].key)];
    const msgpack::object& list = m.via.map.ptr[i].val;
    for (uint32_t k = 0; k < list.via.array.size; ++k) Read(El(list, k), reports.emplace_back());
  }
}

// ----- the benchmarks

template <class R>
struct Sample;
template <>
struct Sample<RpcDataPlayerUpdate> {
  using Formatter = RpcDataPlayerUpdateFormatter;
};
template <>
struct Sample<RpcDataPlayersUpdate> {
  using Formatter = RpcDataPlayersUpdateFormatter;
};

void CountAllocations(benchmark::State& state, size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations - before),
                                                benchmark::Counter::kAvgIterations);
}

template <class R>
void Encode(benchmark::State& state, const R& record) {
  std::vector<uint8_t> buffer;
  size_t n = Sample<R>::Formatter::Serialize(buffer, 0, record);
  size_t before = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(Sample<R>::Formatter::Serialize(buffer, 0, record));
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

template <class R>
void Serialize(benchmark::State& state, const R& record) {
  size_t size = RoomMessageCodec::Serialize(record).size();  // warms the scratch buffers
  size_t before = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(RoomMessageCodec::Serialize(record));
  CountAllocations(state, before);
  state.counters["message_bytes"] = static_cast<double>(size);
}

template <class R>
void MsgpackPack(benchmark::State& state, const R& record) {
  msgpack::sbuffer buffer;
  size_t before = g_allocations;
  for (auto _ : state) {
    buffer.clear();
    Packer packer(buffer);
    Pack(packer, record);
    benchmark::DoNotOptimize(buffer.data());
  }
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

template <class R>
void Decode(benchmark::State& state, const R& record) {
  std::vector<uint8_t> plain;
  plain.resize(Sample<R>::Formatter::Serialize(plain, 0, record));
  size_t before = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(Sample<R>::Formatter::Deserialize(plain, 0));
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

template <class R>
void Deserialize(benchmark::State& state, const R& record) {
  std::vector<uint8_t> message = RoomMessageCodec::Serialize(record);
  size_t before = g_allocations;
  for (auto _ : state) benchmark::DoNotOptimize(RoomMessageCodec::Deserialize<R>(message));
  CountAllocations(state, before);
}

template <class R>
void MsgpackUnpack(benchmark::State& state, const R& record) {
  std::vector<uint8_t> plain;
  plain.resize(Sample<R>::Formatter::Serialize(plain, 0, record));
  size_t before = g_allocations;
  for (auto _ : state) {
    msgpack::object_handle handle =
        msgpack::unpack(reinterpret_cast<const char*>(plain.data()), plain.size());
    R out;
    Read(handle.get(), out);
    benchmark::DoNotOptimize(out);
  }
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

const RpcDataPlayerUpdate kIdle = IdleReport();
const RpcDataPlayerUpdate kEight = Report(8);
const RpcDataPlayersUpdate kBroadcast = Broadcast();

#define ZP_CODEC_BENCH(Op)                         \
  BENCHMARK_CAPTURE(Op, idle_report, kIdle);       \
  BENCHMARK_CAPTURE(Op, report_8_actions, kEight); \
  BENCHMARK_CAPTURE(Op, players_update_24x2, kBroadcast);

ZP_CODEC_BENCH(Encode)
ZP_CODEC_BENCH(Serialize)
ZP_CODEC_BENCH(MsgpackPack)
ZP_CODEC_BENCH(Decode)
ZP_CODEC_BENCH(Deserialize)
ZP_CODEC_BENCH(MsgpackUnpack)

}  // namespace

int main(int argc, char** argv) {
  RoomMessageCodec::RegisterEncoders();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
