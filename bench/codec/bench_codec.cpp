// The room codec on the three messages that dominate traffic (an idle report, a report with 8
// actions, a players update of 24 players with 2 reports each), beside msgpack-cxx packing and
// unpacking the same values, and the allocations per call (tests/network/counting_new.h).
//
//   Encode/Decode      our plain MessagePack through the formatters (no envelope)
//   Serialize          the whole message: encoding, the LZ4 envelope from 64 bytes, the copy
//   Deserialize        the whole message back into a record
//   MsgpackPack        msgpack-cxx packing the same values into a reused buffer
//   MsgpackUnpack      msgpack-cxx parsing the plain bytes and reading them into a record
// The msgpack-cxx side is tests/network/msgpack_reference.h, as in the codec tests. The goal is
// Serialize + Deserialize at least twice as fast as MsgpackPack + MsgpackUnpack for each message
// (though msgpack-cxx compresses nothing); bench/codec/ratios.py prints the medians and ratios.
#include <benchmark/benchmark.h>

#include "game/network/room_message_codec.h"
#include "tests/network/counting_new.h"
#include "tests/network/msgpack_reference.h"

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

// ----- the benchmarks

template <class R>
struct Sample;
template <>
struct Sample<RpcDataPlayerUpdate> {
  using Formatter = RpcDataPlayerUpdateFormatter;
  static constexpr auto Read = msgpack_reference::RefUpdate;
};
template <>
struct Sample<RpcDataPlayersUpdate> {
  using Formatter = RpcDataPlayersUpdateFormatter;
  static constexpr auto Read = msgpack_reference::RefPlayersUpdate;
};

void CountAllocations(benchmark::State& state, size_t before) {
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(AllocationCount() - before),
                                                benchmark::Counter::kAvgIterations);
}

template <class R>
void Encode(benchmark::State& state, const R& record) {
  std::vector<uint8_t> buffer;
  size_t n = Sample<R>::Formatter::Serialize(buffer, 0, record);
  size_t before = AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(Sample<R>::Formatter::Serialize(buffer, 0, record));
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

template <class R>
void Serialize(benchmark::State& state, const R& record) {
  size_t size = RoomMessageCodec::Serialize(record).size();  // warms the scratch buffers
  size_t before = AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(RoomMessageCodec::Serialize(record));
  CountAllocations(state, before);
  state.counters["message_bytes"] = static_cast<double>(size);
}

template <class R>
void MsgpackPack(benchmark::State& state, const R& record) {
  msgpack::sbuffer buffer;
  size_t before = AllocationCount();
  for (auto _ : state) {
    buffer.clear();
    msgpack_reference::Packer packer(buffer, /*exact_floats=*/false);
    msgpack_reference::Pack(packer, record);
    benchmark::DoNotOptimize(buffer.data());
  }
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

template <class R>
void Decode(benchmark::State& state, const R& record) {
  std::vector<uint8_t> plain;
  plain.resize(Sample<R>::Formatter::Serialize(plain, 0, record));
  size_t before = AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(Sample<R>::Formatter::Deserialize(plain, 0));
  CountAllocations(state, before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

template <class R>
void Deserialize(benchmark::State& state, const R& record) {
  std::vector<uint8_t> message = RoomMessageCodec::Serialize(record);
  size_t before = AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(RoomMessageCodec::Deserialize<R>(message));
  CountAllocations(state, before);
}

template <class R>
void MsgpackUnpack(benchmark::State& state, const R& record) {
  std::vector<uint8_t> plain;
  plain.resize(Sample<R>::Formatter::Serialize(plain, 0, record));
  size_t before = AllocationCount();
  for (auto _ : state) {
    msgpack::object_handle handle =
        msgpack::unpack(reinterpret_cast<const char*>(plain.data()), plain.size());
    benchmark::DoNotOptimize(Sample<R>::Read(handle.get()));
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
