// libFuzzer target: every input is decoded as each of the five records. A malformed input must
// raise RoomCodecError and nothing else (no crash, no other exception, no leak, no hang); a
// record that decodes must encode, and its encoding must decode and encode to the same bytes.
#include <cstdlib>
#include <span>

#include "game/network/room_message_codec.h"

namespace {

template <class R>
void Check(std::span<const uint8_t> bytes) {
  std::optional<R> record;
  try {
    record = RoomMessageCodec::Deserialize<R>(bytes);
  } catch (const RoomCodecError&) {
    return;
  }
  if (!record) return;
  const std::vector<uint8_t> once = RoomMessageCodec::Serialize(*record);
  std::optional<R> again = RoomMessageCodec::Deserialize<R>(once);
  if (!again || RoomMessageCodec::Serialize(*again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RoomMessageCodec::RegisterEncoders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  Check<RpcDataPlayerReady>(bytes);
  Check<RpcDataPlayerReadyResponse>(bytes);
  Check<RpcDataPlayerUpdateAction>(bytes);
  Check<RpcDataPlayerUpdate>(bytes);
  Check<RpcDataPlayersUpdate>(bytes);
  return 0;
}
