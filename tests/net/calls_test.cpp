// Remote calls: every target with its local-execution rule, the sender stamp, the buffered cache,
// and the pause of delivery.
#include "tests/net/net_fixture.h"

namespace zp::net::testing {
namespace {

class Calls : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    a_ = &Client("a");
    b_ = &Client("b");
    c_ = &Client("c");
    Create(*a_, "r");
    JoinRandom(*b_);
    JoinRandom(*c_);
    ASSERT_TRUE(PumpUntil([&] { return a_->rec.Has("entered 3") && b_->rec.Has("entered 3"); }));
  }
  // Sends a marker through the server from `from` and services until everyone has it, so that
  // every call `from` sent before it has arrived wherever it was going (one ordered channel).
  void Settle(TestClient& from) {
    ASSERT_TRUE(from->Call(1, "Marker", CallTarget::kAllViaServer, Int(0)));
    ASSERT_TRUE(PumpUntil([&] {
      for (auto* t : {a_, b_, c_})
        if (t->rec.Methods().empty() || t->rec.Methods().back() != "Marker") return false;
      return true;
    }));
    for (auto* t : {a_, b_, c_}) t->rec.calls.pop_back();
  }
  TestClient* a_ = nullptr;  // master, actor 1
  TestClient* b_ = nullptr;  // actor 2
  TestClient* c_ = nullptr;  // actor 3
};
ZP_NET_BOTH_TRANSPORTS(Calls);

TEST_P(Calls, EveryTargetReachesItsMembersWithTheRightLocalRule) {
  struct Case {
    const char* name;
    int from;  // 0 a (master), 1 b, 2 c
    CallTarget target;
    int32_t target_actor;
    // Per receiver a, b, c: 0 none, 1 through the server, 2 locally at once.
    std::array<int, 3> expected;
  };
  const std::vector<Case> cases = {
      {"all", 1, CallTarget::kAll, 0, {1, 2, 1}},
      {"others", 1, CallTarget::kOthers, 0, {1, 0, 1}},
      {"master from a member", 1, CallTarget::kMasterClient, 0, {1, 0, 0}},
      {"master from the master", 0, CallTarget::kMasterClient, 0, {2, 0, 0}},
      {"all via server", 1, CallTarget::kAllViaServer, 0, {1, 1, 1}},
      {"one player", 1, CallTarget::kPlayer, 3, {0, 0, 1}},
      {"others buffered", 2, CallTarget::kOthersBuffered, 0, {1, 1, 0}},
  };
  TestClient* who[] = {a_, b_, c_};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    for (auto* t : who) t->rec.calls.clear();
    TestClient& sender = *who[k.from];
    ASSERT_TRUE(sender->Call(1, "Probe", k.target, Bytes(k.name), k.target_actor));
    // A local call has run before Call() returns.
    for (int i = 0; i < 3; ++i) {
      if (k.expected[i] != 2) continue;
      ASSERT_EQ(who[i]->rec.calls.size(), 1u);
      EXPECT_TRUE(who[i]->rec.calls[0].local);
    }
    Settle(sender);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const auto& got = who[i]->rec.calls;
      ASSERT_EQ(got.size(), k.expected[i] == 0 ? 0u : 1u);
      if (got.empty()) continue;

      EXPECT_EQ(got[0].method, "Probe");
      EXPECT_EQ(got[0].view_id, 1);
      EXPECT_EQ(got[0].local, k.expected[i] == 2);
      EXPECT_EQ(got[0].sender_actor, k.from + 1);
      EXPECT_EQ(got[0].sender_user_id, std::string(1, char('a' + k.from)));
      EXPECT_EQ(got[0].argument, Bytes(k.name));
    }
  }
}

TEST_P(Calls, IntegerArgumentsAndOrderBetweenTwoMembers) {
  for (int i = 0; i < 50; ++i) ASSERT_TRUE((*b_)->Call(1, "N", CallTarget::kPlayer, Int(i), 1));
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.calls.size() == 50; }));
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(a_->rec.calls[i].argument.is_int);
    EXPECT_EQ(a_->rec.calls[i].argument.int_value, i);
  }
}

TEST_P(Calls, AnUnknownPlayerTargetIsRefusedAndReachesNobody) {
  ASSERT_TRUE((*b_)->Call(1, "X", CallTarget::kPlayer, Int(1), 99));
  ASSERT_TRUE(PumpUntil([&] { return b_->rec.Has("refused 6 17"); }));
  Settle(*b_);
  for (auto* t : {a_, b_, c_}) EXPECT_TRUE(t->rec.calls.empty());
}

TEST_P(Calls, BufferedCallsReachALaterJoinerFirstInOrderAndGoWithTheirSender) {
  // One after the other, so that the server's order is the order of these lines.
  ASSERT_TRUE((*b_)->Call(1, "b1", CallTarget::kOthersBuffered, Bytes("1")));
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.calls.size() == 1; }));
  ASSERT_TRUE((*c_)->Call(1, "c1", CallTarget::kOthersBuffered, Bytes("2")));
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.calls.size() == 2; }));
  ASSERT_TRUE((*b_)->Call(1, "b2", CallTarget::kOthersBuffered, Bytes("3")));
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.calls.size() == 3; }));
  TestClient& d = Client("d");
  // The joiner pauses delivery when it enters, as the game does; live calls sent meanwhile queue
  // behind the cached ones.
  d.rec.on_joined = [&] { d->SetMessageQueueRunning(false); };
  JoinRandom(d);
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.Has("entered 4"); }));
  ASSERT_TRUE((*a_)->Call(1, "live", CallTarget::kOthers, Int(1)));
  ASSERT_TRUE((*a_)->Call(1, "live b", CallTarget::kAllViaServer, Int(1)));
  PumpFor(0.2);
  EXPECT_TRUE(d.rec.calls.empty());
  d->SetMessageQueueRunning(true);
  ASSERT_TRUE(PumpUntil([&] { return d.rec.calls.size() == 5; }));
  EXPECT_EQ(d.rec.Methods(), (std::vector<std::string>{"b1", "c1", "b2", "live", "live b"}));
  EXPECT_EQ(d.rec.calls[0].sender_user_id, "b");

  // b leaves: its cached calls go, c's stay.
  ASSERT_TRUE((*b_)->LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return a_->rec.Has("player left b"); }));
  TestClient& e = Client("e");
  JoinRandom(e);
  ASSERT_TRUE(PumpUntil([&] { return !e.rec.calls.empty(); }));
  PumpFor(0.1);
  EXPECT_EQ(e.rec.Methods(), (std::vector<std::string>{"c1"}));
}

TEST_P(Calls, PausedDeliveryHoldsEverythingAndResumesInOrder) {
  (*c_)->SetMessageQueueRunning(false);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE((*a_)->Call(1, "p", CallTarget::kOthers, Int(i)));
  ASSERT_TRUE((*b_)->LeaveRoom());
  ASSERT_TRUE(PumpUntil([&] { return (*b_)->State() == ClientState::kConnectedToMaster; }));
  PumpFor(0.2);
  EXPECT_TRUE(c_->rec.calls.empty());
  EXPECT_FALSE(c_->rec.Has("player left b"));
  (*c_)->SetMessageQueueRunning(true);
  (*c_)->Service();
  ASSERT_EQ(c_->rec.calls.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c_->rec.calls[i].argument.int_value, i);
  EXPECT_TRUE(c_->rec.Has("player left b"));  // room events wait and resume with the calls
}

}  // namespace
}  // namespace zp::net::testing
