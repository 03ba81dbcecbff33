// Serialize reuses its scratch buffers: once warm, the returned array is its only allocation.
// The counting operator new below serves this whole test binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/core/statics.h"
#include "tests/network_codec/codec_support.h"

namespace {
thread_local size_t t_allocations = 0;
}  // namespace

// g++ pairs the free() below with the malloc() above only by name; the pairing is right.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  ++t_allocations;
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

template <class R>
size_t AllocationsPerSerialize(const R& record) {
  RoomMessageCodec::Serialize(record);  // warm the scratch buffers
  size_t before = t_allocations;
  std::vector<uint8_t> bytes = RoomMessageCodec::Serialize(record);
  size_t used = t_allocations - before;
  EXPECT_FALSE(bytes.empty());
  return used;
}

TEST(CodecAllocations, SerializeAllocatesOnlyTheReturnedArray) {
  zp::ResetStatics();
  RoomMessageCodec::RegisterEncoders();
  RpcDataPlayersUpdate all;
  all.datas.emplace();
  for (int i = 0; i < 24; ++i) {
    auto& reports = (*all.datas)["player-" + std::to_string(i)];
    reports.push_back(codec_test::IdleReport());
    reports.push_back(codec_test::ReportWithActions(2));
  }
  EXPECT_EQ(AllocationsPerSerialize(codec_test::IdleReport()), 1u);          // plain
  EXPECT_EQ(AllocationsPerSerialize(codec_test::ReportWithActions(8)), 1u);  // envelope
  EXPECT_EQ(AllocationsPerSerialize(all), 1u);
}

}  // namespace
