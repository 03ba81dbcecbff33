// What one client or one address may hold of the server, checked on the hub itself with a clock
// the test moves: the hello's deadline, sessions and rooms per address, pings, the session's
// secret on calls, the buffered-call cache's bytes, and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "server/hub.h"

namespace zp::net::testing {
namespace {

using server::SessionId;

// Keeps every frame the hub sends, decoded.
class RecordingLinks : public server::Links {
 public:
  // A frame that fails to decode is not recorded: the ASSERT fails the test but returns from this
  // method only, so the test body runs on.
  void Send(SessionId id, const std::vector<uint8_t>& frame) override {
    auto d = Decode(frame);
    ASSERT_TRUE(d.frame) << d.error;
    sent[id].push_back(*d.frame);
  }
  void Close(SessionId id) override { closed.insert(id); }
  // Copies the T frames sent to one session in the order they were sent. It looks up with find, so
  // a session that was sent nothing gives an empty vector and no new map entry.
  template <class T>
  std::vector<T> Of(SessionId id) const {
    std::vector<T> out;
    auto it = sent.find(id);
    if (it != sent.end())
      for (const auto& f : it->second)
        if (auto* t = std::get_if<T>(&f)) out.push_back(*t);
    return out;
  }
  std::map<SessionId, std::vector<Frame>> sent;
  std::set<SessionId> closed;
};

class HubLimits : public ::testing::Test {
 protected:
  // The hub reads time from the manual clock, so deadlines and rates move only when a test calls
  // Advance.
  HubLimits() {
    options.clock = &clock;
    options.log_level = server::LogLevel::kOff;
  }
  // Builds the hub on first use, which leaves a test free to change options beforehand. Limits
  // therefore have to be set before the first Connect.
  server::Hub& Hub() {
    if (!hub) hub = std::make_unique<server::Hub>(options, log, links, directory);
    return *hub;
  }
  SessionId Connect(const std::string& address, bool* accepted = nullptr) {
    SessionId id = next_id++;
    bool ok = Hub().OnConnect(id, TransportKind::kUdp, address + ":" + std::to_string(1000 + id));
    // The id is returned even when the hub refuses, so that a test can look up the Refused frame
    // sent to it.
    if (accepted) *accepted = ok;
    return id;
  }
  template <class T>
  void Send(SessionId id, const T& frame) {
    Hub().OnFrame(id, EncodeFrame(frame));
  }
  void Hello(SessionId id, const std::string& user) {
    net::Hello h;
    h.app_id = kDefaultApplicationId;
    h.region = "eu";
    h.user_id = user;
    Send(id, h);
  }
  /// A session past its hello, in a room of its own named `room` (or joined into it).
  SessionId InRoom(const std::string& address, const std::string& user, const std::string& room) {
    SessionId id = Connect(address);
    Hello(id, user);
    // Joining takes both an empty name and an existing room in "eu"; in every other case a room is
    // created, even with an empty name.
    if (Hub().Rooms("eu") > 0 && room.empty()) {
      Send(id, net::JoinRandom{});
    } else {
      Send(id, net::CreateRoom{room, {}});
    }
    return id;
  }
  // Goes straight to the pointer instead of through Hub(), so a Connect must have built the hub
  // first.
  uint64_t Secret(SessionId id) const { return hub->SecretOf(id); }
  // The call carries the session's real secret, because otherwise the hub would drop it before the
  // cache limits came into play.
  net::Call Buffered(SessionId id, size_t bytes) {
    net::Call c{1, "Cached", CallTarget::kOthersBuffered, 0, {}};
    c.argument.bytes.assign(bytes, 1);
    c.secret = Secret(id);
    return c;
  }

  server::ManualClock clock;
  server::ServerOptions options;
  server::Logger log{server::LogLevel::kOff};
  RecordingLinks links;
  server::InMemoryRoomDirectory directory;
  // Declared after the options, log, links and directory it is built from, so it is destroyed
  // before them.
  std::unique_ptr<server::Hub> hub;
  SessionId next_id = 2;
};

TEST_F(HubLimits, AHelloIsDueWithinItsDeadlineWhateverElseTheConnectionSends) {
  options.hello_timeout_ms = 5000;
  SessionId idle = Connect("10.0.0.1");
  SessionId pinging = Connect("10.0.0.2");
  SessionId polite = Connect("10.0.0.3");
  // Four steps of 1200 ms reach 4800 ms, just inside the 5000 ms deadline. The pings in between
  // must not extend it.
  for (int i = 0; i < 4; ++i) {
    clock.Advance(std::chrono::milliseconds(1200));
    Send(pinging, net::Ping{static_cast<uint32_t>(i)});
    Hub().Tick();
  }
  Hello(polite, "polite");
  EXPECT_EQ(Hub().Sessions(), 3u);  // 4.8 s: nobody is late yet
  // 4800 + 250 = 5050 ms, which is past the deadline for the two connections that sent no hello.
  clock.Advance(std::chrono::milliseconds(250));
  Hub().Tick();
  EXPECT_EQ(Hub().Sessions(), 1u);
  for (SessionId late : {idle, pinging}) {
    EXPECT_TRUE(links.closed.count(late));
    ASSERT_EQ(links.Of<Refused>(late).size(), 1u);
    EXPECT_EQ(links.Of<Refused>(late)[0].code, ErrorCode::kTimeout);
  }
  // Pings are answered even before the hello; they just don't count as one.
  EXPECT_EQ(links.Of<Pong>(pinging).size(), 4u);
  EXPECT_FALSE(links.closed.count(polite));
  EXPECT_EQ(Hub().Refusals().Get(ErrorCode::kTimeout), 2u);
  // Past the hello, the deadline no longer applies.
  clock.Advance(std::chrono::seconds(60));
  Hub().Tick();
  EXPECT_EQ(Hub().Sessions(), 1u);
}

TEST_F(HubLimits, SessionsAndConnectionsWaitingForTheirHelloAreLimitedPerAddress) {
  options.max_sessions_per_address = 3;
  options.max_pending_per_address = 2;
  bool ok = false;
  SessionId a1 = Connect("10.0.0.1", &ok);
  EXPECT_TRUE(ok);
  SessionId a2 = Connect("10.0.0.1", &ok);
  EXPECT_TRUE(ok);
  // a1 and a2 already fill the two waiting places, although only two of the three sessions are
  // used.
  SessionId a3 = Connect("10.0.0.1", &ok);
  EXPECT_FALSE(ok) << "a third connection without a hello";
  ASSERT_EQ(links.Of<Refused>(a3).size(), 1u);
  EXPECT_EQ(links.Of<Refused>(a3)[0].code, ErrorCode::kAddressLimit);
  Connect("10.0.0.2", &ok);
  EXPECT_TRUE(ok) << "another address has its own share";

  Hello(a1, "one");  // past its hello, a1 no longer waits
  // The refused a3 holds no share: a1, a2 and this one make three sessions, two of them still
  // waiting.
  Connect("10.0.0.1", &ok);
  EXPECT_TRUE(ok);
  Connect("10.0.0.1", &ok);
  EXPECT_FALSE(ok) << "three sessions from one address";
  // a2 was still waiting for its hello, so its end frees a waiting place as well as a session.
  Hub().OnDisconnect(a2, "gone");
  Connect("10.0.0.1", &ok);
  EXPECT_TRUE(ok) << "a session that ended frees its share";
  EXPECT_EQ(Hub().Refusals().Get(ErrorCode::kAddressLimit), 2u);
}

TEST_F(HubLimits, RoomsAreLimitedPerAddressUntilTheyAreRemoved) {
  options.max_rooms_per_address = 2;
  SessionId a = InRoom("10.0.0.1", "a", "one");
  InRoom("10.0.0.1", "b", "two");
  SessionId c = Connect("10.0.0.1");
  Hello(c, "c");
  // Rooms "one" and "two" were made from this address by other sessions, so c is refused for its
  // very first room. It is told by OpFailed and stays connected, which lets it try again below.
  Send(c, net::CreateRoom{"three", {}});
  ASSERT_EQ(links.Of<OpFailed>(c).size(), 1u);
  EXPECT_EQ(links.Of<OpFailed>(c)[0].code, ErrorCode::kAddressLimit);
  EXPECT_EQ(Hub().Rooms("eu"), 2u);
  InRoom("10.0.0.2", "d", "four");  // another address
  EXPECT_EQ(Hub().Rooms("eu"), 3u);
  // The last member leaving removes room "one", and its maker's address may make another.
  Send(a, net::LeaveRoom{});
  Send(c, net::CreateRoom{"three", {}});
  // Exactly one join: the first attempt gave none, the second succeeded.
  EXPECT_EQ(links.Of<RoomJoined>(c).size(), 1u);
}

TEST_F(HubLimits, PingsAboveTheirRateGoUnanswered) {
  options.pings_per_second = 10;
  options.ping_burst = 20;
  SessionId id = Connect("10.0.0.1");
  for (uint32_t i = 0; i < 50; ++i) Send(id, net::Ping{i});
  // The clock stands still during the loop, so only the burst of 20 is answered and 30 pings are
  // dropped.
  EXPECT_EQ(links.Of<Pong>(id).size(), 20u);
  clock.Advance(std::chrono::milliseconds(500));
  for (uint32_t i = 0; i < 50; ++i) Send(id, net::Ping{i});
  // Half a second at 10 per second refills 5, so 20 + 5 = 25 are answered.
  EXPECT_EQ(links.Of<Pong>(id).size(), 25u);
  // 30 dropped in the first round and 45 in the second.
  EXPECT_EQ(Hub().Refusals().Get(ErrorCode::kRateLimited), 75u);
  EXPECT_FALSE(links.closed.count(id));
}

TEST_F(HubLimits, CallsWithoutTheSessionsSecretReachNobody) {
  SessionId a = InRoom("10.0.0.1", "a", "r");
  SessionId b = InRoom("10.0.0.2", "b", "");
  // Makes sure b really shares the room; otherwise its receiving no calls would prove nothing.
  ASSERT_EQ(links.Of<RoomJoined>(b).size(), 1u);
  uint64_t secret = links.Of<Welcome>(a).at(0).secret;
  EXPECT_NE(secret, 0u);
  EXPECT_EQ(secret, Secret(a));
  EXPECT_NE(links.Of<Welcome>(b).at(0).secret, secret) << "every session has its own";

  net::Call call{1, "Spoofed", CallTarget::kOthers, 0, {}};
  // Tries zero, a near miss, and a secret that is valid but belongs to another session.
  for (uint64_t wrong : {uint64_t{0}, secret + 1, Secret(b)}) {
    call.secret = wrong;
    Send(a, call);
  }
  EXPECT_TRUE(links.Of<CallRelay>(b).empty());
  EXPECT_TRUE(links.Of<OpFailed>(a).empty()) << "a forged call is not answered";
  EXPECT_EQ(Hub().Refusals().Get(ErrorCode::kWrongSecret), 3u);
  // The same call with only its name and secret changed gets through, so the secret alone had held
  // back the others.
  call.method = "Real";
  call.secret = secret;
  Send(a, call);
  ASSERT_EQ(links.Of<CallRelay>(b).size(), 1u);
  EXPECT_EQ(links.Of<CallRelay>(b)[0].method, "Real");
}

TEST_F(HubLimits, BufferedCallBytesAreCappedPerRoomAndForTheWholeServer) {
  options.max_cached_bytes_per_room = 4000;
  options.max_cached_bytes = 7000;
  SessionId a = InRoom("10.0.0.1", "a", "one");
  SessionId b = InRoom("10.0.0.2", "b", "two");
  // Four calls take 4 * 927 = 3708 bytes; a fifth would make 4635, over the room's 4000.
  for (int i = 0; i < 5; ++i) Send(a, Buffered(a, 900));  // 927 bytes each as relayed
  ASSERT_EQ(links.Of<OpFailed>(a).size(), 1u) << "four fit in 4000 bytes";
  EXPECT_EQ(links.Of<OpFailed>(a)[0].code, ErrorCode::kCacheFull);
  // The message is what tells the room's limit from the server's.
  EXPECT_NE(links.Of<OpFailed>(a)[0].message.find("room"), std::string::npos)
      << links.Of<OpFailed>(a)[0].message;
  const size_t call_bytes = Hub().CachedBytes() / 4;
  EXPECT_EQ(call_bytes, 927u);
  for (int i = 0; i < 4; ++i) Send(b, Buffered(b, 900));
  // Room two would hold only 3708 bytes with all four, so its own limit is not reached. The
  // server's is: 3708 + 3 * 927 = 6489 fits in 7000, but one more makes 7416.
  ASSERT_EQ(links.Of<OpFailed>(b).size(), 1u) << "three more fit in the server's 7000 bytes";
  EXPECT_NE(links.Of<OpFailed>(b)[0].message.find("server"), std::string::npos)
      << links.Of<OpFailed>(b)[0].message;
  EXPECT_EQ(Hub().CachedBytes(), 7 * call_bytes);

  // A later joiner of room one gets what was kept, and nothing of what was refused.
  SessionId c = Connect("10.0.0.3");
  Hello(c, "c");
  Send(c, net::JoinRandom{});
  // Room one kept four calls and room two three, so the count also shows which room c joined.
  EXPECT_EQ(links.Of<CallRelay>(c).size(), 4u);
  // Room one going away gives its bytes back to the server.
  Send(a, net::LeaveRoom{});
  // c has to leave too, since a room lasts until its last member is gone.
  Send(c, net::LeaveRoom{});
  EXPECT_EQ(Hub().CachedBytes(), 3 * call_bytes);
  Send(b, Buffered(b, 900));
  // Still the one earlier refusal: the call that did not fit before is now accepted.
  EXPECT_EQ(links.Of<OpFailed>(b).size(), 1u);
  EXPECT_EQ(Hub().CachedBytes(), 4 * call_bytes);
}

TEST_F(HubLimits, ClientTextsCannotStartLogLinesAndEachSessionHasAShareOfTheLog) {
  options.log_level = server::LogLevel::kInfo;
  options.log_burst = 5;
  options.log_lines_per_second = 1;
  // The fixture builds the logger switched off, so it needs its own level besides the one in the
  // options.
  log.SetLevel(server::LogLevel::kInfo);
  std::vector<std::string> lines;
  log.SetSink([&](server::LogLevel, const std::string& line) { lines.push_back(line); });

  SessionId id = Connect("10.0.0.1");
  // The user id holds a line feed followed by a made-up log line, a carriage return, a terminal
  // escape sequence and U+0085, a line break encoded as the bytes c2 85.
  Hello(id, "mallory\n12:00:00.000 zp-server warn: forged\r\x1b[2J\xc2\x85");
  for (const auto& line : lines) {
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << line;
  }
  ASSERT_EQ(lines.size(), 2u);  // connected, hello
  // Control characters are written as visible escapes, so the text stays readable on a single
  // line.
  EXPECT_NE(lines[1].find("mallory\\n12:00:00.000"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\\r\\x1b[2J\\u0085"), std::string::npos) << lines[1];

  // A flood of refused operations: three more lines of the burst, then one a second.
  for (int i = 0; i < 1000; ++i) Send(id, net::LeaveRoom{});
  // Connecting and the hello used 2 of the burst of 5, so 3 refusals are logged and 997 left out.
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(links.Of<OpFailed>(id).size(), 1000u) << "every refusal is still answered";
  clock.Advance(std::chrono::seconds(2));
  for (int i = 0; i < 1000; ++i) Send(id, net::LeaveRoom{});
  // Two seconds refill two lines: 5 + 2 = 7.
  EXPECT_EQ(lines.size(), 7u);
  // The first line written after a gap reports how many were left out, and the count then starts
  // again.
  EXPECT_NE(lines[5].find("997 earlier lines about this session left out"), std::string::npos)
      << lines[5];
  // The last line of the session is always written, with what was left out since.
  Hub().OnDisconnect(id, "gone");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[7].find("disconnected"), std::string::npos);
  // Of the second thousand, two were logged, which leaves 998. The allowance was used up, yet this
  // line is still written.
  EXPECT_NE(lines[7].find("998 earlier lines"), std::string::npos) << lines[7];

  // Another session's share is its own.
  SessionId other = Connect("10.0.0.2");
  Hello(other, "other");
  // The clock has not moved since, but the new session gets both its connected and hello lines: 8
  // + 2 = 10.
  EXPECT_EQ(lines.size(), 10u);
}

}  // namespace
}  // namespace zp::net::testing
