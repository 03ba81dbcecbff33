/*
 * Plays the clients of a room server: bots that connect over TCP (asio) or UDP (ENet), fill rooms
 * and exchange timed calls. SetUpRooms must succeed before Traffic has anything useful to send,
 * and TearDown comes last. Service pumps either transport and passes received frames to Handle,
 * which moves a bot on through welcome, redirect and join, while Send hides the transport from the
 * callers. Each call ends in its send time, from which Handle takes a latency when the call is
 * relayed back. Callbacks and ENet peers keep the addresses of hosts and bots, so neither may move
 * in memory after connecting starts.
 */
#include "bench/room_load/bots.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "bench/room_load/options.h"
#include "engine/net/protocol.h"
#include "engine/net/regions.h"
#include "engine/net/transport.h"
#include "game/network/room_message_codec.h"
#include "game/network/room_messages.h"

namespace zp::bench {

namespace {

using namespace zp::net;
using Clock = std::chrono::steady_clock;

// Sizes of a synthetic argument with its 8-byte send time included: the filler itself is 52 and
// 1492 bytes.
constexpr int kReportBytes = 60;
constexpr int kBroadcastBytes = 1500;
constexpr size_t kReadChunk = 4096;

// A steady clock, so setting the wall time cannot bend a latency. Its epoch is arbitrary: only
// differences between two readings mean anything.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

Bot* BotOf(ENetPeer* peer) {
  return static_cast<Bot*>(peer->data);  // null for a connection a redirected bot left
}

// Used for the first connection and again after a redirect, so the next server sees the same user
// id.
Hello HelloOf(const Bot& bot) {
  Hello hello;
  hello.app_id = kDefaultApplicationId;
  hello.game_version = "ZP_1.2";
  hello.region = "eu";
  hello.user_id = bot.user_id;
  hello.nickname = bot.user_id;
  return hello;
}

// Declared early because the two call each other: TcpRead hands frames to Handle, and Handle
// starts a read on the new link after a redirect.
void TcpRead(Host& h, Bot& bot);

// Writes whatever was queued since the last write, in one go.
void TcpWrite(Bot& bot) {
  // The copy of the shared pointer goes into the handler too, so the socket and the buffer being
  // written outlive a redirect that replaces bot.tcp.
  auto link = bot.tcp;
  // One write at a time: two overlapping async_write calls on a socket could mix their bytes.
  // Frames queued meanwhile wait in out.
  if (link->writing || link->out.empty()) return;
  link->writing = true;
  // The bytes being written must stay put until the handler runs, while Send may go on appending
  // to out, hence two buffers that trade places.
  link->writing_bytes.swap(link->out);
  link->out.clear();
  asio::async_write(link->socket, asio::buffer(link->writing_bytes),
                    [&bot, link](asio::error_code ec, size_t) {
                      link->writing = false;
                      if (bot.tcp != link) return;  // left for another server
                      if (ec) {
                        bot.connected = false;
                        return;
                      }
                      // Picks up what was queued during this write; with nothing queued the call
                      // returns at once and the chain ends.
                      TcpWrite(bot);
                    });
}

// Over TCP each frame gets a length prefix, lowest byte first: a size of 300 (0x012c) starts with
// 0x2c, 0x01. Over ENet the packet keeps its own length, so no prefix is needed.
void Send(Bot& bot, const std::vector<uint8_t>& frame) {
  if (bot.tcp) {
    auto& out = bot.tcp->out;
    auto n = static_cast<uint32_t>(frame.size());
    for (size_t i = 0; i < kTcpHeaderBytes; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), frame.begin(), frame.end());
    TcpWrite(bot);
    return;
  }
  ENetPacket* p = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  // ENet takes the packet over only when the send succeeds; after a failure it is still ours to
  // free.
  if (enet_peer_send(bot.peer, 0, p) != 0) enet_packet_destroy(p);
}

// Applies one decoded frame to the bot; bytes that do not decode are dropped. The order of the
// branches matters: a failed random join is tried as a retry first, and only what that branch
// declines reaches the general failure branch.
void Handle(Host& h, Bot& bot, const uint8_t* data, size_t size) {
  auto d = Decode({data, size});
  if (!d.frame) return;
  if (auto* welcome = std::get_if<Welcome>(&*d.frame)) {
    bot.welcomed = true;
    // A redirected bot is welcomed a second time, by the new server, and its later calls must
    // carry that server's secret.
    bot.secret = welcome->secret;
    // Empty on a first welcome. After a redirect it names the room to join, and clearing it
    // afterwards marks the move as finished.
    if (!bot.redirect_room.empty()) Send(bot, EncodeFrame(JoinRoom{bot.redirect_room}));
    bot.redirect_room.clear();
  } else if (auto* redirect = std::get_if<Redirect>(&*d.frame)) {
    // The room is on another server of the region: connect there, say hello, join it.
    bot.redirect_room = redirect->room;
    bot.welcomed = false;
    ++h.redirects;
    ++bot.redirects;
    bot.last_seen = fmt::format("redirect to {}:{} for {}", redirect->host,
                                bot.tcp ? redirect->tcp_port : redirect->udp_port, redirect->room);
    if (bot.tcp) {
      // The new link is put in place before the old socket is closed, so the old link's aborted
      // handlers find that bot.tcp is no longer theirs and leave the bot alone. They run later,
      // from poll().
      auto old = bot.tcp;
      bot.tcp = std::make_shared<TcpLink>(*h.io);
      asio::error_code ec;
      old->socket.close(ec);
      // This connect blocks, so the hello can follow directly. With ENet the hello has to wait for
      // the connect event in Service.
      bot.tcp->socket.connect({asio::ip::make_address(redirect->host), redirect->tcp_port}, ec);
      if (ec) {
        bot.connected = false;
        bot.last_seen = "redirect's connect failed: " + ec.message();
        return;
      }
      bot.tcp->socket.set_option(asio::ip::tcp::no_delay(true), ec);
      TcpRead(h, bot);
      Send(bot, EncodeFrame(HelloOf(bot)));
    } else {
      ENetPeer* old = bot.peer;
      // Cut loose first: late packets and the disconnect event of the old peer then find no bot
      // and cannot mark the moved one as disconnected.
      old->data = nullptr;
      enet_peer_disconnect(old, 0);
      ENetAddress to{};
      enet_address_set_host_ip(&to, redirect->host.c_str());
      to.port = redirect->udp_port;
      // Stays false until the new peer's connect event, where Service sees redirect_room set and
      // sends the hello.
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
    bot.last_seen = fmt::format("join failed: {} ({})", ErrorName(failed->code), failed->message);
    // The condition above has already counted this failure. Failures 1 to 99 ask again at once;
    // the 100th falls through to the last branch and counts as refused.
    Send(bot, EncodeFrame(JoinRandom{}));
  } else if (auto* joined = std::get_if<RoomJoined>(&*d.frame)) {
    bot.in_room = true;
    // Decides the bot's part in Traffic: the master sends broadcasts to all, the others send
    // reports to the master.
    bot.master = joined->actor == joined->master_actor;
  } else if (auto* call = std::get_if<CallRelay>(&*d.frame)) {
    ++h.received;
    // Every relayed call counts as received, but latencies are kept only while measuring. The size
    // test guards the read of the last 8 bytes.
    if (h.measuring && call->argument.bytes.size() >= 8) {
      int64_t sent = 0;
      std::memcpy(&sent, call->argument.bytes.data() + call->argument.bytes.size() - 8, 8);
      // Microseconds in 32 bits reach about 35 minutes; anything longer is held at the maximum
      // instead of wrapping.
      h.latencies_us.push_back(static_cast<int32_t>(std::min<int64_t>(NowUs() - sent, INT32_MAX)));
    }
  } else if (std::holds_alternative<OpFailed>(*d.frame) ||
             std::holds_alternative<Refused>(*d.frame)) {
    ++h.refused;
    if (auto* f = std::get_if<OpFailed>(&*d.frame))
      bot.last_seen = fmt::format("op {} failed, given up: {} ({})", static_cast<int>(f->op),
                                  ErrorName(f->code), f->message);
    if (auto* r = std::get_if<Refused>(&*d.frame))
      bot.last_seen = fmt::format("refused: {} ({})", ErrorName(r->code), r->reason);
    // One counter for all hosts and bots, so at most three refusals are printed in the whole run.
    // Other failures do not use it up.
    static std::atomic<int> told{0};
    if (auto* r = std::get_if<Refused>(&*d.frame); r && told++ < 3)
      fmt::print(stderr, "refused: {}\n", r->reason);
  }
}

// Reads what the socket holds into the link's buffer and handles every whole frame in it.
void TcpRead(Host& h, Bot& bot) {
  auto link = bot.tcp;
  if (link->in.size() < kReadChunk) link->in.resize(kReadChunk);
  // A full buffer here means a frame longer than the buffer, so it doubles, 4096 to 8192 and on.
  // Without that the read would have no room and could never make progress. Resizing is allowed
  // because no read is pending at this point.
  if (link->in_used == link->in.size()) link->in.resize(2 * link->in.size());
  auto room = asio::buffer(link->in.data() + link->in_used, link->in.size() - link->in_used);
  link->socket.async_read_some(room, [&h, &bot, link](asio::error_code ec, size_t n) {
    if (bot.tcp != link) return;  // left for another server
    if (ec) {
      bot.connected = false;
      bot.last_seen = "connection lost: " + ec.message();
      return;
    }
    link->in_used += n;
    size_t pos = 0;
    while (link->in_used - pos >= kTcpHeaderBytes) {
      uint32_t size = 0;
      for (size_t i = 0; i < kTcpHeaderBytes; ++i) size |= uint32_t(link->in[pos + i]) << (8 * i);
      // The frame has not arrived whole: pos stays at its header, and the next read completes it.
      if (link->in_used - pos < kTcpHeaderBytes + size) break;
      pos += kTcpHeaderBytes;
      if (size > 0) Handle(h, bot, link->in.data() + pos, size);
      pos += size;
      if (bot.tcp != link) return;  // a redirect in Handle started reading the new link
    }
    // Moves the unfinished rest to the front, where the next read appends to it. If every byte was
    // used, this moves nothing and in_used becomes 0.
    std::memmove(link->in.data(), link->in.data() + pos, link->in_used - pos);
    link->in_used -= pos;
    TcpRead(h, bot);
  });
}

// Handles what is ready for one host. wait_ms applies to ENet only; the asio branch never waits.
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
      // Only a redirected bot greets here. On first connections SetUpRooms sends the hello, once
      // all bots are connected.
      if (bot && !bot->redirect_room.empty()) Send(*bot, EncodeFrame(HelloOf(*bot)));
    } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
      if (bot) Handle(h, *bot, e.packet->data, e.packet->dataLength);
      // A received packet belongs to the receiver, so it is freed even when its peer no longer has
      // a bot.
      enet_packet_destroy(e.packet);
    } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      if (bot) bot->connected = false;
      if (bot) bot->last_seen = "disconnected";
      if (bot) ++bot->disconnects;
    }
    // Takes the events already queued without touching the socket again, so the loop ends even
    // while packets keep coming in.
    r = enet_host_check_events(h.host, &e);
  }
}

// Waits until every bot satisfies `pred`, for at most `seconds`; says how far it got every 5 s.
bool ServiceAllUntil(std::vector<Host>& hosts, const char* step,
                     const std::function<bool(const Bot&)>& pred, double seconds) {
  auto start = Clock::now();
  auto deadline = start + std::chrono::duration<double>(seconds);
  auto next_note = start + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    // All hosts are served from this one thread, so none may wait for events; the short sleep
    // below keeps the loop from spinning.
    for (auto& h : hosts) Service(h, 0);
    bool done = true;
    for (auto& h : hosts)
      for (auto& b : h.bots) done = done && pred(b);
    if (done) {
      double took = std::chrono::duration<double>(Clock::now() - start).count();
      if (took > 2) fmt::print(stderr, "setup: {} took {:.1f} s\n", step, took);
      return true;
    }
    if (Clock::now() >= next_note) {
      next_note += std::chrono::seconds(5);
      fmt::print(stderr, "setup: {} after {:.0f} s: {}\n", step,
                 std::chrono::duration<double>(Clock::now() - start).count(), SetUpState(hosts));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  fmt::print(stderr, "setup: {} did not finish in {:.0f} s\n", step, seconds);
  return false;
}

// One player's report as the game makes it: a second into stage one, one jump since the last.
RpcDataPlayerUpdate GameReport(int player) {
  RpcDataPlayerUpdate u;
  u.lapsed_time = 61.25f + 0.01f * static_cast<float>(player);
  u.stage = 1;
  u.position = {3.5f + static_cast<float>(player), 1.02f, -41.75f};
  // The cast cuts toward zero: player 3 stands at x = 6.5 and reports 6. Height and depth are the
  // same for every player, so their whole numbers are written out.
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
const std::vector<uint8_t>& Payload(bool master) {
  // Both payloads are built once, at first use, so g_options.synthetic must be set before then;
  // later changes have no effect.
  static const std::vector<uint8_t> report = [] {
    return g_options.synthetic ? std::vector<uint8_t>(kReportBytes - 8, 0x5a)
                               : RoomMessageCodec::Serialize(GameReport(0));
  }();
  static const std::vector<uint8_t> broadcast = [] {
    if (g_options.synthetic) return std::vector<uint8_t>(kBroadcastBytes - 8, 0x5a);
    RpcDataPlayersUpdate all;
    // The map is optional in the record and has to exist before the loop fills it. Each player
    // gets a key of its own, 36 characters long, so no entry overwrites another.
    all.datas.emplace();
    for (int p = 0; p < kRoomSize; ++p)
      (*all.datas)[fmt::format("6c0f3e52-8a1d-4f4b-9b7e-2d5a7c1e{:04x}", p)] = {GameReport(p)};
    return RoomMessageCodec::Serialize(all);
  }();
  return master ? broadcast : report;
}

// Builds a fresh frame for every send, because the secret differs by bot and the send time by
// call.
std::vector<uint8_t> CallFrame(bool master, uint64_t secret) {
  Call c;
  c.secret = secret;
  c.view_id = 1;
  c.method = master ? "OnMsgUpdatePlayers" : "OnMsgPlayerUpdate";
  c.target = master ? CallTarget::kAll : CallTarget::kMasterClient;
  c.argument.bytes = Payload(master);
  // Read after the payload is copied, so the copy is not in the latency but the encoding is. The
  // bytes go out in the machine's own order, as Handle copies them straight back into an int64_t.
  int64_t now = NowUs();
  const auto* stamp = reinterpret_cast<const uint8_t*>(&now);
  c.argument.bytes.insert(c.argument.bytes.end(), stamp, stamp + 8);
  return EncodeFrame(c);
}

}  // namespace

// Size of the argument with its send time, without the rest of the call or any framing; 52 + 8 =
// 60 for synthetic reports.
size_t ReportBytes() {
  return Payload(false).size() + 8;
}

size_t BroadcastBytes() {
  return Payload(true).size() + 8;
}

// Brings every bot into a room in four steps, each waiting for all bots. After a step times out,
// later requests are still sent but no longer waited for, and the result is false with the stuck
// bots listed.
bool SetUpRooms(std::vector<Host>& hosts, bool redirects_possible,
                const std::function<uint16_t(const Host&, size_t)>& port_of) {
  for (auto& h : hosts) {
    for (size_t i = 0; i < h.bots.size(); ++i)
      h.bots[i].user_id = fmt::format("bot-{}-{}", &h - hosts.data(), i);
    if (g_options.tcp) {
      h.io = std::make_unique<asio::io_context>();
      for (size_t i = 0; i < h.bots.size(); ++i) {
        Bot& b = h.bots[i];
        asio::ip::tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port_of(h, i));
        b.tcp = std::make_shared<TcpLink>(*h.io);
        asio::error_code ec;
        b.tcp->socket.connect(to, ec);
        // The bot stays unconnected, which makes the connecting step below run into its time
        // limit.
        if (ec) continue;
        b.tcp->socket.set_option(asio::ip::tcp::no_delay(true), ec);
        b.connected = true;
        TcpRead(h, b);
      }
      continue;
    }
    // Twice the peers: a redirected bot's old connection lingers while it says goodbye.
    h.host = enet_host_create(nullptr, h.bots.size() * (redirects_possible ? 2 : 1), 1, 0, 0);
    h.host->maximumPacketSize = kEnetMaxPacket;
    for (size_t i = 0; i < h.bots.size(); ++i) {
      Bot& b = h.bots[i];
      ENetAddress address{};
      enet_address_set_host_ip(&address, "127.0.0.1");
      address.port = port_of(h, i);
      b.peer = enet_host_connect(h.host, &address, 1, 0);
      b.peer->data = &b;
      // A zero limit keeps ENet's default; a peer that stops answering is given up after 15 to 30
      // seconds.
      enet_peer_timeout(b.peer, 0, 15000, 30000);
    }
  }
  bool ok = ServiceAllUntil(
      hosts, "connecting", [](const Bot& b) { return b.connected; }, 20);
  for (auto& h : hosts)
    for (auto& b : h.bots) Send(b, EncodeFrame(HelloOf(b)));
  ok = ok && ServiceAllUntil(
                 hosts, "hello", [](const Bot& b) { return b.welcomed; }, 20);
  // Every 24th bot of a host makes a room; the rest fill the oldest rooms by random joins.
  int made = 0;
  for (auto& h : hosts)
    for (size_t i = 0; i < h.bots.size(); i += kRoomSize) {
      CreateRoom c;
      c.name = fmt::format("load-{}", made++);
      c.options.max_players = kRoomSize;
      c.options.publish_user_ids = true;
      // Lets the wait below look at the room makers alone. Their rooms must exist before the
      // others ask for a random one.
      h.bots[i].creator = true;
      Send(h.bots[i], EncodeFrame(c));
    }
  ok = ok && ServiceAllUntil(
                 hosts, "making rooms", [](const Bot& b) { return !b.creator || b.in_room; }, 20);
  for (auto& h : hosts)
    for (size_t i = 0; i < h.bots.size(); ++i)
      if (i % kRoomSize != 0) Send(h.bots[i], EncodeFrame(JoinRandom{}));
  ok = ok && ServiceAllUntil(
                 hosts, "random joins", [](const Bot& b) { return b.in_room; }, 30);
  if (ok) return true;
  size_t connected = 0, welcomed = 0, in_room = 0, all = 0;
  for (auto& h : hosts)
    for (auto& b : h.bots) {
      ++all;
      connected += b.connected;
      welcomed += b.welcomed;
      in_room += b.in_room;
    }
  fmt::print(stderr, "setup: of {} bots {} connected, {} welcomed, {} in a room\n", all, connected,
             welcomed, in_room);
  fmt::print(stderr, "setup: {}\n", SetUpState(hosts));
  // Details are printed for the first eight stuck bots only; the counter moves only for bots that
  // are stuck.
  int told = 0;
  for (auto& h : hosts)
    for (auto& b : h.bots)
      if ((!b.connected || !b.in_room) && told++ < 8)
        fmt::print(stderr,
                   "  {}: connected {} welcomed {} in room {} redirected to \"{}\", {} joins, "
                   "ENet peer state {}, {} disconnects, {} redirects, last saw: {}\n",
                   b.user_id, b.connected, b.welcomed, b.in_room, b.redirect_room, b.join_attempts,
                   b.peer ? static_cast<int>(b.peer->state) : -1, b.disconnects, b.redirects,
                   b.last_seen);
  return false;
}

// Sums up the progress in one line. Bots outside a room are grouped by what they last saw, with
// the target and room cut from redirects, so many bots share one entry.
std::string SetUpState(const std::vector<Host>& hosts) {
  size_t all = 0, connected = 0, welcomed = 0, in_room = 0, redirected = 0, moving = 0;
  std::map<std::string, size_t> outside;  // what the bots outside a room last saw
  for (const auto& h : hosts)
    for (const auto& b : h.bots) {
      ++all;
      connected += b.connected;
      welcomed += b.welcomed;
      in_room += b.in_room;
      redirected += b.redirects > 0;
      moving += !b.redirect_room.empty();
      if (b.in_room) continue;
      std::string seen = b.last_seen.empty() ? "nothing yet" : b.last_seen;
      // Group by what happened, not by which room or port.
      if (auto at = seen.find(" to "); at != std::string::npos && seen.rfind("redirect", 0) == 0)
        seen = seen.substr(0, at) + (b.welcomed ? ", welcomed there" : ", not welcomed there");
      ++outside[seen];
    }
  std::string text = fmt::format(
      "{} of {} in a room ({} connected, {} welcomed, {} redirected, {} "
      "on their way)",
      in_room, all, connected, welcomed, redirected, moving);
  for (const auto& [seen, n] : outside) text += fmt::format("; {} outside: {}", n, seen);
  return text;
}

void TearDown(std::vector<Host>& hosts) {
  for (auto& h : hosts) {
    // This frees the peers as well, so the bots' peer pointers must not be used afterwards.
    if (h.host) enet_host_destroy(h.host);
    h.host = nullptr;
    for (auto& b : h.bots)
      if (b.tcp) b.tcp->socket.close();
    if (h.io) h.io->poll();  // let the aborted handlers go before the bots do
  }
}

// Runs the send schedule for a group of hosts on the calling thread until warmup + seconds have
// passed. The group must not be empty, as its first host's address seeds the generator.
void Traffic(const std::vector<Host*>& group, double warmup, double seconds,
             std::atomic<bool>& failed) {
  auto start = Clock::now();
  std::mt19937 rng(static_cast<unsigned>(reinterpret_cast<uintptr_t>(group.front())));
  std::uniform_real_distribution<double> phase(0, kPeriod);
  // Random first sends spread the bots over one period; otherwise they would all send in the same
  // pass.
  for (Host* h : group)
    for (auto& b : h->bots) b.next_send = phase(rng);
  for (;;) {
    double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t > warmup + seconds) break;
    for (Host* h : group) {
      h->measuring = t >= warmup;
      for (auto& b : h->bots) {
        if (t < b.next_send) continue;
        // Counted from the planned time, not from now, so a slow pass does not lower the rate: a
        // bot that fell behind sends once per pass until it has caught up.
        b.next_send += kPeriod;
        if (!b.connected) {
          failed = true;
          continue;
        }
        Send(b, CallFrame(b.master, b.secret));
      }
      Service(*h, 0);
      // Sends the queued packets now; they would otherwise wait for the next pass and add its
      // delay to the latency.
      if (h->host) enet_host_flush(h->host);
    }
    // Paced like the server: every pass walks all the hosts' peers.
    std::this_thread::sleep_until(start + std::chrono::duration<double>(t) +
                                  std::chrono::microseconds(g_options.client_pass_us));
  }
  for (Host* h : group) h->measuring = false;
}

// Keeps one connection busy with pings as fast as the socket accepts them, and never reads a
// reply. It ends when stop is set or a send fails.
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
  // The hello must lead the stream, so it opens the first block, and pings fill that up to at
  // least 64 KiB.
  std::vector<uint8_t> block = framed(EncodeFrame(hello));
  auto ping = framed(EncodeFrame(Ping{1}));
  while (block.size() < 64 * 1024) block.insert(block.end(), ping.begin(), ping.end());
  (void)::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
  // Holds whole frames only, so the block can be sent over and over without breaking the framing.
  std::vector<uint8_t> pings;
  while (pings.size() < 64 * 1024) pings.insert(pings.end(), ping.begin(), ping.end());
  // stop is looked at between sends, and a send blocks while the socket's buffer is full.
  while (!stop)
    if (::send(fd, pings.data(), pings.size(), MSG_NOSIGNAL) <= 0) break;
  ::close(fd);
}

}  // namespace zp::bench
