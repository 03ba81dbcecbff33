// msgpack-cxx as an independent reference: it reads our messages (the envelope by hand, as a
// peer would) back into the same records, and its packer, given the same values in the same
// forms, writes exactly our plain bytes, which we decode back. Random records reach every form.
#include <gtest/gtest.h>
#include <lz4.h>

#include "engine/core/statics.h"
#include "tests/network/codec_support.h"
#include "tests/network/msgpack_reference.h"

namespace {

using namespace msgpack_reference;

/// The plain MessagePack of a message, unwrapping the envelope as an independent peer would.
std::vector<char> RefPlain(const std::vector<uint8_t>& message) {
  auto handle = msgpack::unpack(reinterpret_cast<const char*>(message.data()), message.size());
  const Obj& top = handle.get();
  if (top.type != msgpack::type::EXT) {
    EXPECT_LT(message.size(), 64u) << "plain messages are short";
    return std::vector<char>(message.begin(), message.end());
  }
  EXPECT_EQ(top.via.ext.type(), 99);
  size_t used = 0;
  auto length = msgpack::unpack(top.via.ext.data(), top.via.ext.size, used);
  EXPECT_EQ(used, 5u) << "the plain length is always int 32";
  std::vector<char> plain(static_cast<size_t>(Int(length.get())));
  int got = LZ4_decompress_safe(top.via.ext.data() + used, plain.data(),
                                static_cast<int>(top.via.ext.size - used),
                                static_cast<int>(plain.size()));
  EXPECT_EQ(got, static_cast<int>(plain.size()));
  EXPECT_GE(plain.size(), 64u) << "short encodings are not wrapped";
  return plain;
}

template <class R, class Ref>
R RefDecode(const std::vector<uint8_t>& message, Ref ref) {
  std::vector<char> plain = RefPlain(message);
  auto handle = msgpack::unpack(plain.data(), plain.size());
  return ref(handle.get());
}

template <class R, class Formatter, class Ref>
void CheckAgainstReference(const R& record, Ref ref) {
  // Our message, read by the reference.
  auto message = RoomMessageCodec::Serialize(record);
  EXPECT_EQ(RefDecode<R>(message, ref), record);

  // The reference's bytes for the same values are our plain bytes, and we read them back.
  for (bool exact : {true, false}) {
    msgpack::sbuffer packed;
    Packer packer(packed, exact);
    Pack(packer, record);
    std::vector<uint8_t> theirs(packed.data(), packed.data() + packed.size());
    if (exact) {
      std::vector<uint8_t> plain;
      plain.resize(Formatter::Serialize(plain, 0, record));
      ASSERT_EQ(theirs, plain);
    }
    EXPECT_EQ(RoomMessageCodec::Deserialize<R>(theirs), record) << "exact floats: " << exact;
  }
  EXPECT_EQ(RoomMessageCodec::Deserialize<R>(message), record);
}

class CodecReference : public ::testing::Test {
 protected:
  void SetUp() override {
    zp::ResetStatics();
    RoomMessageCodec::RegisterEncoders();
  }
};

TEST_F(CodecReference, HandPickedRecords) {
  RpcDataPlayerReady ready{"Nick", {0.2f, 0.4f, 0.6f, 1.0f}, "Ragdoll_Blue"};
  CheckAgainstReference<RpcDataPlayerReady, RpcDataPlayerReadyFormatter>(ready, RefReady);
  CheckAgainstReference<RpcDataPlayerUpdate, RpcDataPlayerUpdateFormatter>(
      codec_test::ReportWithActions(8), RefUpdate);
  RpcDataPlayersUpdate all;
  all.datas.emplace();
  for (int i = 0; i < 24; ++i) {
    auto& reports = (*all.datas)["8f1c-" + std::to_string(i)];
    reports.push_back(codec_test::IdleReport());
    reports.push_back(codec_test::ReportWithActions(i % 3));
  }
  CheckAgainstReference<RpcDataPlayersUpdate, RpcDataPlayersUpdateFormatter>(all, RefPlayersUpdate);
}

TEST_F(CodecReference, RandomRecordsRoundTripThroughBoth) {
  codec_test::RecordGenerator gen(20261222);
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    CheckAgainstReference<RpcDataPlayerReady, RpcDataPlayerReadyFormatter>(gen.Ready(), RefReady);
    CheckAgainstReference<RpcDataPlayerReadyResponse, RpcDataPlayerReadyResponseFormatter>(
        gen.ReadyResponse(), RefReadyResponse);
    CheckAgainstReference<RpcDataPlayerUpdateAction, RpcDataPlayerUpdateActionFormatter>(
        gen.UpdateAction(), RefAction);
    CheckAgainstReference<RpcDataPlayerUpdate, RpcDataPlayerUpdateFormatter>(gen.Update(),
                                                                             RefUpdate);
    CheckAgainstReference<RpcDataPlayersUpdate, RpcDataPlayersUpdateFormatter>(gen.PlayersUpdate(),
                                                                               RefPlayersUpdate);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
