// Bad input and limits: garbage, truncated, oversized and unknown frames, frames in the wrong
// order, call rate and size, clients per server and rooms per region. Every refusal is counted
// and every other client carries on.
#include "tests/net/net_fixture.h"

namespace zp::net::testing {
namespace {

using Limits = NetTest;
// Each test below runs once over UDP and once over TCP; GetParam() gives the transport to both the
// room clients and the raw ones.
ZP_NET_BOTH_TRANSPORTS(Limits);

TEST_P(Limits, BadFramesDropOnlyTheirSenderWithAReason) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);

  // A valid hello, used as it is to open a session and as the base for the damaged variants: one
  // loses its last 3 bytes, another gains one.
  std::vector<uint8_t> hello =
      EncodeFrame(net::Hello{kProtocolVersion, kDefaultApplicationId, "", "eu", "raw", "", false});
  struct Case {
    const char* what;
    // When true, the valid hello is sent and its Welcome awaited first, so the frame under test
    // meets an established session.
    bool hello_first;
    std::vector<uint8_t> frame;
    ErrorCode expected;
  };
  std::vector<Case> cases = {
      {"garbage", false, {0xde, 0xad, 0xbe, 0xef}, ErrorCode::kMalformedFrame},
      {"truncated hello", false, std::vector<uint8_t>(hello.begin(), hello.end() - 3),
       ErrorCode::kMalformedFrame},
      {"hello with trailing bytes", false,
       [&] {
         auto h = hello;
         h.push_back(0);
         return h;
       }(),
       ErrorCode::kMalformedFrame},
      {"unknown frame type", false, {200, 1, 2}, ErrorCode::kMalformedFrame},
      {"server frame from a client", true, EncodeFrame(net::Welcome{}), ErrorCode::kMalformedFrame},
      {"call before the hello", false, EncodeFrame(net::Call{1, "X", CallTarget::kAll, 0, {}}),
       ErrorCode::kNotAllowedInState},
      {"second hello", true, hello, ErrorCode::kNotAllowedInState},
      {"oversized operation", true,
       [] {
         // The padding also leaves trailing bytes, which in a hello count as malformed. The
         // expected code is the one for size, so size has to be judged before content.
         net::CreateRoom c;
         c.name = "x";
         auto f = EncodeFrame(c);
         f.resize(kMaxOperationFrame + 10, 0);
         return f;
       }(),
       ErrorCode::kFrameTooLarge},
      {"protocol mismatch", false,
       EncodeFrame(
           net::Hello{kProtocolVersion + 1, kDefaultApplicationId, "", "eu", "raw", "", false}),
       ErrorCode::kProtocolMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases share a code, and the server's counters run on through the loop, so each case
    // compares with the count just before it.
    uint64_t before = server_->Refusals().Get(c.expected);
    // Each case ends its connection, so the next one needs a new client.
    RawClient raw(GetParam(), Port(*server_, GetParam()));
    if (c.hello_first) {
      raw.Send(hello);
      ASSERT_TRUE(raw.Wait([&] { return raw.Last<Welcome>() != nullptr; }));
    }
    raw.Send(c.frame);
    ASSERT_TRUE(raw.Wait([&] { return raw.ended; }, 10));
    // The reason must arrive before the connection ends. The ASSERT also guards the dereferences
    // below.
    ASSERT_NE(raw.Last<Refused>(), nullptr);
    EXPECT_EQ(raw.Last<Refused>()->code, c.expected) << raw.Last<Refused>()->reason;
    EXPECT_FALSE(raw.Last<Refused>()->reason.empty());
    EXPECT_EQ(server_->Refusals().Get(c.expected), before + 1);
  }
  // The room carries on.
  ASSERT_TRUE(a->Call(1, "still here", CallTarget::kOthers, Int(1)));
  // One call from a to b shows that both are still connected and in the same room after all the
  // dropped connections.
  ASSERT_TRUE(PumpUntil([&] { return b.rec.calls.size() == 1; }));
  EXPECT_TRUE(b->InRoom());
}

TEST_P(Limits, OverLongArgumentsAreRefusedWithoutReachingAnyone) {
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);
  // One byte over the limit here and exactly at the limit in "Fits" below, which pins the limit as
  // inclusive.
  CallArgument big;
  big.bytes.assign(kMaxCallArgument + 1, 7);
  EXPECT_FALSE(a->Call(1, "Big", CallTarget::kOthers, big));  // the client checks first

  // A client that sends one anyway is refused by the server.
  RawClient raw(GetParam(), Port(*server_, GetParam()));
  raw.Hello("raw");
  raw.Send(EncodeFrame(net::JoinRandom{}));
  // Waiting also lets the raw client read its Welcome, from which it takes the secret that
  // SendCall puts in each call. Frames are read only inside Wait.
  ASSERT_TRUE(raw.Wait([&] { return raw.Last<RoomJoined>() != nullptr; }));
  raw.SendCall(net::Call{1, "Big", CallTarget::kOthers, 0, big});
  CallArgument fits;
  fits.bytes.assign(kMaxCallArgument, 7);
  raw.SendCall(net::Call{1, "Fits", CallTarget::kOthers, 0, fits});
  ASSERT_TRUE(raw.Wait([&] { return raw.Last<OpFailed>() != nullptr; }));
  EXPECT_EQ(raw.Last<OpFailed>()->code, ErrorCode::kFrameTooLarge);
  // The refusal may come back before the raw client's transport has sent all of "Fits" (it
  // leaves in window-sized pieces): keep servicing it too.
  ASSERT_TRUE(raw.Wait([&] {
    // raw.Wait polls only the raw transport, so without this b would never take in the call.
    for (auto& c : clients_) c->client->Service();
    return b.rec.calls.size() == 1;
  }));
  // Only "Fits" arrived, although "Big" was sent before it.
  EXPECT_EQ(b.rec.Methods(), (std::vector<std::string>{"Fits"}));
  // An over-long call costs only that call: the answer is OpFailed, not the Refused that ends a
  // connection.
  EXPECT_FALSE(raw.ended);
}

TEST_P(Limits, CallsAboveTheRateAreRefusedAndCounted) {
  server::ServerOptions o = Options();
  o.calls_per_second = 20;
  o.call_burst = 30;
  o.clock = &clock_;  // the bucket refills only when the test says so
  // Replaces the server that SetUp started. This has to come before Client(), which takes the
  // ports from the running server.
  StartServer(o);
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(b->Call(1, "Flood", CallTarget::kOthers, Int(i)));
  // With the clock standing still, 30 of the 100 calls use up the burst and the other 70 are
  // refused.
  ASSERT_TRUE(PumpUntil([&] { return server_->Refusals().Get(ErrorCode::kRateLimited) == 70; }));
  ASSERT_TRUE(PumpUntil([&] { return a.rec.calls.size() == 30; }));
  // The recorder writes a refusal as the operation's number followed by the error code's number.
  EXPECT_TRUE(PumpUntil([&] { return b.rec.Has("refused 6 16"); }));
  // Delivered calls keep their order.
  for (size_t i = 1; i < a.rec.calls.size(); ++i)
    EXPECT_LT(a.rec.calls[i - 1].argument.int_value, a.rec.calls[i].argument.int_value);
  // The bucket refills at its rate: 0.2 s later four more go through and the fifth is refused.
  clock_.Advance(std::chrono::milliseconds(200));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(b->Call(1, "Later", CallTarget::kOthers, Int(1000 + i)));
  // 0.2 s at 20 per second gives 4 calls, so one of the five adds to the 70 refusals, and a ends
  // with 30 + 4 = 34.
  ASSERT_TRUE(PumpUntil([&] { return server_->Refusals().Get(ErrorCode::kRateLimited) == 71; }));
  ASSERT_TRUE(PumpUntil([&] { return a.rec.calls.size() == 34; }));
}

TEST_P(Limits, ClientsPerServerAndRoomsPerRegion) {
  server::ServerOptions o = Options();
  o.max_clients = 2;
  o.max_rooms_per_region = 1;
  StartServer(o);
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  TestClient& c = Client("c");
  Create(a, "one");
  ToLobby(b);
  // a's room is the only one "eu" may hold. The refusal leaves b connected and still counted as a
  // client.
  CreateFails(b, "two", ErrorCode::kRegionRoomLimit);
  // A true result means only that the attempt began; with a and b filling both places, the refusal
  // arrives later as a disconnect.
  ASSERT_TRUE(c->ConnectToRegion("eu"));
  ASSERT_TRUE(PumpUntil([&] { return c->State() == ClientState::kDisconnected; }));
  EXPECT_TRUE(c.rec.Has("disconnected refused by the server"));
  EXPECT_NE(c.rec.last_reason.find("full"), std::string::npos);
  EXPECT_EQ(server_->Refusals().Get(ErrorCode::kServerFull), 1u);
  // Another region still has room for one.
  ASSERT_TRUE(b->Disconnect());
  // The server may notice b's leaving later than b does. Connecting d before then could find the
  // server still full.
  ASSERT_TRUE(PumpUntil([&] { return server_->SessionCount() == 1; }));
  TestClient& d = Client("d");
  ToLobby(d, "ru");
  // The name refused in "eu" works in "ru", since rooms are counted per region.
  ASSERT_TRUE(d->CreateRoom("two", OpenRoom()));
  ASSERT_TRUE(PumpUntil([&] { return d->InRoom(); }));
}

TEST_P(Limits, OperationsInTheWrongStateAreRefusedNotFatal) {
  RawClient raw(GetParam(), Port(*server_, GetParam()));
  raw.Hello("raw");
  raw.Send(EncodeFrame(net::LeaveRoom{}));
  raw.Send(EncodeFrame(net::SetRoomFlags{true, false, false, false}));
  // Sent without the session's secret, yet the expected answer is about state, so state has to be
  // judged before the secret.
  raw.Send(EncodeFrame(net::Call{1, "X", CallTarget::kOthers, 0, {}}));
  raw.Send(EncodeFrame(net::JoinLobby{}));
  // The first JoinLobby succeeds, and it is this repeat that is refused: five requests, four
  // failures.
  raw.Send(EncodeFrame(net::JoinLobby{}));
  ASSERT_TRUE(raw.Wait([&] {
    int failed = 0;
    for (const auto& f : raw.frames) failed += std::holds_alternative<OpFailed>(f);
    return failed == 4;
  }));
  std::vector<Operation> ops;
  for (const auto& f : raw.frames)
    if (auto* o = std::get_if<OpFailed>(&f)) {
      ops.push_back(o->op);
      EXPECT_EQ(o->code, ErrorCode::kNotAllowedInState);
    }
  // The answers come back in the order of the requests, with one entry for JoinLobby.
  EXPECT_EQ(ops, (std::vector<Operation>{Operation::kLeaveRoom, Operation::kSetRoomFlags,
                                         Operation::kCall, Operation::kJoinLobby}));
  EXPECT_NE(raw.Last<LobbyJoined>(), nullptr);
  EXPECT_FALSE(raw.ended);
}

}  // namespace
}  // namespace zp::net::testing
