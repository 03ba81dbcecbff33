#pragma once
// The bench's synthetic clients: bots speaking the room protocol over ENet (several bots per
// client socket, as players' sockets spread over a server's ENet hosts) or over TCP (a
// connection each), sending the game's report and broadcast at the game's rates and timing
// every relayed call they receive.
#include <enet/enet.h>

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::bench {

constexpr int kRoomSize = 24;
constexpr double kPeriod = 0.2;  ///< seconds between two reports or two broadcasts

/// One TCP connection of a bot: length-prefixed frames as the server's TCP transport reads
/// them, read into a buffer (one read for whatever the socket holds).
struct TcpLink {
  explicit TcpLink(asio::io_context& io) : socket(io) {}
  asio::ip::tcp::socket socket;
  std::vector<uint8_t> in;
  size_t in_used = 0;
  std::vector<uint8_t> out;  ///< frames queued while a write is under way
  std::vector<uint8_t> writing_bytes;
  bool writing = false;
};

struct Bot {
  ENetPeer* peer = nullptr;
  std::shared_ptr<TcpLink> tcp;
  bool connected = false;
  bool welcomed = false;
  uint64_t secret = 0;  ///< from the Welcome, carried by every call
  bool in_room = false;
  bool master = false;
  bool creator = false;
  double next_send = 0;  ///< seconds since the start of traffic
  std::string user_id;
  std::string redirect_room;  ///< sent to another server: join this room there
  int join_attempts = 0;
  int disconnects = 0;
  int redirects = 0;      ///< Redirects followed in the set-up
  std::string last_seen;  ///< the last refusal or redirect, for a set-up that did not finish
};

/// One client socket (an ENet host) or one io context of TCP connections, and its bots.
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

/// The report's and the broadcast's argument sizes as sent (the game's records or filler, and
/// the 8-byte send stamp).
size_t ReportBytes();
size_t BroadcastBytes();

/// Connects R rooms' bots (24 a room, kept whole on one host) to the servers, says hello, makes
/// one room per 24 bots and lets the others join at random; port_of(i) is the port of the
/// server the host's i-th bot starts on. False (after saying what failed) when a step times out.
bool SetUpRooms(std::vector<Host>& hosts, bool redirects_possible,
                const std::function<uint16_t(const Host&, size_t)>& port_of);

/// The bots' states and last refusals so far, on one line (for the set-up's progress).
std::string SetUpState(const std::vector<Host>& hosts);

/// Closes every bot's connection and client socket.
void TearDown(std::vector<Host>& hosts);

/// Sends each bot's call every kPeriod (the master its broadcast, the others their report to
/// the master) from one client thread driving `group`, for warmup + seconds; latencies are kept
/// after the warm-up. `failed` is set when a bot finds itself disconnected.
void Traffic(const std::vector<Host*>& group, double warmup, double seconds,
             std::atomic<bool>& failed);

/// A peer that says hello and then writes pings as fast as the server takes them, reading
/// nothing, until `stop`.
void Flood(uint16_t port, const std::atomic<bool>& stop);

}  // namespace zp::bench
