// Serialize reuses its scratch buffers: once warm, the returned array is its only allocation.
// The counting operator new (counting_new.h) serves this whole test binary.
#include <gtest/gtest.h>

#include "engine/core/statics.h"
#include "tests/network/codec_support.h"
#include "tests/network/counting_new.h"

namespace {

template <class R>
size_t AllocationsPerSerialize(const R& record) {
  RoomMessageCodec::Serialize(record);  // warm the scratch buffers
  size_t before = AllocationCount();
  std::vector<uint8_t> bytes = RoomMessageCodec::Serialize(record);
  size_t used = AllocationCount() - before;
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
