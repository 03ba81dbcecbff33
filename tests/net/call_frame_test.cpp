// The relay's in-place call reader and relay writer against the protocol's own decoder and
// encoder: the same frames taken, the same fields read, the same relay bytes written.
#include "server/call_frame.h"

#include <gtest/gtest.h>

#include <random>

namespace zp {
namespace {

using net::CallTarget;

// Fills the argument with 3, 10, 17 and so on, wrapping at 256. Any 256 neighbouring bytes all
// differ, so a shifted or shortened argument shows up in a comparison. The integer and the bytes
// are set whatever is_int says, so one call can carry both.
net::Call MakeCall(int32_t view, std::string method, CallTarget target, int32_t target_actor,
                   bool is_int, int32_t value, size_t argument_bytes, uint64_t secret) {
  net::Call c;
  c.view_id = view;
  c.method = std::move(method);
  c.target = target;
  c.target_actor = target_actor;
  c.argument.is_int = is_int;
  c.argument.int_value = value;
  for (size_t i = 0; i < argument_bytes; ++i)
    c.argument.bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  c.secret = secret;
  return c;
}

TEST(CallFrame, ReadsWhatTheDecoderReadsAndWritesTheEncodersRelay) {
  // The cases cover an empty method and one of kMaxMethod characters, negative ids, and an
  // argument of exactly kMaxCallArgument bytes. The last is 100 bytes longer and must still be
  // read whole, so this limit is not the reader's to enforce.
  const net::Call calls[] = {
      MakeCall(0, "", CallTarget::kOthers, 0, false, 0, 0, 0),
      MakeCall(7, "RpcDataPlayerUpdate", CallTarget::kMasterClient, 0, false, 0, 63,
               0x0123456789abcdefull),
      MakeCall(-1, std::string(net::kMaxMethod, 'm'), CallTarget::kPlayer, 12, true, -123456789, 1,
               ~0ull),
      MakeCall(40000, "RpcDataPlayersUpdate", CallTarget::kAllViaServer, -5, false, 0, 684, 1),
      MakeCall(3, "x", CallTarget::kOthersBuffered, 0, true, 42, net::kMaxCallArgument, 99),
      MakeCall(3, "over", CallTarget::kAll, 0, false, 0, net::kMaxCallArgument + 100, 5),
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.method + " " + std::to_string(call.argument.bytes.size()));
    std::vector<uint8_t> bytes = net::EncodeFrame(call);
    // The view is read in place, so the frame's bytes must stay alive and unchanged until the last
    // RelayFrame below.
    server::CallView view;
    ASSERT_TRUE(server::ReadCall(bytes, &view));
    EXPECT_EQ(view.view_id, call.view_id);
    EXPECT_EQ(view.method, call.method);
    EXPECT_EQ(view.target, call.target);
    EXPECT_EQ(view.target_actor, call.target_actor);
    EXPECT_EQ(view.is_int, call.argument.is_int);
    EXPECT_EQ(view.int_value, call.argument.int_value);
    EXPECT_EQ(std::vector<uint8_t>(view.argument.begin(), view.argument.end()),
              call.argument.bytes);
    EXPECT_EQ(view.secret, call.secret);
    for (int32_t sender : {1, 24, -2, 0x7fffffff}) {
      // The expected relay names the sender and is built without the call's secret and target
      // actor.
      net::CallRelay relay{sender, call.view_id, call.method, call.target, call.argument};
      EXPECT_EQ(server::RelayFrame(view, sender), net::EncodeFrame(relay));
    }
  }
}

// Every cut and every changed byte of a few valid calls: the reader takes a frame exactly when
// the decoder does, and then reads the same call.
TEST(CallFrame, TakesExactlyTheFramesTheDecoderTakes) {
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& call : {MakeCall(5, "Rpc", CallTarget::kOthers, 0, false, 0, 9, 77),
                           MakeCall(-9, "", CallTarget::kPlayer, 3, true, 1, 0, 1)}) {
    std::vector<uint8_t> bytes = net::EncodeFrame(call);
    // Takes every prefix from the empty frame up, then the whole frame, then one and two bytes too
    // many.
    for (size_t n = 0; n <= bytes.size() + 2; ++n) {
      // The min keeps the copy inside the frame; the resize then adds zeros only when n exceeds
      // its size.
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::min(n, bytes.size()));
      cut.resize(n, 0);  // past the end: trailing bytes
      frames.push_back(cut);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{5}, uint8_t{6}, uint8_t{64},
                        uint8_t{65}, uint8_t{0x80}, uint8_t{0xff}}) {
        std::vector<uint8_t> changed = bytes;
        changed[i] = v;
        frames.push_back(changed);
      }
    }
  }
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // The length is 1 to 40, never 0, because the first byte is written below.
    std::vector<uint8_t> noise(1 + rng() % 40);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    // With the call type in front, the noise tests the fields behind it instead of being turned
    // away at the first byte.
    noise[0] = static_cast<uint8_t>(net::FrameType::kCall);
    frames.push_back(noise);
  }
  size_t taken = 0;
  for (const auto& f : frames) {
    net::DecodeResult d = net::Decode(f);
    // The pointer is also null when the bytes decode as another frame type, which the reader must
    // refuse as well.
    const auto* call = d.frame ? std::get_if<net::Call>(&*d.frame) : nullptr;
    server::CallView view;
    bool read = server::ReadCall(f, &view);
    // This has to stop the test on a mismatch, as the checks below follow the decoder's pointer.
    ASSERT_EQ(read, call != nullptr) << "frame of " << f.size() << " bytes: " << d.error;
    if (!read) continue;
    ++taken;
    EXPECT_EQ(view.method, call->method);
    EXPECT_EQ(view.secret, call->secret);
    EXPECT_EQ(view.argument.size(), call->argument.bytes.size());
    // The view id, target and integer are compared through the relay's bytes.
    net::CallRelay relay{2, call->view_id, call->method, call->target, call->argument};
    EXPECT_EQ(server::RelayFrame(view, 2), net::EncodeFrame(relay));
  }
  // Without this, a reader and a decoder that both refused everything would pass.
  EXPECT_GT(taken, 20u);  // the changed fields that stay valid (ids, values, bytes, secret)
}

}  // namespace
}  // namespace zp
