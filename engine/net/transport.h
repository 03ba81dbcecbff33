#pragma once
// Client transports: one reliable ordered stream of frames to a server, over ENet (UDP) or TCP.
// A transport is used from one thread only (the client's I/O thread); it never calls back into
// the client, it hands events out of Poll().
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp::net {

enum class TransportKind : uint8_t { kUdp = 0, kTcp = 1 };

/// TCP frames: a 4-byte little-endian length, then the frame; length 0 is a keep-alive.
inline constexpr size_t kTcpHeaderBytes = 4;
/// How often an idle TCP end sends a keep-alive (ms).
inline constexpr int kTcpKeepAliveMs = 1000;
/// ENet's own limits on one host, lowered from its 32 MiB defaults (bytes).
inline constexpr size_t kEnetMaxPacket = 512 * 1024;
inline constexpr size_t kEnetMaxWaitingData = 1024 * 1024;

struct TransportEvent {
  enum class Type { kConnected, kFrame, kDisconnected } type = Type::kFrame;
  std::vector<uint8_t> frame;  ///< kFrame
  std::string reason;          ///< kDisconnected: "timed out", "connection refused", ...
  bool timed_out = false;      ///< kDisconnected by the transport's time-out
};

/// What a transport put on and took off the wire: bytes with the transport's own framing (ENet
/// datagrams with their protocol headers; TCP frames with their length prefix), IP and UDP or TCP
/// headers not included, and the datagrams or frames they took.
struct TrafficCounts {
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
  uint64_t packets_sent = 0;
  uint64_t packets_received = 0;
};

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  /// Starts connecting to host:port; false with `error` when it cannot even start.
  virtual bool Connect(const std::string& host, uint16_t port, std::string* error) = 0;
  /// Queues one frame on the reliable ordered channel.
  virtual void Send(std::vector<uint8_t> frame) = 0;
  /// Does I/O for at most wait_ms milliseconds and appends what happened to `out`.
  virtual void Poll(int wait_ms, std::vector<TransportEvent>& out) = 0;
  /// Closes gracefully; a kDisconnected event follows from Poll().
  virtual void Close() = 0;
  /// True once connected and until disconnected.
  virtual bool Connected() const = 0;
  /// Totals since Connect.
  virtual TrafficCounts Traffic() const { return {}; }
};

/// A transport of the kind; silence longer than timeout_ms ends the connection.
std::unique_ptr<ClientTransport> MakeClientTransport(TransportKind kind, int timeout_ms);

/// Calls enet_initialize once per process.
void EnsureEnetInitialised();

}  // namespace zp::net
