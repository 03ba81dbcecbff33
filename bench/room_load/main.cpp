// Load on one region server: R rooms of 24 synthetic clients each, sending at the game's rates
// (every client a ~60-byte report to the master 5 times a second; every master a ~1.5 KB
// broadcast to all 5 times a second), over UDP on loopback (or TCP with --tcp). The server runs in
// a child process pinned to one core; the clients are spread over a few threads of this process,
// each with its own ENet host. Relay latency is the time from a call's send to its arrival at a
// member, taken from a steady-clock stamp in the argument. The run searches the largest R whose
// 99th percentile stays under the target and prints percentiles, server CPU and server memory.
#include <enet/enet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/net/protocol.h"
#include "engine/net/transport.h"
#include "game/network/room_message_codec.h"
#include "game/network/room_messages.h"
#include "server/region_server.h"

namespace {

using namespace zp::net;
using Clock = std::chrono::steady_clock;

constexpr int kRoomSize = 24;
constexpr int kReportBytes = 60;
constexpr int kBroadcastBytes = 1500;
constexpr double kPeriod = 0.2;  // seconds between two reports or two broadcasts
int g_peers_per_socket = 96;     // bots sharing one client socket (ENet host): four rooms
bool g_tcp = false;              // TCP clients instead of ENet ones
bool g_synthetic = false;        // fixed-size filler instead of the game's records
bool g_tcp_flood = false;        // one TCP peer floods the server with pings while UDP bots measure
int g_servers = 1;          // server processes of the region; above 1 they share a Redis directory
std::string g_directory;    // "redis://127.0.0.1:P" of the run's own redis-server
bool g_serve_both = false;  // the server listens on both transports, as it does by default
int g_udp_hosts = 0;        // ENet hosts of each server (0: the server's own choice)
int g_pass_us = -1;         // the server's UDP pass pacing (-1: the server's default)
int g_client_pass_us = 1000;  // each client thread's pass starts at most this often
bool g_syscalls = false;      // count the servers' system calls (perf) over the measured seconds

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// ---- the server, in a child process ----

struct ServerProcess {
  pid_t pid = -1;
  uint16_t port = 0;      // of the transport under test
  uint16_t tcp_port = 0;  // of TCP, for the flood
};

ServerProcess SpawnServer(int clients, int cpu) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    zp::server::ServerOptions o;
    o.udp_port = 0;
    o.tcp_port = 0;
    o.serve_udp = !g_tcp || g_serve_both;
    o.serve_tcp = g_tcp || g_serve_both || g_tcp_flood;
    o.max_clients = static_cast<size_t>(clients) + 16;
    o.udp_hosts = static_cast<size_t>(g_udp_hosts);
    if (g_pass_us >= 0) o.udp_pass_us = g_pass_us;
    o.max_rooms_per_region = 100000;
    o.log_level = zp::server::LogLevel::kWarn;
    o.peer_timeout_ms = 30000;
    // Every bot comes from one loopback address and connects at once.
    o.max_sessions_per_address = 0;
    o.max_pending_per_address = 0;
    o.max_rooms_per_address = 0;
    o.max_pending_connects_per_address = 0;
    o.hello_timeout_ms = 30000;
    o.connect_timeout_ms = 30000;
    o.directory = g_directory;
    std::string error;
    auto server = zp::server::RegionServer::Start(o, &error);
    uint16_t port = server ? (g_tcp ? server->TcpPort() : server->UdpPort()) : 0;
    if (server) server->PinToCpu(cpu);
    uint16_t ports[2] = {port, server ? server->TcpPort() : uint16_t(0)};
    if (write(fds[1], ports, sizeof ports) != sizeof ports) _exit(1);
    close(fds[1]);
    for (;;) pause();  // until the parent ends it
  }
  close(fds[1]);
  ServerProcess p;
  p.pid = pid;
  uint16_t ports[2] = {};
  if (read(fds[0], ports, sizeof ports) == sizeof ports) {
    p.port = ports[0];
    p.tcp_port = ports[1];
  }
  close(fds[0]);
  return p;
}

void EndServer(ServerProcess& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGKILL);
  waitpid(p.pid, nullptr, 0);
  p.pid = -1;
}

// A redis-server of the run's own on a free loopback port, for a region on several servers.
struct RedisProcess {
  pid_t pid = -1;
  std::string dir;
};

uint16_t FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

RedisProcess SpawnRedis(uint16_t port) {
  RedisProcess r;
  char dir[] = "/tmp/zp-bench-redis-XXXXXX";
  if (!mkdtemp(dir)) return r;
  r.dir = dir;
  r.pid = fork();
  if (r.pid == 0) {
    std::string p = std::to_string(port);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
           "--appendonly", "no", "--dir", dir, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready when it answers a connection.
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;
    asio::ip::tcp::socket sock(io);
    asio::error_code ec;
    sock.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r;
}

void EndRedis(RedisProcess& r) {
  if (r.pid > 0) {
    kill(r.pid, SIGKILL);
    waitpid(r.pid, nullptr, 0);
  }
  if (!r.dir.empty()) std::filesystem::remove_all(r.dir);
  r = {};
}

// Resident and peak memory of a process (kB).
std::pair<long, long> Memory(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  long rss = 0, hwm = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stol(line.substr(6));
  }
  return {rss, hwm};
}

// CPU seconds a process has used.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close_paren = text.rfind(')');
  std::istringstream fields(text.substr(close_paren + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---- the synthetic clients ----

// One TCP connection of a bot: length-prefixed frames as the server's TCP transport reads them.
struct TcpLink {
  explicit TcpLink(asio::io_context& io) : socket(io) {}
  asio::ip::tcp::socket socket;
  uint8_t header[kTcpHeaderBytes] = {};
  std::vector<uint8_t> body;
  std::deque<std::vector<uint8_t>> writes;
  bool writing = false;
};

struct Bot {
  ENetPeer* peer = nullptr;
  std::shared_ptr<TcpLink> tcp;
  bool connected = false;
  bool welcomed = false;
  uint64_t secret = 0;  // from the Welcome, carried by every call
  bool in_room = false;
  bool master = false;
  bool creator = false;
  double next_send = 0;  // seconds since the start of traffic
  std::string user_id;
  std::string redirect_room;  // sent to another server: join this room there
  int join_attempts = 0;
  int disconnects = 0;
};

struct Host {
  ENetHost* host = nullptr;
  std::unique_ptr<asio::io_context> io;
  std::vector<Bot> bots;
  std::vector<int32_t> latencies_us;
  bool measuring = false;
  uint64_t received = 0;
  uint64_t refused = 0;
  uint64_t redirects = 0;
};

Bot* BotOf(ENetPeer* peer) {
  return static_cast<Bot*>(peer->data);  // null for a connection a redirected bot left
}

Hello HelloOf(const Bot& bot) {
  Hello hello;
  hello.app_id = kDefaultApplicationId;
  hello.game_version = "ZP_1.2";
  hello.region = "eu";
  hello.user_id = bot.user_id;
  hello.nickname = bot.user_id;
  return hello;
}

void Send(Bot& bot, const std::vector<uint8_t>& frame);
void TcpRead(Host& h, Bot& bot);

void TcpWrite(Bot& bot) {
  auto link = bot.tcp;
  if (link->writing || link->writes.empty()) return;
  link->writing = true;
  asio::async_write(link->socket, asio::buffer(link->writes.front()),
                    [&bot, link](asio::error_code ec, size_t) {
                      link->writing = false;
                      if (bot.tcp != link) return;  // left for another server
                      if (ec) {
                        bot.connected = false;
                        return;
                      }
                      link->writes.pop_front();
                      TcpWrite(bot);
                    });
}

void Send(Bot& bot, const std::vector<uint8_t>& frame) {
  if (bot.tcp) {
    std::vector<uint8_t> bytes(kTcpHeaderBytes + frame.size());
    auto n = static_cast<uint32_t>(frame.size());
    for (size_t i = 0; i < kTcpHeaderBytes; ++i) bytes[i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(frame.begin(), frame.end(), bytes.begin() + kTcpHeaderBytes);
    bot.tcp->writes.push_back(std::move(bytes));
    TcpWrite(bot);
    return;
  }
  ENetPacket* p = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(bot.peer, 0, p) != 0) enet_packet_destroy(p);
}

void Handle(Host& h, Bot& bot, const uint8_t* data, size_t size) {
  auto d = Decode({data, size});
  if (!d.frame) return;
  if (auto* welcome = std::get_if<Welcome>(&*d.frame)) {
    bot.welcomed = true;
    bot.secret = welcome->secret;
    if (!bot.redirect_room.empty()) Send(bot, EncodeFrame(JoinRoom{bot.redirect_room}));
    bot.redirect_room.clear();
  } else if (auto* redirect = std::get_if<Redirect>(&*d.frame)) {
    // The room is on another server of the region: connect there, say hello, join it.
    bot.redirect_room = redirect->room;
    bot.welcomed = false;
    ++h.redirects;
    if (bot.tcp) {
      auto old = bot.tcp;
      bot.tcp = std::make_shared<TcpLink>(*h.io);
      asio::error_code ec;
      old->socket.close(ec);
      bot.tcp->socket.connect({asio::ip::make_address(redirect->host), redirect->tcp_port}, ec);
      if (ec) {
        bot.connected = false;
        return;
      }
      bot.tcp->socket.set_option(asio::ip::tcp::no_delay(true), ec);
      TcpRead(h, bot);
      Send(bot, EncodeFrame(HelloOf(bot)));
    } else {
      ENetPeer* old = bot.peer;
      old->data = nullptr;
      enet_peer_disconnect(old, 0);
      ENetAddress to{};
      enet_address_set_host_ip(&to, redirect->host.c_str());
      to.port = redirect->udp_port;
      bot.connected = false;
      bot.peer = enet_host_connect(h.host, &to, 1, 0);
      if (!bot.peer) return;
      bot.peer->data = &bot;
      enet_peer_timeout(bot.peer, 0, 15000, 30000);
    }
  } else if (auto* failed = std::get_if<OpFailed>(&*d.frame);
             failed && failed->op == Operation::kJoinRandom && !bot.in_room &&
             ++bot.join_attempts < 100) {
    // Filled or picked by another server meanwhile: ask again.
    Send(bot, EncodeFrame(JoinRandom{}));
  } else if (auto* joined = std::get_if<RoomJoined>(&*d.frame)) {
    bot.in_room = true;
    bot.master = joined->actor == joined->master_actor;
  } else if (auto* call = std::get_if<CallRelay>(&*d.frame)) {
    ++h.received;
    if (h.measuring && call->argument.bytes.size() >= 8) {
      int64_t sent = 0;
      std::memcpy(&sent, call->argument.bytes.data() + call->argument.bytes.size() - 8, 8);
      h.latencies_us.push_back(static_cast<int32_t>(std::min<int64_t>(NowUs() - sent, INT32_MAX)));
    }
  } else if (std::holds_alternative<OpFailed>(*d.frame) ||
             std::holds_alternative<Refused>(*d.frame)) {
    ++h.refused;
    static std::atomic<int> told{0};
    if (auto* r = std::get_if<Refused>(&*d.frame); r && told++ < 3)
      fmt::print(stderr, "refused: {}\n", r->reason);
  }
}

void TcpRead(Host& h, Bot& bot) {
  auto link = bot.tcp;
  asio::async_read(link->socket, asio::buffer(link->header),
                   [&h, &bot, link](asio::error_code ec, size_t) {
                     if (bot.tcp != link) return;  // left for another server
                     if (ec) {
                       bot.connected = false;
                       return;
                     }
                     uint32_t n = 0;
                     for (size_t i = 0; i < kTcpHeaderBytes; ++i)
                       n |= uint32_t(link->header[i]) << (8 * i);
                     if (n == 0) return TcpRead(h, bot);
                     link->body.resize(n);
                     asio::async_read(link->socket, asio::buffer(link->body),
                                      [&h, &bot, link](asio::error_code ec, size_t) {
                                        if (bot.tcp != link) return;
                                        if (ec) {
                                          bot.connected = false;
                                          return;
                                        }
                                        Handle(h, bot, link->body.data(), link->body.size());
                                        // A redirect in Handle started reading the new link.
                                        if (bot.tcp == link) TcpRead(h, bot);
                                      });
                   });
}

void Service(Host& h, int wait_ms) {
  if (h.io) {
    h.io->poll();
    return;
  }
  ENetEvent e;
  int r = enet_host_service(h.host, &e, static_cast<enet_uint32>(wait_ms));
  while (r > 0) {
    Bot* bot = BotOf(e.peer);
    if (e.type == ENET_EVENT_TYPE_CONNECT) {
      if (bot) bot->connected = true;
      if (bot && !bot->redirect_room.empty()) Send(*bot, EncodeFrame(HelloOf(*bot)));
    } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      if (bot) Handle(h, *bot, e.packet->data, e.packet->dataLength);
      enet_packet_destroy(e.packet);
    } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      if (bot) bot->connected = false;
      if (bot) ++bot->disconnects;
    }
    r = enet_host_check_events(h.host, &e);
  }
}

template <class P>
bool ServiceAllUntil(std::vector<Host>& hosts, P pred, double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    for (auto& h : hosts) Service(h, 0);
    bool done = true;
    for (auto& h : hosts)
      for (auto& b : h.bots) done = done && pred(b);
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// One player's report as the game makes it: a second into stage one, one jump since the last.
RpcDataPlayerUpdate GameReport(int player) {
  RpcDataPlayerUpdate u;
  u.lapsed_time = 61.25f + 0.01f * static_cast<float>(player);
  u.stage = 1;
  u.position = {3.5f + static_cast<float>(player), 1.02f, -41.75f};
  u.position_x_fixed = static_cast<int32_t>(u.position.x);
  u.position_y_fixed = 1;
  u.position_z_fixed = -42;
  u.forward = {0.0f, 0.0f, 1.0f};
  RpcDataPlayerUpdateAction jump;
  jump.occurred_time = u.lapsed_time + 0.1f;
  u.actions = std::vector<RpcDataPlayerUpdateAction>{jump};
  return u;
}

// The argument of a report or a broadcast: the game's encoded record (or filler), then the send
// time; the game's decoder ignores bytes after its record.
std::vector<uint8_t> Payload(bool master) {
  static const std::vector<uint8_t> report = [] {
    return g_synthetic ? std::vector<uint8_t>(kReportBytes - 8, 0x5a)
                       : RoomMessageCodec::Serialize(GameReport(0));
  }();
  static const std::vector<uint8_t> broadcast = [] {
    if (g_synthetic) return std::vector<uint8_t>(kBroadcastBytes - 8, 0x5a);
    RpcDataPlayersUpdate all;
    all.datas.emplace();
    for (int p = 0; p < kRoomSize; ++p)
      (*all.datas)[fmt::format("6c0f3e52-8a1d-4f4b-9b7e-2d5a7c1e{:04x}", p)] = {GameReport(p)};
    return RoomMessageCodec::Serialize(all);
  }();
  return master ? broadcast : report;
}

std::vector<uint8_t> CallFrame(bool master, uint64_t secret) {
  Call c;
  c.secret = secret;
  c.view_id = 1;
  c.method = master ? "OnMsgUpdatePlayers" : "OnMsgPlayerUpdate";
  c.target = master ? CallTarget::kAll : CallTarget::kMasterClient;
  c.argument.bytes = Payload(master);
  int64_t now = NowUs();
  const auto* stamp = reinterpret_cast<const uint8_t*>(&now);
  c.argument.bytes.insert(c.argument.bytes.end(), stamp, stamp + 8);
  return EncodeFrame(c);
}

// One client thread drives several client sockets (ENet hosts or TCP io contexts).
void Traffic(const std::vector<Host*>& group, double warmup, double seconds,
             std::atomic<bool>& failed) {
  auto start = Clock::now();
  std::mt19937 rng(static_cast<unsigned>(reinterpret_cast<uintptr_t>(group.front())));
  std::uniform_real_distribution<double> phase(0, kPeriod);
  for (Host* h : group)
    for (auto& b : h->bots) b.next_send = phase(rng);
  for (;;) {
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t > warmup + seconds) break;
    for (Host* h : group) {
      h->measuring = t >= warmup;
      for (auto& b : h->bots) {
        if (t < b.next_send) continue;
        b.next_send += kPeriod;
        if (!b.connected) {
          failed = true;
          continue;
        }
        Send(b, CallFrame(b.master, b.secret));
      }
      Service(*h, 0);
      if (h->host) enet_host_flush(h->host);
    }
    // Paced like the server: every pass walks all the hosts' peers.
    std::this_thread::sleep_until(start + std::chrono::duration<double>(t) +
                                  std::chrono::microseconds(g_client_pass_us));
  }
  for (Host* h : group) h->measuring = false;
}

// A peer that says hello and then writes pings as fast as the server takes them, reading nothing:
// the server must keep serving its other clients (bounded work per handler and per loop pass).
void Flood(uint16_t port, const std::atomic<bool>& stop) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return;
  }
  auto framed = [](const std::vector<uint8_t>& f) {
    std::vector<uint8_t> out(kTcpHeaderBytes + f.size());
    auto n = static_cast<uint32_t>(f.size());
    for (size_t i = 0; i < kTcpHeaderBytes; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(f.begin(), f.end(), out.begin() + kTcpHeaderBytes);
    return out;
  };
  Hello hello;
  hello.app_id = kDefaultApplicationId;
  hello.region = "eu";
  hello.user_id = "flood";
  std::vector<uint8_t> block = framed(EncodeFrame(hello));
  auto ping = framed(EncodeFrame(Ping{1}));
  while (block.size() < 64 * 1024) block.insert(block.end(), ping.begin(), ping.end());
  (void)::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
  std::vector<uint8_t> pings;
  while (pings.size() < 64 * 1024) pings.insert(pings.end(), ping.begin(), ping.end());
  while (!stop)
    if (::send(fd, pings.data(), pings.size(), MSG_NOSIGNAL) <= 0) break;
  ::close(fd);
}

struct Result {
  bool ok = false;
  int rooms = 0;
  size_t samples = 0;
  double p50 = 0, p90 = 0, p99 = 0, p999 = 0, max = 0;  // ms
  double relayed_per_s = 0;
  double server_cpu = 0;             // share of one core
  double syscalls_per_delivery = 0;  // of the servers, over the measured seconds (--syscalls)
  double load = 0;                   // the machine's one-minute load average after the run
  long rss_kb = 0, hwm_kb = 0;
  uint64_t refused = 0;
  uint64_t redirects = 0;  // joins sent to another server
};

Result Run(int rooms, int client_threads, int server_cpu, double warmup, double seconds) {
  Result res;
  res.rooms = rooms;
  int clients = rooms * kRoomSize;
  // Several servers share a directory in a fresh Redis; each is pinned to a core of its own and
  // may hold every client (clients are sent to wherever their room is).
  RedisProcess redis;
  if (g_servers > 1) {
    uint16_t port = FreePort();
    redis = SpawnRedis(port);
    g_directory = "redis://127.0.0.1:" + std::to_string(port);
  }
  std::vector<ServerProcess> servers;
  bool started = g_servers == 1 || redis.pid > 0;
  for (int i = 0; i < g_servers; ++i) {
    servers.push_back(SpawnServer(clients, server_cpu + i));
    started = started && servers.back().port != 0;
  }
  auto end_servers = [&] {
    for (auto& s : servers) EndServer(s);
    EndRedis(redis);
  };
  if (!started) {
    fmt::print(stderr, "the servers or redis-server did not start\n");
    end_servers();
    return res;
  }
  // Rooms are kept whole on one host so that each thread drives complete rooms.
  // Many client sockets, so that the kernel spreads them over a server's ENet hosts (it hashes
  // each socket's address and port to one of them).
  int hosts_n = std::max(client_threads, (clients + g_peers_per_socket - 1) / g_peers_per_socket);
  hosts_n = std::min(hosts_n, rooms);
  std::vector<Host> hosts(static_cast<size_t>(hosts_n));
  for (int r = 0; r < rooms; ++r)
    hosts[static_cast<size_t>(r % hosts_n)].bots.resize(
        hosts[static_cast<size_t>(r % hosts_n)].bots.size() + kRoomSize);
  // The bots of a room start on one server, the rooms' servers in turn.
  int next_room = 0;
  auto port_of = [&](size_t bot) {
    return servers[static_cast<size_t>(next_room + static_cast<int>(bot) / kRoomSize) %
                   servers.size()]
        .port;
  };
  for (auto& h : hosts) {
    for (size_t i = 0; i < h.bots.size(); ++i)
      h.bots[i].user_id = fmt::format("bot-{}-{}", &h - hosts.data(), i);
    if (g_tcp) {
      h.io = std::make_unique<asio::io_context>();
      for (size_t i = 0; i < h.bots.size(); ++i) {
        Bot& b = h.bots[i];
        asio::ip::tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port_of(i));
        b.tcp = std::make_shared<TcpLink>(*h.io);
        asio::error_code ec;
        b.tcp->socket.connect(to, ec);
        if (ec) continue;
        b.tcp->socket.set_option(asio::ip::tcp::no_delay(true), ec);
        b.connected = true;
        TcpRead(h, b);
      }
      next_room += static_cast<int>(h.bots.size()) / kRoomSize;
      continue;
    }
    // Twice the peers: a redirected bot's old connection lingers while it says goodbye.
    h.host = enet_host_create(nullptr, h.bots.size() * (g_servers > 1 ? 2 : 1), 1, 0, 0);
    h.host->maximumPacketSize = kEnetMaxPacket;
    for (size_t i = 0; i < h.bots.size(); ++i) {
      Bot& b = h.bots[i];
      ENetAddress address{};
      enet_address_set_host_ip(&address, "127.0.0.1");
      address.port = port_of(i);
      b.peer = enet_host_connect(h.host, &address, 1, 0);
      b.peer->data = &b;
      enet_peer_timeout(b.peer, 0, 15000, 30000);
    }
    next_room += static_cast<int>(h.bots.size()) / kRoomSize;
  }
  auto cleanup = [&] {
    for (auto& h : hosts) {
      if (h.host) enet_host_destroy(h.host);
      for (auto& b : h.bots)
        if (b.tcp) b.tcp->socket.close();
      if (h.io) h.io->poll();  // let the aborted handlers go before the bots do
    }
    end_servers();
  };
  bool ok = ServiceAllUntil(
      hosts, [](Bot& b) { return b.connected; }, 20);
  for (auto& h : hosts)
    for (auto& b : h.bots) Send(b, EncodeFrame(HelloOf(b)));
  ok = ok && ServiceAllUntil(
                 hosts, [](Bot& b) { return b.welcomed; }, 20);
  // Every 24th bot of a host makes a room; the rest fill the oldest rooms by random joins.
  int made = 0;
  for (auto& h : hosts)
    for (size_t i = 0; i < h.bots.size(); i += kRoomSize) {
      CreateRoom c;
      c.name = fmt::format("load-{}", made++);
      c.options.max_players = kRoomSize;
      c.options.publish_user_ids = true;
      h.bots[i].creator = true;
      Send(h.bots[i], EncodeFrame(c));
    }
  ok = ok && ServiceAllUntil(
                 hosts, [](Bot& b) { return !b.creator || b.in_room; }, 20);
  for (auto& h : hosts)
    for (size_t i = 0; i < h.bots.size(); ++i)
      if (i % kRoomSize != 0) Send(h.bots[i], EncodeFrame(JoinRandom{}));
  ok = ok && ServiceAllUntil(
                 hosts, [](Bot& b) { return b.in_room; }, 30);
  if (!ok) {
    size_t connected = 0, welcomed = 0, in_room = 0, all = 0;
    for (auto& h : hosts)
      for (auto& b : h.bots) {
        ++all;
        connected += b.connected;
        welcomed += b.welcomed;
        in_room += b.in_room;
      }
    fmt::print(stderr, "setup: of {} bots {} connected, {} welcomed, {} in a room\n", all,
               connected, welcomed, in_room);
    int told = 0;
    for (auto& h : hosts)
      for (auto& b : h.bots)
        if ((!b.connected || !b.in_room) && told++ < 8)
          fmt::print(stderr,
                     "  {}: connected {} welcomed {} in room {} redirected to \"{}\", {} joins, "
                     "ENet peer state {}, {} disconnects\n",
                     b.user_id, b.connected, b.welcomed, b.in_room, b.redirect_room,
                     b.join_attempts, b.peer ? static_cast<int>(b.peer->state) : -1, b.disconnects);
    cleanup();
    return res;
  }

  std::atomic<bool> failed{false};
  auto cpu_all = [&] {
    double sum = 0;
    for (auto& s : servers) sum += CpuSeconds(s.pid);
    return sum;
  };
  double cpu0 = cpu_all();
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  std::atomic<bool> stop_flood{false};
  std::thread flood;
  if (g_tcp_flood) flood = std::thread([&] { Flood(servers[0].tcp_port, stop_flood); });
  std::vector<std::vector<Host*>> groups(static_cast<size_t>(std::min(client_threads, hosts_n)));
  for (size_t i = 0; i < hosts.size(); ++i) groups[i % groups.size()].push_back(&hosts[i]);
  for (auto& g : groups)
    threads.emplace_back([&, gp = &g] { Traffic(*gp, warmup, seconds, failed); });
  // The servers' system calls over the measured seconds.
  std::thread perf;
  std::string perf_file = fmt::format("/tmp/zp-bench-perf-{}.txt", getpid());
  if (g_syscalls)
    perf = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
      std::string pids;
      for (auto& s : servers) pids += (pids.empty() ? "" : ",") + std::to_string(s.pid);
      std::string cmd =
          fmt::format("perf stat -e raw_syscalls:sys_enter -x, -o {} -p {} -- sleep {} 2>/dev/null",
                      perf_file, pids, seconds);
      if (std::system(cmd.c_str()) != 0) fmt::print(stderr, "perf stat failed\n");
    });
  for (auto& t : threads) t.join();
  if (perf.joinable()) perf.join();
  double syscalls = 0;
  if (g_syscalls) {
    std::ifstream in(perf_file);
    std::string line;
    while (std::getline(in, line))
      if (line.find("raw_syscalls:sys_enter") != std::string::npos)
        syscalls = std::atof(line.substr(0, line.find(',')).c_str());
    std::filesystem::remove(perf_file);
  }
  stop_flood = true;
  if (flood.joinable()) flood.join();
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  res.server_cpu = (cpu_all() - cpu0) / wall;
  for (auto& s : servers) {
    auto [rss, hwm] = Memory(s.pid);
    res.rss_kb += rss;
    res.hwm_kb += hwm;
  }

  std::vector<int32_t> all;
  for (auto& h : hosts) {
    all.insert(all.end(), h.latencies_us.begin(), h.latencies_us.end());
    res.refused += h.refused;
    res.redirects += h.redirects;
  }
  cleanup();
  if (all.empty() || failed) {
    fmt::print(stderr, "traffic: {} latencies, {}\n", all.size(),
               failed ? "a bot lost its connection" : "no bot lost");
    return res;
  }
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) {
    size_t i = std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())));
    return all[i] / 1000.0;
  };
  res.ok = true;
  res.samples = all.size();
  res.p50 = pct(0.50);
  res.p90 = pct(0.90);
  res.p99 = pct(0.99);
  res.p999 = pct(0.999);
  res.max = all.back() / 1000.0;
  res.relayed_per_s = static_cast<double>(all.size()) / seconds;
  if (syscalls > 0) res.syscalls_per_delivery = syscalls / static_cast<double>(all.size());
  std::ifstream("/proc/loadavg") >> res.load;
  return res;
}

void Print(const Result& r) {
  if (!r.ok) {
    fmt::print("R={:4d}  failed (setup or lost connections)\n", r.rooms);
    return;
  }
  fmt::print(
      "R={:4d} clients={:5d}  p50={:6.2f} p90={:6.2f} p99={:7.2f} p99.9={:7.2f} max={:7.2f} ms  "
      "relayed={:7.0f}/s  server cpu={:4.0f}%  rss={:6.1f} MiB (peak {:6.1f})  refused={}  "
      "redirected={}  load={:.1f}{}\n",
      r.rooms, r.rooms * kRoomSize, r.p50, r.p90, r.p99, r.p999, r.max, r.relayed_per_s,
      r.server_cpu * 100, r.rss_kb / 1024.0, r.hwm_kb / 1024.0, r.refused, r.redirects, r.load,
      r.syscalls_per_delivery > 0
          ? fmt::format("  syscalls/delivery={:.2f}", r.syscalls_per_delivery)
          : std::string());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int fixed_rooms = 0;
  int max_rooms = 160;
  double target_ms = 10;
  double seconds = 5;
  double warmup = 2;
  int threads =
      static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency() - 1)));
  int server_cpu = 0;
  CLI::App app{"bench_room_load: relay latency of one region server under R rooms of 24 clients"};
  app.add_option("--rooms", fixed_rooms, "run this R only (no search)");
  app.add_option("--max-rooms", max_rooms, "largest R the search tries")->capture_default_str();
  app.add_option("--target-ms", target_ms, "p99 relay latency bound")->capture_default_str();
  app.add_option("--seconds", seconds, "measured seconds per R")->capture_default_str();
  app.add_option("--warmup", warmup, "unmeasured seconds per R")->capture_default_str();
  app.add_option("--client-threads", threads, "threads driving the clients")->capture_default_str();
  app.add_flag("--tcp", g_tcp, "TCP clients instead of UDP (ENet) ones");
  app.add_flag("--tcp-flood", g_tcp_flood,
               "one TCP peer floods the server with pings meanwhile (the server serves both)");
  app.add_flag("--synthetic", g_synthetic,
               "60 B reports and 1,500 B broadcasts of filler instead of the game's records");
  app.add_flag("--serve-both", g_serve_both, "the server listens on UDP and TCP (the default)");
  app.add_option("--server-cpu", server_cpu, "core the server is pinned to")->capture_default_str();
  app.add_option("--servers", g_servers,
                 "server processes sharing a room directory in a redis-server of the run's own "
                 "(pinned to consecutive cores; CPU and memory are their sums)")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  app.add_option("--udp-hosts", g_udp_hosts, "ENet hosts per server (0: the server picks)")
      ->capture_default_str();
  app.add_option("--pass-us", g_pass_us,
                 "the servers' UDP pass pacing in microseconds (0: none; default: the server's)");
  app.add_option("--client-pass-us", g_client_pass_us,
                 "each client thread's pass starts at most this often (microseconds)")
      ->capture_default_str();
  app.add_option("--peers-per-socket", g_peers_per_socket,
                 "bots sharing one client socket (an ENet host over UDP)")
      ->capture_default_str();
  app.add_flag("--syscalls", g_syscalls,
               "count the servers' system calls with perf over the measured seconds");
  CLI11_PARSE(app, argc, argv);
  EnsureEnetInitialised();
  // Keep the client threads off the server's core.
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned c = 0; c < std::thread::hardware_concurrency(); ++c)
    if (static_cast<int>(c) < server_cpu || static_cast<int>(c) >= server_cpu + g_servers)
      CPU_SET(c, &set);
  if (std::thread::hardware_concurrency() > 1) sched_setaffinity(0, sizeof set, &set);

  fmt::print(
      "room_load: {} clients a room, report {} B to the master and broadcast {} B to all ({}), "
      "each {} times a second over {}; server pinned to cpu {}, {} client threads\n",
      kRoomSize, Payload(false).size() + 8, Payload(true).size() + 8,
      g_synthetic ? "filler" : "the game's records", 1 / kPeriod, g_tcp ? "TCP" : "UDP", server_cpu,
      threads);
  if (fixed_rooms > 0) {
    Print(Run(fixed_rooms, threads, server_cpu, warmup, seconds));
    return 0;
  }
  // True when R rooms run within the bound (each run is printed).
  auto holds = [&](int rooms) {
    Result res = Run(rooms, threads, server_cpu, warmup, seconds);
    Print(res);
    return res.ok && res.p99 < target_ms;
  };
  // Double R while the bound holds, then bisect between the last pass and the first failure.
  int pass = 0, fail = 0;
  for (int r = 1; r <= max_rooms; r *= 2) {
    if (!holds(r)) {
      fail = r;
      break;
    }
    pass = r;
  }
  if (fail == 0) fail = max_rooms + 1;
  while (fail - pass > 1 && pass < max_rooms) {
    int mid = (pass + fail) / 2;
    (holds(mid) ? pass : fail) = mid;
  }
  fmt::print("largest R with p99 relay latency under {} ms: {}{}\n", target_ms, pass,
             pass >= max_rooms ? " (the search limit)" : "");
  return 0;
}
