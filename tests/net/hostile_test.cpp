// Clients that try to take the service away from others, against the real server on loopback:
// silent connections, peers that stop reading, connections closing behind a stuck write, one TCP
// peer flooding the loop, half-made UDP connects, and a process out of descriptors.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/net/net_fixture.h"
#include "tests/support/test_server.h"

namespace zp::net::testing {
namespace {

using Hostile = NetTest;
ZP_NET_BOTH_TRANSPORTS(Hostile);

// A blocking POSIX TCP socket speaking the length-prefixed frames; it reads only when told.
class PlainTcp {
 public:
  PlainTcp(uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~PlainTcp() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> bytes(kTcpHeaderBytes + frame.size());
    auto n = static_cast<uint32_t>(frame.size());
    for (size_t i = 0; i < kTcpHeaderBytes; ++i) bytes[i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(frame.begin(), frame.end(), bytes.begin() + kTcpHeaderBytes);
    WriteRaw(bytes);
  }
  void WriteRaw(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
  /// Whatever has come within timeout_ms, at most `most` bytes (empty when nothing came).
  std::vector<uint8_t> ReadSome(size_t most, int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return {};
    std::vector<uint8_t> bytes(most);
    ssize_t n = ::recv(fd_, bytes.data(), most, 0);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  bool connected = false;

 private:
  int fd_ = -1;
};

net::Hello RawHello(const std::string& user) {
  net::Hello h;
  h.app_id = kDefaultApplicationId;
  h.region = "eu";
  h.game_version = "ZP_1.2";
  h.user_id = user;
  return h;
}

// This file's helpers, in a namespace of their own (the folder compiles as one unit).
namespace hostile {

// A server of one transport on loopback (ephemeral ports), silent, on `clock` when given.
server::ServerOptions OneTransport(TransportKind kind, server::ManualClock* clock = nullptr) {
  server::ServerOptions o = zp::test::TestServerOptions();
  o.serve_udp = kind == TransportKind::kUdp;
  o.serve_tcp = kind == TransportKind::kTcp;
  o.clock = clock;
  return o;
}

// Runs `meanwhile` until `pred` holds or `seconds` pass; whether it holds.
bool Within(const std::function<bool()>& pred, const std::function<void()>& meanwhile,
            double seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred() && std::chrono::steady_clock::now() < deadline) meanwhile();
  return pred();
}
void Nap() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A room of two on a TCP server whose write to a member may stay stuck (no limit on its queue,
// so only the stuck write can tell; calls as fast as a test sends them): `reader`, a member that
// reads nothing through a small window, and `sender`, whose 200 calls of 60 KiB to the others are
// far more than the kernel buffers take.
struct StuckWriteRoom {
  std::unique_ptr<server::RegionServer> server;
  std::unique_ptr<PlainTcp> reader;
  std::unique_ptr<RawClient> sender;
};
server::ServerOptions StuckWriteServer(server::ManualClock* clock) {
  server::ServerOptions o = OneTransport(TransportKind::kTcp, clock);
  o.max_queued_bytes = 0;
  o.calls_per_second = 100000;
  o.call_burst = 100000;
  return o;
}
// Starts the server with `o` (StuckWriteServer's, as the case changes them) and fills the room.
void MeetAReaderThatReadsNothing(const server::ServerOptions& o, StuckWriteRoom& room) {
  std::string error;
  room.server = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(room.server) << error;
  room.reader = std::make_unique<PlainTcp>(room.server->TcpPort(), 4096);
  room.sender = std::make_unique<RawClient>(TransportKind::kTcp, room.server->TcpPort());
  PlainTcp& reader = *room.reader;
  RawClient& sender = *room.sender;
  ASSERT_TRUE(reader.connected);
  reader.Write(EncodeFrame(RawHello("mute")));
  sender.Hello("sender");
  sender.Send(EncodeFrame(net::CreateRoom{"r", {}}));
  ASSERT_TRUE(sender.Wait([&] { return sender.Last<RoomJoined>() != nullptr; }));
  reader.Write(EncodeFrame(net::JoinRandom{}));
  ASSERT_TRUE(sender.Wait([&] { return sender.Last<PlayerEntered>() != nullptr; }));
  CallArgument big;
  big.bytes.assign(60 * 1024, 3);
  for (int i = 0; i < 200; ++i) sender.SendCall(net::Call{1, "Big", CallTarget::kOthers, 0, big});
}

}  // namespace hostile

TEST_P(Hostile, AConnectionWithoutAHelloIsDroppedAtItsDeadline) {
  server::ServerOptions o = Options();
  o.clock = &clock_;
  o.hello_timeout_ms = 1000;  // below the peer time-out, which the same clock drives on TCP
  StartServer(o);
  RawClient silent(GetParam(), Port(*server_, GetParam()));
  RawClient polite(GetParam(), Port(*server_, GetParam()));
  polite.Hello("polite");
  ASSERT_TRUE(polite.Wait([&] { return polite.Last<Welcome>() != nullptr; }));
  silent.Send(EncodeFrame(net::Ping{1}));  // pings (and keep-alives) do not stand for a hello
  ASSERT_TRUE(silent.Wait([&] { return silent.Last<Pong>() != nullptr; }));
  clock_.Advance(std::chrono::milliseconds(1001));
  ASSERT_TRUE(silent.Wait([&] { return silent.ended; }));
  ASSERT_NE(silent.Last<Refused>(), nullptr);
  EXPECT_EQ(silent.Last<Refused>()->code, ErrorCode::kTimeout);
  polite.Wait([] { return false; }, 0.1);
  EXPECT_FALSE(polite.ended);
  EXPECT_EQ(server_->SessionCount(), 1u);
}

TEST_P(Hostile, AMemberThatStopsReadingIsDroppedOnceItsQueueIsFull) {
  server::ServerOptions o = Options();
  o.max_queued_bytes = 512 * 1024;
  o.calls_per_second = 100000;
  o.call_burst = 100000;
  StartServer(o);
  TestClient& a = Client("a");
  TestClient& b = Client("b");
  Create(a, "r");
  JoinRandom(b);
  b->FreezeForTesting();  // b's process no longer reads (nor acknowledges, on UDP)
  CallArgument big;
  big.bytes.assign(60 * 1024, 3);
  int sent = 0;
  // Enough to fill the kernel's buffers on both ends of a TCP connection and the queue behind.
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (int i = 0; i < 4 && sent < 1000; ++i, ++sent)
          a->Call(1, "Big", CallTarget::kOthers, big);
        return server_->Refusals().Get(ErrorCode::kSendQueueFull) == 1;
      },
      20))
      << sent << " calls sent";
  ASSERT_TRUE(PumpUntil([&] { return a.rec.Has("player left b"); }));
  EXPECT_TRUE(a->InRoom());
  EXPECT_EQ(server_->SessionCount(), 1u);
}

TEST(HostileTcp, AClosingConnectionBehindAStuckWriteGoesAfterItsGrace) {
  server::ManualClock clock;
  server::ServerOptions o = hostile::StuckWriteServer(&clock);
  o.close_grace_ms = 2000;
  hostile::StuckWriteRoom room;
  ASSERT_NO_FATAL_FAILURE(hostile::MeetAReaderThatReadsNothing(o, room));
  room.sender->SendCall(net::Call{1, "Marker", CallTarget::kAllViaServer, 0, {}});
  ASSERT_TRUE(room.sender->Wait([&] { return room.sender->Last<CallRelay>() != nullptr; }, 10));
  // The reader breaks a rule: the server refuses it and closes it behind the stuck write.
  room.reader->WriteRaw({1, 0, 0, 0, 0xee});
  auto listen = [&] { room.sender->Wait([] { return false; }, 0.01); };
  ASSERT_TRUE(hostile::Within([&] { return room.server->SessionCount() == 1; }, listen))
      << room.server->SessionCount() << " sessions";
  room.sender->Wait([] { return false; }, 0.1);
  EXPECT_EQ(room.server->TcpConnections(), 2u) << "still closing: its last frames get their grace";
  clock.Advance(std::chrono::milliseconds(2100));
  EXPECT_TRUE(hostile::Within([&] { return room.server->TcpConnections() == 1; }, listen))
      << room.server->TcpConnections() << " connections";
  EXPECT_FALSE(room.sender->ended);
}

TEST(HostileTcp, ASlowReaderGetsEveryFrameWholeAndInOrderAndAFrameMayComeInPieces) {
  server::ServerOptions o = zp::test::TestServerOptions();
  o.serve_udp = false;
  o.max_queued_bytes = 64 << 20;
  o.calls_per_second = 100000;
  o.call_burst = 100000;
  auto server = zp::test::StartTestServer(o);
  ASSERT_TRUE(server);
  RawClient sender(TransportKind::kTcp, server->TcpPort());
  sender.Hello("sender");
  sender.Send(EncodeFrame(net::CreateRoom{"r", {}}));
  ASSERT_TRUE(sender.Wait([&] { return sender.Last<RoomJoined>() != nullptr; }));
  // A small window, so that the server's writes stop part-way through frames; its hello and
  // join come a few bytes at a time.
  PlainTcp reader(server->TcpPort(), 4096);
  ASSERT_TRUE(reader.connected);
  std::vector<uint8_t> opening;
  for (const auto& f : {EncodeFrame(RawHello("slow")), EncodeFrame(net::JoinRandom{})}) {
    opening.insert(opening.end(), {static_cast<uint8_t>(f.size()), 0, 0, 0});
    opening.insert(opening.end(), f.begin(), f.end());
  }
  for (size_t i = 0; i < opening.size(); i += 3) {
    reader.WriteRaw(
        {opening.begin() + static_cast<std::ptrdiff_t>(i),
         opening.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, opening.size()))});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sender.Wait([&] { return sender.Last<PlayerEntered>() != nullptr; }));
  // Sizes from one byte to 20 KiB, each argument filled with its index.
  constexpr int kCalls = 200;
  auto size_of = [](int i) { return static_cast<size_t>(i * 7919 % 20000 + 1); };
  for (int i = 0; i < kCalls; ++i) {
    CallArgument a;
    a.bytes.assign(size_of(i), static_cast<uint8_t>(i));
    sender.SendCall(net::Call{1, "Seq", CallTarget::kOthers, 0, a});
  }
  std::vector<uint8_t> in;
  std::vector<std::vector<uint8_t>> arguments;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (static_cast<int>(arguments.size()) < kCalls &&
         std::chrono::steady_clock::now() < deadline) {
    sender.Wait([] { return false; }, 0.001);  // the sender keeps its connection
    auto bytes = reader.ReadSome(1500, 10);    // slowly: 1,500 bytes a look
    in.insert(in.end(), bytes.begin(), bytes.end());
    size_t pos = 0;
    while (in.size() - pos >= kTcpHeaderBytes) {
      uint32_t n = in[pos] | in[pos + 1] << 8 | in[pos + 2] << 16 | uint32_t(in[pos + 3]) << 24;
      if (in.size() - pos - kTcpHeaderBytes < n) break;
      auto d = Decode({in.data() + pos + kTcpHeaderBytes, n});
      pos += kTcpHeaderBytes + n;
      if (n == 0) continue;
      ASSERT_TRUE(d.frame) << d.error;
      if (auto* relay = std::get_if<CallRelay>(&*d.frame); relay && relay->method == "Seq")
        arguments.push_back(relay->argument.bytes);
    }
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  ASSERT_EQ(static_cast<int>(arguments.size()), kCalls);
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(arguments[static_cast<size_t>(i)].size(), size_of(i)) << "call " << i;
    EXPECT_EQ(arguments[static_cast<size_t>(i)],
              std::vector<uint8_t>(size_of(i), static_cast<uint8_t>(i)))
        << "call " << i;
  }
  EXPECT_EQ(server->SessionCount(), 2u);
}

TEST(HostileTcp, APeerThatSendsKeepAlivesButReadsNothingIsLost) {
  server::ManualClock clock;
  server::ServerOptions o = hostile::StuckWriteServer(&clock);
  o.peer_timeout_ms = 3000;
  hostile::StuckWriteRoom room;
  ASSERT_NO_FATAL_FAILURE(hostile::MeetAReaderThatReadsNothing(o, room));
  // Steps of 1.1 s of server time. In each, the reader sends a keep-alive, and the sender's echo
  // comes back once the server has read both.
  int echoes = 0;
  auto step = [&] {
    room.reader->WriteRaw({0, 0, 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    room.sender->SendCall(net::Call{1, "Echo", CallTarget::kAllViaServer, 0, {}});
    ++echoes;
    ASSERT_TRUE(room.sender->Wait([&] {
      int n = 0;
      for (const auto& f : room.sender->frames) n += std::holds_alternative<CallRelay>(f);
      return n == echoes;
    }));
    clock.Advance(std::chrono::milliseconds(1100));
  };
  step();
  step();
  EXPECT_EQ(room.server->SessionCount(), 2u) << "2.2 s of a stuck write: not yet";
  step();
  EXPECT_TRUE(hostile::Within([&] { return room.server->SessionCount() == 1; },
                              [&] { room.sender->Wait([] { return false; }, 0.01); }))
      << "3.3 s: lost, keep-alives or not";
  ASSERT_NE(room.sender->Last<PlayerLeft>(), nullptr);
  EXPECT_FALSE(room.sender->ended);
}

TEST(HostileTcp, OnePollRunsABoundedShareOfAFloodingPeersFrames) {
  server::ServerOptions o;
  o.log_level = server::LogLevel::kOff;
  o.pings_per_second = 1e9;
  o.ping_burst = 1e9;
  server::Logger log(o.log_level);
  server::InMemoryRoomDirectory directory;
  server::TcpListener tcp;
  struct ToTcp : server::Links {
    server::TcpListener* tcp;
    int pongs = 0;
    void Send(server::SessionId id, const std::vector<uint8_t>& f) override {
      pongs += f[0] == static_cast<uint8_t>(FrameType::kPong);
      tcp->Send(id, f);
    }
    void Close(server::SessionId id) override { tcp->Close(id); }
  } links;
  links.tcp = &tcp;
  server::Hub hub(o, log, links, directory);
  server::TcpListener::Settings settings;
  settings.handlers_per_poll = 16;
  settings.frames_per_handler = 4;
  std::string error;
  ASSERT_TRUE(tcp.Open("127.0.0.1", 0, settings, &error)) << error;

  PlainTcp flood(tcp.Port(), 1 << 20);
  ASSERT_TRUE(flood.connected);
  while (hub.Sessions() == 0) tcp.Poll(hub, 1);
  std::vector<uint8_t> pings;
  for (uint32_t i = 0; i < 2000; ++i) {
    auto f = EncodeFrame(net::Ping{i});
    pings.insert(pings.end(), {static_cast<uint8_t>(f.size()), 0, 0, 0});
    pings.insert(pings.end(), f.begin(), f.end());
  }
  flood.WriteRaw(pings);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all of it in the socket
  int ran = tcp.Poll(hub, 0);
  EXPECT_LE(ran, 16);
  EXPECT_LE(links.pongs, 16 * 4);
  EXPECT_GT(links.pongs, 0);
  // The rest follows over the next passes.
  for (int i = 0; i < 1000 && links.pongs < 2000; ++i) tcp.Poll(hub, 1);
  EXPECT_EQ(links.pongs, 2000);
}

// ENet connects as a spoofing or careless host sends them: a CONNECT command and nothing after.
std::vector<uint8_t> EnetConnect(uint32_t connect_id) {
  struct {
    ENetProtocolHeader header;
    ENetProtocolConnect connect;
  } __attribute__((packed)) d{};
  d.header.peerID =
      htons(int{ENET_PROTOCOL_MAXIMUM_PEER_ID} | int{ENET_PROTOCOL_HEADER_FLAG_SENT_TIME});
  d.header.sentTime = htons(1);
  ENetProtocolConnect& c = d.connect;
  c.header.command =
      int{ENET_PROTOCOL_COMMAND_CONNECT} | int{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE};
  c.header.channelID = 0xff;
  c.header.reliableSequenceNumber = htons(1);
  c.incomingSessionID = 0xff;
  c.outgoingSessionID = 0xff;
  c.mtu = htonl(1400);
  c.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
  c.channelCount = htonl(1);
  c.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
  c.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
  c.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
  c.connectID = htonl(connect_id);
  auto* bytes = reinterpret_cast<const uint8_t*>(&d);
  return {bytes, bytes + sizeof d};
}

TEST(HostileUdp, UnacknowledgedConnectsAreLimitedPerAddressAndGivenUpSoon) {
  server::ServerOptions o = hostile::OneTransport(TransportKind::kUdp);
  o.max_pending_connects_per_address = 4;
  o.connect_timeout_ms = 400;
  std::string error;
  auto server = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(server) << error;

  // Twenty connects from another loopback address, never acknowledged.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = inet_addr("127.0.0.2");
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server->UdpPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (uint32_t i = 1; i <= 20; ++i) {
    auto d = EnetConnect(i);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ASSERT_TRUE(hostile::Within([&] { return server->RefusedConnects() == 16; }, hostile::Nap));
  ASSERT_TRUE(hostile::Within([&] { return server->PendingConnects() == 4; }, hostile::Nap));

  // A client from another address gets in meanwhile.
  auto client = MakeClientTransport(TransportKind::kUdp, kTestTimeoutMs);
  ASSERT_TRUE(client->Connect("127.0.0.1", server->UdpPort(), &error)) << error;
  std::vector<TransportEvent> events;
  auto poll = [&] { client->Poll(1, events); };
  ASSERT_TRUE(hostile::Within([&] { return client->Connected(); }, poll));
  // The half-made ones are given up well before ENet's own half minute.
  ASSERT_TRUE(hostile::Within([&] { return server->PendingConnects() == 0; }, poll));
  ::close(fd);
}

// What one unacknowledged connect costs the server: its answer (ENet's VERIFY_CONNECT) is sent
// again on ENet's doubling intervals (0.5 s, then 1 s later, ...) until the connect's time-out
// has passed at a resend, and then never again. With the default 3 s: three answers over 3.5 s.
TEST(HostileUdp, AnUnacknowledgedConnectIsAnsweredAFewTimesThenGivenUp) {
  server::ServerOptions o = hostile::OneTransport(TransportKind::kUdp);
  o.connect_timeout_ms = 1000;
  std::string error;
  auto server = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(server) << error;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server->UdpPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto d = EnetConnect(7);
  const auto start = std::chrono::steady_clock::now();
  ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::vector<double> answers;  // seconds after the connect
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  while (seconds() < 3.0) {
    uint8_t buf[1500];
    if (::recv(fd, buf, sizeof buf, 0) > 0) {
      answers.push_back(seconds());
    } else {
      hostile::Nap();
    }
  }
  ::close(fd);
  // ENet's rule on the 1 s time-out: the answer, one resend at 0.5 s, given up at the next
  // resend (1.5 s). Nothing in the last 1.5 s of the 3 s watched.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NEAR(answers[1], 0.5, 0.25);
  EXPECT_EQ(server->PendingConnects(), 0u);
}

TEST(HostileUdp, AClosedPeerThatTakesNothingIsLetGoAfterItsGrace) {
  server::ManualClock clock;
  server::ServerOptions o = hostile::OneTransport(TransportKind::kUdp, &clock);
  o.hello_timeout_ms = 1000;
  o.peer_timeout_ms = 30000;  // ENet alone would keep the closed peer this long
  o.close_grace_ms = 300;
  std::string error;
  auto server = server::RegionServer::Start(o, &error);
  ASSERT_TRUE(server) << error;
  auto client = MakeClientTransport(TransportKind::kUdp, 30000);
  ASSERT_TRUE(client->Connect("127.0.0.1", server->UdpPort(), &error)) << error;
  std::vector<TransportEvent> events;
  ASSERT_TRUE(hostile::Within([&] { return server->SessionCount() == 1; },
                              [&] { client->Poll(2, events); }));
  ASSERT_TRUE(hostile::Within([&] { return server->UdpPeers() == 1; }, hostile::Nap));
  // From here on the client takes nothing. Its hello is overdue: the server closes it.
  clock.Advance(std::chrono::milliseconds(1001));
  ASSERT_TRUE(hostile::Within([&] { return server->SessionCount() == 0; }, hostile::Nap));
  EXPECT_TRUE(hostile::Within([&] { return server->UdpPeers() == 0; }, hostile::Nap));
}

TEST(HostileDescriptors, MaxClientsStaysUnderTheLimitAndAcceptBacksOffWhenOutOfDescriptors) {
  // This process only: a hard limit of 256 descriptors.
  rlimit limit{256, 256};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  server::ServerOptions o = zp::test::TestServerOptions();
  ASSERT_EQ(o.max_clients, 4000u);
  auto server = zp::test::StartTestServer(o);
  ASSERT_TRUE(server);
  std::string error;
  EXPECT_LT(server->Options().max_clients, 256u);
  EXPECT_GT(server->Options().max_clients, 100u);

  // A UDP client first; then every descriptor is used up but the one a TCP connection takes,
  // which then waits in the server's backlog.
  auto udp = MakeClientTransport(TransportKind::kUdp, kTestTimeoutMs);
  ASSERT_TRUE(udp->Connect("127.0.0.1", server->UdpPort(), &error)) << error;
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  ASSERT_GT(held.size(), 1u);
  ::close(held.back());
  held.pop_back();
  PlainTcp waiting(server->TcpPort());  // the server has no descriptor left to accept it with
  ASSERT_TRUE(waiting.connected);
  std::vector<TransportEvent> events;
  auto until = [&](const std::function<bool()>& pred, double seconds = 5) {
    return hostile::Within(
        pred, [&] { udp->Poll(2, events); }, seconds);
  };
  ASSERT_TRUE(until([&] { return udp->Connected(); }));
  udp->Send(EncodeFrame(net::Ping{7}));
  ASSERT_TRUE(until([&] {
    for (const auto& e : events)
      if (e.type == TransportEvent::Type::kFrame && e.frame[0] == uint8_t(FrameType::kPong))
        return true;
    return false;
  }));
  // It tried to accept, failed, and waits between tries instead of spinning.
  ASSERT_TRUE(until([&] { return server->AcceptFailures() > 0; }));
  auto failures = server->AcceptFailures();
  until([] { return false; }, 0.5);
  EXPECT_LT(server->AcceptFailures() - failures, 50u) << "in half a second";
  // Descriptors back: the waiting connection is taken in.
  for (int fd : held) ::close(fd);
  ASSERT_TRUE(until([&] { return server->TcpConnections() == 1; }));
}

}  // namespace
}  // namespace zp::net::testing
